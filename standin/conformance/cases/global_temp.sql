-- Global temporary tables (##name): kept in tempdb, seen from every database, listed in tempdb's catalog by their own name.
CREATE TABLE ##gt_a (id int, name nvarchar(10))
INSERT INTO ##gt_a VALUES (1, N'one'), (2, N'two')
GO
CREATE DATABASE gt_db
GO
USE gt_db
SELECT id, name FROM ##gt_a ORDER BY id
UPDATE ##gt_a SET name = N'uno' WHERE id = 1
SELECT id, name INTO ##gt_b FROM ##gt_a WHERE id = 1
SELECT name FROM ##gt_b
GO
-- parameters: int 2
SELECT name FROM ##gt_a WHERE id = ?
GO
SELECT name FROM tempdb.sys.objects WHERE name LIKE '##gt[_]%' ORDER BY name
SELECT CASE WHEN OBJECT_ID('tempdb..##gt_a') IS NULL THEN 'missing' ELSE 'found' END AS gt_a
SELECT COUNT(*) AS in_gt_db FROM sys.objects WHERE name LIKE '##gt%'
GO
BEGIN TRANSACTION
CREATE TABLE ##gt_tx (x int)
ROLLBACK
CREATE TABLE ##gt_tx (x int, y int)
SELECT COUNT(*) AS columns FROM tempdb.sys.columns WHERE object_id = OBJECT_ID('tempdb..##gt_tx')
DROP TABLE ##gt_tx
GO
DROP TABLE ##gt_b
SELECT name FROM ##gt_b
GO
CREATE TABLE ##gt_a (id int)
GO
USE master
DROP TABLE ##gt_a
DROP DATABASE gt_db
GO
