-- The compatibility catalogs with the columns the system reads.
SELECT name, dbid FROM master.dbo.sysdatabases WHERE name IN ('master', 'msdb', 'tempdb', 'model') ORDER BY dbid
SELECT COUNT(*) AS files FROM master..sysaltfiles WHERE dbid = DB_ID('msdb')
SELECT low FROM master..spt_values WHERE number = 1 AND type = 'E'
GO
USE msdb
SELECT groupname FROM sysfilegroups
SELECT COUNT(*) AS files FROM sysfiles
SELECT COUNT(*) AS jobs FROM sysjobs
SELECT COUNT(*) AS history FROM backupset
