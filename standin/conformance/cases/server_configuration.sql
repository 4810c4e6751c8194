-- sp_configure, RECONFIGURE, the extended procedures and DBCC reports the system reads.
EXEC sp_configure 'show advanced options', 0
RECONFIGURE
GO
EXEC sp_configure 'xp_cmdshell'
GO
EXEC sp_configure 'show advanced options', 1
RECONFIGURE WITH OVERRIDE
EXEC sp_configure 'xp_cmdshell'
EXEC sp_configure 'show advanced options', 0
RECONFIGURE
GO
CREATE TABLE #msver ([Index] int, Name varchar(50), Internal_Value int, Character_Value varchar(200))
INSERT INTO #msver EXEC master.dbo.xp_msver
SELECT COUNT(*) AS has_product FROM #msver WHERE Name = 'ProductVersion'
CREATE TABLE #logspace (db varchar(128), size float, used float, status int)
INSERT INTO #logspace EXEC ('DBCC SQLPERF(LOGSPACE)')
SELECT db FROM #logspace WHERE db IN ('master', 'msdb') ORDER BY db
EXEC master..xp_regread 'HKEY_LOCAL_MACHINE', 'SOFTWARE\Microsoft\Microsoft SQL Server\Instance Names\SQL', 'MSSQLSERVER'
GO
USE msdb
CREATE TABLE #stats (Fileid int, FileGroup int, TotalExtents int, UsedExtents int, Name varchar(128), FileName varchar(260))
INSERT INTO #stats EXEC ('DBCC SHOWFILESTATS')
SELECT Fileid, FileGroup, RTRIM(Name) AS name, CASE WHEN TotalExtents >= UsedExtents THEN 'ok' END AS extents FROM #stats
