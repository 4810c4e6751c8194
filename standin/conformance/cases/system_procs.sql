-- The system procedures over the catalog, as ODBC's catalog calls and DBA scripts call them.
CREATE DATABASE sp_db
GO
USE sp_db
CREATE TABLE spt_a (id int IDENTITY, name nvarchar(30) NOT NULL, price money, born datetime, flag bit DEFAULT 0,
  CONSTRAINT spt_a_pk PRIMARY KEY (id))
CREATE TABLE spt_b (code char(4), data varbinary(16))
CREATE TABLE spt1a (x int)
GO
CREATE VIEW spv_a AS SELECT id, name FROM spt_a
GO
CREATE PROCEDURE spp_a AS SELECT COUNT(*) AS n FROM spt_a
GO
EXEC sp_helptext 'spp_nosuch'
GO
EXEC sp_tables @table_name = 'sp%'
EXEC sp_tables 'spt_a'
EXEC sp_tables @table_name = 'sp%', @table_type = N'''VIEW'''
EXEC sp_tables @table_name = 'spt_a'
EXEC sp_tables @table_name = 'spt_a', @fUsePattern = 0
EXEC sp_tables @table_name = 'spt_b', @table_owner = 'dbo', @table_qualifier = 'sp_db', @table_type = N'''TABLE'', ''VIEW'''
GO
-- parameters: nvarchar 'spt_%'
EXEC sp_tables ?
GO
EXEC sp_tables @table_name = '', @table_owner = '', @table_qualifier = '', @table_type = '%'
EXEC sp_tables '', '%', ''
GO
EXEC sp_columns @table_name = 'spt_a'
GO
EXEC sp_columns 'spt_b', @column_name = 'd%'
EXEC sp_columns @table_name = 'spt_a', @column_name = 'born', @ODBCVer = 3
GO
-- parameters: nvarchar 'spv_a'; nvarchar 'name'
EXEC sp_columns @table_name = ?, @column_name = ?
GO
EXEC sp_help 'sp_nosuch'
GO
EXEC sp_helptext @objname = 'spt_a'
GO
USE master
EXEC sp_db..sp_tables @table_name = 'spt%'
GO
USE sp_db
EXEC sp_tables @table_qualifier = 'master'
GO
EXEC sp_columns @table_name = 'spt_a', @nosuch = 1
GO
EXEC sp_helpdb 'sp_nodb'
GO
EXEC sp_who 'sp_nologin'
GO
EXEC sp_who2 @loginame = 'sp_nologin'
GO
USE master
DROP DATABASE sp_db
GO
