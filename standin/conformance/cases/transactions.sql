CREATE TABLE #t (id int)
BEGIN TRANSACTION
INSERT INTO #t VALUES (1)
SELECT @@TRANCOUNT AS inside
ROLLBACK TRANSACTION
SELECT COUNT(*) AS after_rollback, @@TRANCOUNT AS outside FROM #t
BEGIN TRAN
INSERT INTO #t VALUES (2)
COMMIT TRAN
SELECT id FROM #t
GO
CREATE DATABASE conformance_tran
GO
USE conformance_tran
CREATE TABLE kept (id int)
BEGIN TRANSACTION
INSERT INTO kept VALUES (1)
INSERT INTO kept VALUES (2)
ROLLBACK
INSERT INTO kept VALUES (3)
SELECT id FROM kept
SELECT DB_NAME() AS current_db
USE master
DROP DATABASE conformance_tran
SELECT COUNT(*) AS left_over FROM master.dbo.sysdatabases WHERE name = 'conformance_tran'
USE conformance_tran
