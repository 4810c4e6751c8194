-- Built-in procedures in every call form: return status, positional, named and OUTPUT.
CREATE TABLE #log (msg varchar(50))
INSERT INTO #log VALUES ('called')
INSERT INTO #log VALUES ('called')
GO
DECLARE @n int, @sql nvarchar(200), @rc int
SET @sql = N'SELECT @count = COUNT(*) FROM #log WHERE msg = @what'
EXEC @rc = sp_executesql @sql, N'@count int OUTPUT, @what varchar(10)', @count = @n OUTPUT, @what = 'called'
SELECT @rc AS status, @n AS calls
EXECUTE sp_executesql N'SELECT @p + 1 AS plus_one', N'@p int', 41
EXEC ('SELECT ''dynamic'' AS how')
GO
DECLARE @data nvarchar(512)
EXEC master.dbo.xp_regread N'HKEY_LOCAL_MACHINE', N'SOFTWARE\Microsoft\Microsoft SQL Server\Instance Names\SQL', N'MSSQLSERVER', @data OUTPUT
SELECT @data AS instance_key
GO
sp_configure 'show advanced options'
GO
EXEC master..xp_msver 'ProductName'
EXEC no_such_procedure
