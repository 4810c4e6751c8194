-- without tsql: it shows no result set that has no rows
-- Results described without their rows: SET FMTONLY, which the ODBC driver may use to
-- learn a query's columns and under which nothing changes, and a catalog procedure that
-- finds nothing.
CREATE TABLE dr_rows (id int NOT NULL, name varchar(10))
INSERT INTO dr_rows VALUES (1, 'one')
GO
SET FMTONLY ON
SELECT id, name, id + 1 AS next FROM dr_rows
DELETE FROM dr_rows
SET FMTONLY OFF
SELECT COUNT(*) AS kept FROM dr_rows
GO
EXEC sp_sproc_columns @procedure_name = 'dr_nosuch'
GO
DROP TABLE dr_rows
GO
