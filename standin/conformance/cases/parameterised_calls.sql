CREATE TABLE pc (id int, name nvarchar(20))
INSERT INTO pc VALUES (1, N'one'), (2, N'two'), (3, N'three')
GO
-- parameters: int 2
SELECT name FROM pc WHERE id = ?
GO
-- parameters: int 4; nvarchar 'four'
INSERT INTO pc VALUES (?, ?)
GO
-- parameters: nvarchar NULL; int 3
SELECT CASE WHEN ? IS NULL THEN N'none' END AS missing, name FROM pc WHERE id = ?
GO
SELECT id, name FROM pc ORDER BY id
GO
EXEC sp_executesql N'SELECT @a + @b AS total', N'@a int, @b int', 1, 2
GO
EXEC sp_executesql @statement = N'SELECT @x AS x', @params = N'@x nvarchar(10)', @x = N'named'
GO
EXEC sp_executesql N'SELECT @a AS a', N'@a int', @a = 1, @b = 2
GO
EXEC sp_executesql N'SELECT @a AS a', N'@a int', 1, 2
GO
