SET NOCOUNT ON
CREATE TABLE #ts (t varchar(max), n nvarchar(max), b varbinary(max), v varchar(20))
INSERT INTO #ts VALUES ('abcdefghij', N'abcdefghij', 0x0102030405060708, 'abcdefghij')
SET TEXTSIZE 4
SELECT t, n, b, v FROM #ts
SELECT @@TEXTSIZE AS textsize
SET TEXTSIZE 0
SELECT @@TEXTSIZE AS textsize
SET TEXTSIZE 2147483647
SELECT t, n FROM #ts
DROP TABLE #ts
GO
SET TEXTSIZE 3
GO
-- parameters: nvarchar 'abcdef'; nvarchar 'abcdef'
SELECT CAST(? AS nvarchar(max)) AS cut, CAST(? AS nvarchar(10)) AS kept
GO
SET TEXTSIZE 2147483647
