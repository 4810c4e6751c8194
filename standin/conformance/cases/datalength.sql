-- DATALENGTH counts bytes: two for each character of national text, the type's size for
-- fixed-size types, the padded size for char(n).
DECLARE @n nvarchar(20), @v varchar(20), @c char(10), @nc nchar(4), @b bigint, @s smallint, @d datetime
SELECT @n = N'abc', @v = 'abc', @c = 'abc', @nc = N'ab', @b = 1, @s = 1, @d = GETDATE()
SELECT DATALENGTH(@n) AS nvarchar_len, DATALENGTH(@v) AS varchar_len, DATALENGTH(@c) AS char_len,
       DATALENGTH(@nc) AS nchar_len, DATALENGTH(N'') AS empty_len, DATALENGTH(@b) AS bigint_len,
       DATALENGTH(@s) AS smallint_len, DATALENGTH(@d) AS datetime_len, DATALENGTH(1) AS int_len, DATALENGTH(NULL) AS null_len
CREATE TABLE #t (n nvarchar(10), v varchar(10))
INSERT INTO #t VALUES (N'hello', 'hello')
SELECT DATALENGTH(n) AS column_n, DATALENGTH(v) AS column_v, DATALENGTH(n + N'!') AS concatenated FROM #t
