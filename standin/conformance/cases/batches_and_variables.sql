-- Variables live for one batch; SELECT @v = ... assigns without a result set.
DECLARE @a int, @b varchar(10)
SET @a = 40
SELECT @a = @a + 2, @b = 'forty' + N'-two'
SELECT @a AS a, @b AS b
/* a block comment
   over two lines */
SELECT 'it''s' AS quoted, N'ünïcode' AS national
GO
SELECT @a
GO
SELECT 'after the error' AS still
