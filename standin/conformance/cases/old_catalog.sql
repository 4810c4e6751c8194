-- The old catalog's tables as old scripts read them: sysobjects lists the system tables,
-- itself among them, and systypes the types, which syscolumns joins to by xusertype.
SELECT name, id, xtype, type, uid FROM master..sysobjects WHERE name = 'sysobjects'
SELECT name, xtype FROM sysobjects WHERE name IN ('systypes', 'syscolumns', 'sysindexes') ORDER BY id
GO
SELECT COUNT(*) AS server_tables FROM master..sysobjects WHERE name IN ('sysdatabases', 'syslogins')
SELECT COUNT(*) AS server_tables FROM tempdb..sysobjects WHERE name IN ('sysdatabases', 'syslogins')
GO
SELECT name, xtype, xusertype, length, xprec, xscale, usertype, variable, allownulls, type, prec, scale, collation
FROM systypes WHERE name IN ('int', 'varchar', 'nvarchar', 'decimal', 'money', 'sysname') ORDER BY name
GO
CREATE TABLE oc_rows (a int, b varchar(20), c decimal(9, 2), d nvarchar(5))
SELECT c.name, t.name AS type_name, c.length FROM syscolumns c JOIN systypes t ON t.xusertype = c.xusertype
WHERE c.id = OBJECT_ID('oc_rows') ORDER BY c.colid
SELECT o.name, o.xtype FROM sysobjects o WHERE o.name = 'oc_rows'
DROP TABLE oc_rows
GO
SELECT COUNT(*) AS types FROM systypes WHERE xtype = 231
GO
