-- The catalog views over a database's objects, read live, in the current database or the one named.
CREATE DATABASE sv_db
GO
USE sv_db
CREATE TABLE sv_t (id int IDENTITY, name nvarchar(40) NOT NULL DEFAULT 'none', amount decimal(9,2) NULL, code char(3),
  CONSTRAINT sv_pk PRIMARY KEY (id), CONSTRAINT sv_uq UNIQUE (code))
CREATE TABLE sv_heap (a int, b varbinary(max), c float)
GO
CREATE VIEW sv_v AS SELECT id, name FROM sv_t
GO
CREATE PROCEDURE sv_p @x int AS SELECT @x AS x
GO
SELECT name, type, type_desc, OBJECT_NAME(parent_object_id) AS parent, is_ms_shipped FROM sys.objects WHERE name LIKE 'sv%' ORDER BY name
SELECT name, max_column_id_used, lock_escalation_desc FROM sys.tables WHERE name LIKE 'sv%' ORDER BY name
SELECT name, with_check_option FROM sys.views WHERE name LIKE 'sv%'
SELECT name, type FROM sys.procedures WHERE name LIKE 'sv%'
GO
SELECT c.name, c.column_id, t.name AS type, c.max_length, c.precision, c.scale, c.is_nullable, c.is_identity, c.collation_name
FROM sys.columns AS c JOIN sys.types AS t ON t.user_type_id = c.user_type_id WHERE c.object_id = OBJECT_ID('sv_t') ORDER BY c.column_id
SELECT COUNT(*) AS view_columns FROM sys.columns WHERE object_id = OBJECT_ID('sv_v')
GO
SELECT OBJECT_NAME(object_id) AS tab, name, index_id, type_desc, is_unique, is_primary_key, is_unique_constraint
FROM sys.indexes WHERE object_id IN (OBJECT_ID('sv_t'), OBJECT_ID('sv_heap')) ORDER BY tab, index_id
SELECT OBJECT_NAME(object_id) AS tab, index_id, rows FROM sys.partitions WHERE object_id = OBJECT_ID('sv_t')
SELECT name, data_space_id, is_default FROM sys.filegroups
GO
SELECT TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME LIKE 'sv%' ORDER BY TABLE_NAME
SELECT COLUMN_NAME, ORDINAL_POSITION, COLUMN_DEFAULT, IS_NULLABLE, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, CHARACTER_OCTET_LENGTH,
  NUMERIC_PRECISION, NUMERIC_PRECISION_RADIX, NUMERIC_SCALE, COLLATION_NAME
FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 'sv_t' ORDER BY ORDINAL_POSITION
GO
SELECT name, xtype, type, OBJECT_NAME(parent_obj) AS parent FROM sysobjects WHERE name LIKE 'sv%' ORDER BY name
SELECT name, colid, xtype, length, xprec, xscale, isnullable FROM syscolumns WHERE id = OBJECT_ID('sv_t') ORDER BY colid
SELECT indid, rows FROM sysindexes WHERE id = OBJECT_ID('sv_heap')
GO
SELECT name, type, OBJECT_NAME(parent_object_id) AS parent, unique_index_id, is_system_named FROM sys.key_constraints
WHERE parent_object_id = OBJECT_ID('sv_t') ORDER BY name
SELECT i.name, ic.index_column_id, COL_NAME(ic.object_id, ic.column_id) AS col, ic.key_ordinal, ic.is_descending_key
FROM sys.index_columns AS ic JOIN sys.indexes AS i ON i.object_id = ic.object_id AND i.index_id = ic.index_id
WHERE ic.object_id = OBJECT_ID('sv_t') ORDER BY i.index_id
SELECT LEFT(definition, 21) AS definition, uses_ansi_nulls FROM sys.sql_modules WHERE object_id = OBJECT_ID('sv_p')
SELECT COUNT(*) AS foreign_keys FROM sys.foreign_keys
SELECT COUNT(*) AS triggers FROM sys.triggers
SELECT name, principal_id, type, type_desc, default_schema_name FROM sys.database_principals WHERE principal_id <= 2 ORDER BY principal_id
GO
INSERT INTO sv_t (name, code) VALUES (N'a', 'x1'), (N'b', 'x2')
SELECT rows FROM sys.partitions WHERE object_id = OBJECT_ID('sv_t') AND index_id = 1
CREATE TABLE sv_later (x int)
SELECT name FROM sys.tables WHERE name = 'sv_later'
DROP TABLE sv_later
SELECT COUNT(*) AS after_drop FROM sys.tables WHERE name = 'sv_later'
GO
BEGIN TRANSACTION
CREATE TABLE sv_tx (x int)
SELECT name FROM sys.objects WHERE name = 'sv_tx'
ROLLBACK
SELECT COUNT(*) AS after_rollback FROM sys.objects WHERE name = 'sv_tx'
GO
-- parameters: nvarchar 'sv_heap'
SELECT c.name, c.column_id FROM sys.columns AS c JOIN sys.tables AS t ON t.object_id = c.object_id WHERE t.name = ? ORDER BY c.column_id
GO
USE master
SELECT name FROM sv_db.sys.tables WHERE name LIKE 'sv%' ORDER BY name
SELECT COUNT(*) AS here FROM sys.tables WHERE name = 'sv_t'
SELECT name, xtype FROM sv_db..sysobjects WHERE name = 'sv_p'
SELECT TABLE_NAME FROM sv_db.INFORMATION_SCHEMA.TABLES WHERE TABLE_TYPE = 'VIEW' AND TABLE_NAME LIKE 'sv%'
SELECT file_id, type_desc, name, data_space_id, is_percent_growth FROM sv_db.sys.database_files ORDER BY file_id
GO
CREATE TABLE #sv_tmp (a int, b nvarchar(5))
SELECT COUNT(*) AS temp_tables FROM tempdb.sys.objects WHERE name LIKE '#sv[_]tmp%' AND type = 'U'
SELECT name FROM tempdb.sys.columns WHERE object_id = OBJECT_ID('tempdb..#sv_tmp') ORDER BY column_id
DROP TABLE #sv_tmp
GO
SELECT name FROM sys.nosuch
GO
SELECT name FROM sv_nodb.sys.objects
GO
DROP DATABASE sv_db
GO
