// The text of the template store. Blocks are found by their marker lines; lines between
// blocks are ignored. The DDL blocks target the SQLite files of the local databases.
namespace jobs {

// The extern gives this constant external linkage, which a namespace-scope const object otherwise
// lacks in C++, so the declaration in SQLModule.cpp finds this definition.
extern const char* const kSQLTemplateStore;

// The text starts with an LF after the delimiter, so the first split line is empty and matches no
// marker. The text must never contain )SQL followed by a double quote. Markers must be whole
// lines, since only a CR is trimmed, but case does not matter. A name used for two blocks yields
// both blocks' lines. Backslashes stay as typed, as in N'\'. In DataSize, 268435456 pages times 8
// KB is 2147483648, one past the int maximum, so larger totals become NULL instead of overflowing
// the CONVERT. GetFiles counts 64 KB per used extent.
const char* const kSQLTemplateStore = R"SQL(
[IsAdminMember].[BEGIN]
SELECT IS_SRVROLEMEMBER(N'sysadmin')
[IsAdminMember].[END]

[ProductVersion].[BEGIN]
SELECT SERVERPROPERTY('ProductVersion')
[ProductVersion].[END]

[InstanceName].[BEGIN]
SELECT ISNULL(CAST(SERVERPROPERTY('InstanceName') AS nvarchar(128)), N'') AS InstanceName
[InstanceName].[END]

[Collation].[BEGIN]
SELECT CAST(SERVERPROPERTY('Collation') AS nvarchar(100))
[Collation].[END]

[IsClustered].[BEGIN]
SELECT SERVERPROPERTY('IsClustered')
[IsClustered].[END]

[Platform].[BEGIN]
EXEC master..xp_msver Platform
[Platform].[END]

[SQLAgentState].[BEGIN]
DECLARE @service nvarchar(100)
IF CHARINDEX(N'\', @@SERVERNAME) > 0
  SET @service = N'SQLAgent$' + @@SERVICENAME
ELSE
  SET @service = N'SQLSERVERAGENT'
exec master..xp_servicecontrol  N'QUERYSTATE', @service
[SQLAgentState].[END]

[StartSQLAgent].[BEGIN]
DECLARE @service nvarchar(100)
IF CHARINDEX(N'\', @@SERVERNAME) > 0
  SET @service = N'SQLAgent$' + @@SERVICENAME
ELSE
  SET @service = N'SQLSERVERAGENT'
exec master..xp_servicecontrol  N'START', @service
[StartSQLAgent].[END]

[TimeZone].[BEGIN]
SELECT DateDiff(hh, GetUTCDate(), GetDate()) as OFFSET
[TimeZone].[END]

[SQLServerDirectory].[BEGIN]
DECLARE @instance nvarchar(128), @registryName nvarchar(128), @setupKey nvarchar(512)
DECLARE @dataDirectory nvarchar(512), @logDirectory nvarchar(512), @dataRoot nvarchar(512)
DECLARE @serverKey nvarchar(512), @backupDirectory nvarchar(512)
SET @instance = ISNULL(CAST(SERVERPROPERTY('InstanceName') AS nvarchar(128)), N'MSSQLSERVER')
EXEC master.dbo.xp_regread N'HKEY_LOCAL_MACHINE', N'SOFTWARE\Microsoft\Microsoft SQL Server\Instance Names\SQL', @instance, @registryName OUTPUT
IF @registryName IS NOT NULL
BEGIN
  SET @setupKey = N'SOFTWARE\Microsoft\Microsoft SQL Server\' + @registryName + N'\Setup'
  EXEC master.dbo.xp_regread N'HKEY_LOCAL_MACHINE', @setupKey, N'DefaultData', @dataDirectory OUTPUT
  EXEC master.dbo.xp_regread N'HKEY_LOCAL_MACHINE', @setupKey, N'DefaultLog', @logDirectory OUTPUT
  EXEC master.dbo.xp_regread N'HKEY_LOCAL_MACHINE', @setupKey, N'SQLDataRoot', @dataRoot OUTPUT
  SET @dataDirectory = ISNULL(@dataDirectory, @dataRoot + N'/Data')
  SET @logDirectory = ISNULL(@logDirectory, @dataRoot + N'/Data')
  SET @serverKey = N'SOFTWARE\Microsoft\Microsoft SQL Server\' + @registryName + N'\MSSQLServer'
  EXEC master.dbo.xp_regread N'HKEY_LOCAL_MACHINE', @serverKey, N'BackupDirectory', @backupDirectory OUTPUT
END
SELECT @dataDirectory AS DataDirectory, @logDirectory AS LogDirectory, @backupDirectory AS BackupDirectory
[SQLServerDirectory].[END]

[DatabaseInfo].[BEGIN]
DECLARE @statement nvarchar(4000)
SET @statement = N'SELECT name AS DatabaseName,
  CASE WHEN name IN (N''master'', N''model'', N''msdb'', N''tempdb'') OR (category & 16) <> 0 THEN 1 ELSE 0 END AS IsSystemDatabase,
  DATABASEPROPERTY(name, ''IsInLoad'') AS IsInLoad,
  DATABASEPROPERTY(name, ''IsInStandBy'') AS IsInStandby,
  CASE WHEN CAST(DATABASEPROPERTYEX(name, ''Status'') AS nvarchar(20)) = N''ONLINE'' THEN 1 ELSE 0 END AS IsOnline,
  CASE WHEN DATABASEPROPERTY(name, ''IsOffline'') = 1 OR CAST(DATABASEPROPERTYEX(name, ''Status'') AS nvarchar(20)) = N''OFFLINE'' THEN 1 ELSE 0 END AS IsOffline,
  CASE WHEN CAST(DATABASEPROPERTYEX(name, ''Status'') AS nvarchar(20)) = N''RESTORING'' THEN 1 ELSE 0 END AS IsRestoring,
  CASE WHEN CAST(DATABASEPROPERTYEX(name, ''Status'') AS nvarchar(20)) = N''RECOVERING'' THEN 1 ELSE 0 END AS IsRecovering,
  CASE WHEN DATABASEPROPERTY(name, ''IsSuspect'') = 1 OR CAST(DATABASEPROPERTYEX(name, ''Status'') AS nvarchar(20)) = N''SUSPECT'' THEN 1 ELSE 0 END AS IsSuspect,
  CASE WHEN DATABASEPROPERTY(name, ''IsEmergencyMode'') = 1 OR CAST(DATABASEPROPERTYEX(name, ''Status'') AS nvarchar(20)) = N''EMERGENCY'' THEN 1 ELSE 0 END AS IsEmergency,
  DATABASEPROPERTY(name, ''IsReadOnly'') AS IsReadOnly,
  CASE WHEN DATABASEPROPERTY(name, ''IsMergePublished'') = 1 THEN 1 ELSE DATABASEPROPERTY(name, ''IsPublished'') END AS IsPublished,
  DATABASEPROPERTY(name, ''IsSubscribed'') AS IsSubscribed,
  crdate AS CreationDate,
  filename AS FileName,
  CAST(DATABASEPROPERTYEX(name, ''Collation'') AS nvarchar(128)) AS Collation,
  CASE CAST(DATABASEPROPERTYEX(name, ''Recovery'') AS nvarchar(20)) WHEN N''SIMPLE'' THEN 1 WHEN N''BULK_LOGGED'' THEN 4 ELSE 2 END AS RecoveryModel,
  DATABASEPROPERTY(name, ''Version'') AS Version
FROM master.dbo.sysdatabases
ORDER BY name'
EXEC sp_executesql @statement
[DatabaseInfo].[END]

[DataSize].[BEGIN]
SELECT d.name AS name,
  CONVERT(int, CASE WHEN SUM(CONVERT(bigint, f.size)) >= 268435456 THEN NULL
                    ELSE SUM(CONVERT(bigint, f.size)) * 8 END) AS size,
  CONVERT(varchar(254), NULL) AS REMARKS
FROM master..sysdatabases d
JOIN master..sysaltfiles f ON f.dbid = d.dbid
WHERE HAS_DBACCESS(d.name) = 1
GROUP BY d.name
ORDER BY d.name
[DataSize].[END]

[LogSize].[BEGIN]
dbcc sqlperf(logspace)
[LogSize].[END]

[MasterFilePath].[BEGIN]
SELECT FILENAME FROM master.dbo.sysdatabases WHERE NAME = 'master'
[MasterFilePath].[END]

[ServiceInstalled].[BEGIN]
SELECT ISNULL(OBJECT_ID (N'master..backupcommand'), 0) AS Installed
[ServiceInstalled].[END]

[ServiceVersion].[BEGIN]
master..backupcommand 'GetVersion'
[ServiceVersion].[END]

[GetSAO].[BEGIN]
EXEC master..sp_configure 'show advanced options'
[GetSAO].[END]

[EnabledSAO].[BEGIN]
EXEC master..sp_configure 'show advanced options', 1
RECONFIGURE WITH OVERRIDE
[EnabledSAO].[END]

[DisabledSAO].[BEGIN]
EXEC master..sp_configure 'show advanced options', 0
RECONFIGURE WITH OVERRIDE
[DisabledSAO].[END]

[GetCMD].[BEGIN]
EXEC master..sp_configure 'xp_cmdshell'
[GetCMD].[END]

[EnabledCMD].[BEGIN]
EXEC master..sp_configure 'xp_cmdshell', 1
RECONFIGURE WITH OVERRIDE
[EnabledCMD].[END]

[DisabledCMD].[BEGIN]
EXEC master..sp_configure 'xp_cmdshell', 0
RECONFIGURE WITH OVERRIDE
[DisabledCMD].[END]

[GetCMD2000].[BEGIN]
SELECT CASE WHEN OBJECT_ID('xp_cmdshell') IS NULL THEN 0 ELSE 1 END AS config_value
[GetCMD2000].[END]

[EnabledCMD2000].[BEGIN]
sp_addextendedproc 'xp_cmdshell', 'xplog70.dll'
[EnabledCMD2000].[END]

[DisabledCMD2000].[BEGIN]
sp_dropextendedproc 'xp_cmdshell'
[DisabledCMD2000].[END]

[GetOAP].[BEGIN]
EXEC master..sp_configure 'Ole Automation Procedures'
[GetOAP].[END]

[EnabledOAP].[BEGIN]
EXEC master..sp_configure 'Ole Automation Procedures', 1
RECONFIGURE WITH OVERRIDE
[EnabledOAP].[END]

[DisabledOAP].[BEGIN]
EXEC master..sp_configure 'Ole Automation Procedures', 0
RECONFIGURE WITH OVERRIDE
[DisabledOAP].[END]

[GetJobs].[BEGIN]
exec msdb..sp_help_job
[GetJobs].[END]

[GetLoginName].[BEGIN]
SELECT SUSER_SNAME()
[GetLoginName].[END]

[GetInProgress].[BEGIN]
master..backupcommand 'CurrentActivity'
[GetInProgress].[END]

[GetOptions].[BEGIN]
master..backupcommand 'GetOptions'
[GetOptions].[END]

[GetTemplate].[BEGIN]
master..backupcommand 'GetTemplate'
[GetTemplate].[END]

[CreateTemplate].[BEGIN]
CREATE TABLE Template (id varchar(50) NULL, name varchar(255) NULL, data text)
[CreateTemplate].[END]

[CreateReporting].[BEGIN]
CREATE TABLE reporting (start_time datetime NULL, end_time datetime NULL, backup_type varchar(100) NULL,
  dbname varchar(255) NULL, compression_ratio integer NULL, compression_level integer NULL,
  datasize varchar(255) NULL, compressed_size integer NULL, user_name varchar(50) NULL,
  server_name varchar(100) NULL, status integer NULL)
[CreateReporting].[END]

[CreateGraphResource].[BEGIN]
CREATE TABLE graphres (id integer NULL, graph blob NULL)
[CreateGraphResource].[END]

[CreateBackupLog].[BEGIN]
CREATE TABLE backuplog (id integer PRIMARY KEY AUTOINCREMENT, backup_set_uuid varchar(50) NULL,
  start_time double NULL, end_time double NULL, backup_type varchar(10) NULL, dbname varchar(255) NULL,
  encryption integer NULL, filename text, compression_ratio integer NULL, compression_level integer NULL,
  datasize integer NULL, compressed_size integer NULL, user_name varchar(100) NULL, verified integer NULL,
  first_lsn varchar(50) NULL, last_lsn varchar(50) NULL, checkpoint_lsn varchar(50) NULL,
  database_backup_lsn varchar(50) NULL, returncode integer NULL, returninfo text NULL)
[CreateBackupLog].[END]

[CreateRestoreLog].[BEGIN]
CREATE TABLE restorelog (id integer PRIMARY KEY AUTOINCREMENT, msdb_restore_history_id integer NULL,
  start_time double NULL, end_time double NULL, restore_type varchar(10) NULL, dbname varchar(255) NULL,
  encryption integer NULL, filename text, compression_ratio integer NULL, compression_level integer NULL,
  datasize integer NULL, compressed_size integer NULL, user_name varchar(100) NULL,
  recover_state integer NULL, returncode integer NULL, returninfo text NULL)
[CreateRestoreLog].[END]

[GetFileGroups].[BEGIN]
DECLARE @pageKB float
SELECT @pageKB = low / 1024.0 FROM master..spt_values WHERE number = 1 AND type = 'E'
SELECT g.groupname AS Name, g.groupid AS ID,
  CAST(FILEGROUPPROPERTY(g.groupname, 'IsDefault') AS bit) AS IsDefault,
  CAST(FILEGROUPPROPERTY(g.groupname, 'IsReadOnly') AS bit) AS ReadOnly,
  ISNULL((SELECT SUM(f.size) FROM dbo.sysfiles f WHERE f.groupid = g.groupid), 0) * @pageKB AS Size
FROM dbo.sysfilegroups g
ORDER BY g.groupname
[GetFileGroups].[END]

[GetFiles].[BEGIN]
DECLARE @pageKB float
SELECT @pageKB = low / 1024.0 FROM master..spt_values WHERE number = 1 AND type = 'E'
CREATE TABLE #tmpspc (Fileid int, FileGroup int, TotalExtents int, UsedExtents int, Name sysname, FileName nchar(520))
INSERT #tmpspc EXEC ('dbcc showfilestats')
SELECT rtrim(f.name) AS Name,
  f.size * @pageKB - ISNULL(s.UsedExtents, 0) * 64 AS AvailableSpace,
  rtrim(f.filename) AS FileName,
  CASE WHEN (f.status & 0x100000) <> 0 THEN f.growth ELSE f.growth * @pageKB END AS Growth,
  CASE WHEN f.growth = 0 THEN 99 WHEN (f.status & 0x100000) <> 0 THEN 1 ELSE 0 END AS GrowthType,
  f.fileid AS ID,
  CASE WHEN f.fileid = 1 THEN 1 ELSE 0 END AS IsPrimaryFile,
  CASE WHEN f.maxsize = -1 THEN -1 ELSE f.maxsize * @pageKB END AS MaxSize,
  f.size * @pageKB AS Size,
  ISNULL(s.UsedExtents, 0) * 64 AS UsedSpace,
  g.groupname AS groupname,
  g.groupid AS groupid
FROM dbo.sysfiles f
JOIN dbo.sysfilegroups g ON g.groupid = f.groupid
LEFT JOIN #tmpspc s ON s.Fileid = f.fileid
ORDER BY f.name
DROP TABLE #tmpspc
[GetFiles].[END]

[GetSysFiles].[BEGIN]
SELECT rtrim(name) as name, rtrim(filename) as filename  FROM sysfiles
[GetSysFiles].[END]
)SQL";

}  // namespace jobs
