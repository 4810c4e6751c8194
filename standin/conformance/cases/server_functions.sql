-- The server's and the session's state as the system reads it.
SELECT DB_ID('master') AS master_id, DB_NAME(4) AS db4, DB_NAME() AS current_db, SUSER_SNAME() AS login
SELECT IS_SRVROLEMEMBER('sysadmin') AS sysadmin, HAS_DBACCESS('msdb') AS msdb_access
SELECT CAST(SERVERPROPERTY('IsClustered') AS int) AS clustered, CAST(SERVERPROPERTY('InstanceName') AS varchar(20)) AS instance,
       CAST(SERVERPROPERTY('Collation') AS varchar(60)) AS collation
SELECT CAST(DATABASEPROPERTYEX('msdb', 'Status') AS varchar(20)) AS status,
       CAST(DATABASEPROPERTYEX('msdb', 'Updateability') AS varchar(20)) AS updateability,
       DATABASEPROPERTY('msdb', 'IsInStandBy') AS standby
SELECT CASE WHEN OBJECT_ID('msdb.dbo.backupset') IS NULL THEN 'missing' ELSE 'found' END AS backupset,
       OBJECT_ID('no_such_object') AS none
SELECT CASE WHEN @@SPID > 0 THEN 'ok' END AS spid, @@TRANCOUNT AS trancount, @@ERROR AS error,
       CASE WHEN @@VERSION LIKE 'Microsoft SQL Server%' THEN 'ok' ELSE @@VERSION END AS version,
       @@SERVICENAME AS service
SELECT CAST(SERVERPROPERTY('ProductVersion') AS varchar(20)) AS product_version,
       CASE WHEN CAST(SERVERPROPERTY('ServerName') AS nvarchar(128)) = @@SERVERNAME THEN 'same' END AS server_name,
       CASE WHEN CAST(SERVERPROPERTY('MachineName') AS nvarchar(128)) = HOST_NAME() OR SERVERPROPERTY('MachineName') IS NOT NULL
            THEN 'set' END AS machine_name,
       CASE WHEN CAST(SERVERPROPERTY('Edition') AS varchar(60)) LIKE '%Edition%' THEN 'named' END AS edition,
       DATABASEPROPERTY('master', 'IsTruncLog') AS trunc_log, DATABASEPROPERTY('msdb', 'IsOffline') AS offline,
       CAST(DATABASEPROPERTYEX('master', 'Version') AS int) AS db_version
