-- The procedures behind ODBC's SQLGetTypeInfo, SQLProcedureColumns and SQLTables.
EXEC sp_datatype_info_100 4, @ODBCVer = 3
EXEC sp_datatype_info_100 @data_type = 93, @ODBCVer = 3
GO
EXEC sp_datatype_info 11
EXEC sp_datatype_info @data_type = -9
GO
CREATE PROCEDURE ocp_proc @id int, @name nvarchar(5) OUTPUT, @amount decimal(9, 2) = 1 AS SELECT @id AS id
GO
CREATE TABLE ocp_rows (id int NOT NULL, name varchar(10))
INSERT INTO ocp_rows VALUES (1, 'one')
GO
EXEC sp_sproc_columns @procedure_name = 'ocp_proc', @ODBCVer = 3
EXEC sp_sproc_columns 'ocp%', @column_name = '@n%'
GO
EXEC sp_tables @table_name = 'ocp_rows', @table_type = ''
EXEC sp_tables 'ocp_rows', NULL, NULL, NULL
GO
EXEC sp_sproc_columns @procedure_name = 'ocp_proc', @procedure_qualifier = 'msdb'
GO
DROP PROCEDURE ocp_proc
DROP TABLE ocp_rows
GO
