-- master.dbo.syslogins lists every login, sa included, and shows no password.
CREATE LOGIN conformance_reader WITH PASSWORD = 'Rd-2024-conformance', DEFAULT_DATABASE = msdb
GO
SELECT name, dbname, sysadmin, password, loginname, language FROM master.dbo.syslogins ORDER BY name
SELECT COUNT(*) AS sa_rows FROM master..syslogins WHERE name = 'SA' AND sid = 0x01
GO
USE msdb
SELECT COUNT(*) AS from_msdb FROM syslogins WHERE name IN ('sa', 'conformance_reader')
