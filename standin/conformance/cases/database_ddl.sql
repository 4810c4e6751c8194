-- Databases with files and file groups, their options, and the errors around them.
CREATE DATABASE conformance_ddl
  ON PRIMARY (NAME = conformance_ddl_data, FILENAME = 'conformance_ddl.mdf', SIZE = 3MB),
  FILEGROUP extra (NAME = conformance_ddl_extra, FILENAME = 'conformance_ddl_extra.ndf', SIZE = 2MB)
  LOG ON (NAME = conformance_ddl_log, FILENAME = 'conformance_ddl.ldf', SIZE = 1MB)
GO
USE conformance_ddl
SELECT groupname FROM sysfilegroups ORDER BY groupid
SELECT RTRIM(name) AS name, groupid FROM sysfiles ORDER BY fileid
CREATE TABLE on_extra (id int) ON extra
INSERT INTO on_extra VALUES (1)
SELECT COUNT(*) AS n FROM conformance_ddl.dbo.on_extra
SELECT COUNT(*) AS files FROM master..sysaltfiles WHERE dbid = DB_ID('conformance_ddl')
USE master
GO
ALTER DATABASE conformance_ddl SET RECOVERY SIMPLE
SELECT CAST(DATABASEPROPERTYEX('conformance_ddl', 'Recovery') AS varchar(20)) AS recovery
ALTER DATABASE conformance_ddl SET RECOVERY FULL
ALTER DATABASE conformance_ddl SET READ_ONLY
SELECT CAST(DATABASEPROPERTYEX('conformance_ddl', 'Updateability') AS varchar(20)) AS updateability,
       DATABASEPROPERTY('conformance_ddl', 'IsReadOnly') AS read_only
ALTER DATABASE conformance_ddl SET READ_WRITE
ALTER DATABASE conformance_ddl SET OFFLINE
SELECT CAST(DATABASEPROPERTYEX('conformance_ddl', 'Status') AS varchar(20)) AS status
ALTER DATABASE conformance_ddl SET ONLINE
SELECT CAST(DATABASEPROPERTYEX('conformance_ddl', 'Recovery') AS varchar(20)) AS recovery,
       CAST(DATABASEPROPERTYEX('conformance_ddl', 'Status') AS varchar(20)) AS status
GO
CREATE DATABASE conformance_ddl
GO
DROP DATABASE conformance_ddl
SELECT COUNT(*) AS left_over FROM master.dbo.sysdatabases WHERE name = 'conformance_ddl'
GO
DROP DATABASE conformance_ddl
GO
DROP TABLE #never_made
