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
