-- RESTORE of one database's backup over another existing database: 3154 comes before any
-- check of the files, whether they are the other database's, fresh ones or taken. The
-- backup goes beside master's file, in the server's own folder.
CREATE DATABASE restore_order_a
CREATE DATABASE restore_order_b
GO
DECLARE @bak nvarchar(400)
SELECT @bak = LEFT(filename, LEN(filename) - CHARINDEX('/', REVERSE(filename))) + '/restore_order_a.bak'
  FROM master..sysaltfiles WHERE dbid = 1 AND fileid = 1
BACKUP DATABASE restore_order_a TO DISK = @bak WITH INIT
GO
DECLARE @bak nvarchar(400)
SELECT @bak = LEFT(filename, LEN(filename) - CHARINDEX('/', REVERSE(filename))) + '/restore_order_a.bak'
  FROM master..sysaltfiles WHERE dbid = 1 AND fileid = 1
RESTORE DATABASE restore_order_b FROM DISK = @bak
GO
DECLARE @bak nvarchar(400)
SELECT @bak = LEFT(filename, LEN(filename) - CHARINDEX('/', REVERSE(filename))) + '/restore_order_a.bak'
  FROM master..sysaltfiles WHERE dbid = 1 AND fileid = 1
RESTORE DATABASE restore_order_b FROM DISK = @bak
  WITH MOVE 'restore_order_a' TO 'restore_order_fresh.mdf', MOVE 'restore_order_a_log' TO 'restore_order_fresh.ldf'
GO
DECLARE @bak nvarchar(400)
SELECT @bak = LEFT(filename, LEN(filename) - CHARINDEX('/', REVERSE(filename))) + '/restore_order_a.bak'
  FROM master..sysaltfiles WHERE dbid = 1 AND fileid = 1
RESTORE DATABASE restore_order_b FROM DISK = @bak
  WITH MOVE 'restore_order_a' TO 'restore_order_b.mdf', MOVE 'restore_order_a_log' TO 'restore_order_b_log.ldf'
GO
RESTORE DATABASE restore_order_b FROM DISK = 'no_such_file.bak'
GO
-- A copy made from the backup under a new name is another database to the next restore.
DECLARE @bak nvarchar(400)
SELECT @bak = LEFT(filename, LEN(filename) - CHARINDEX('/', REVERSE(filename))) + '/restore_order_a.bak'
  FROM master..sysaltfiles WHERE dbid = 1 AND fileid = 1
RESTORE DATABASE restore_order_copy FROM DISK = @bak
  WITH MOVE 'restore_order_a' TO 'restore_order_copy.mdf', MOVE 'restore_order_a_log' TO 'restore_order_copy.ldf'
GO
DECLARE @bak nvarchar(400)
SELECT @bak = LEFT(filename, LEN(filename) - CHARINDEX('/', REVERSE(filename))) + '/restore_order_a.bak'
  FROM master..sysaltfiles WHERE dbid = 1 AND fileid = 1
RESTORE DATABASE restore_order_copy FROM DISK = @bak
  WITH MOVE 'restore_order_a' TO 'restore_order_copy.mdf', MOVE 'restore_order_a_log' TO 'restore_order_copy.ldf'
GO
DECLARE @bak nvarchar(400)
SELECT @bak = LEFT(filename, LEN(filename) - CHARINDEX('/', REVERSE(filename))) + '/restore_order_a.bak'
  FROM master..sysaltfiles WHERE dbid = 1 AND fileid = 1
RESTORE DATABASE restore_order_copy FROM DISK = @bak
  WITH REPLACE, MOVE 'restore_order_a' TO 'restore_order_copy.mdf', MOVE 'restore_order_a_log' TO 'restore_order_copy.ldf'
GO
SELECT name FROM master.dbo.sysdatabases WHERE name LIKE 'restore_order%' ORDER BY name
DROP DATABASE restore_order_a, restore_order_b, restore_order_copy
