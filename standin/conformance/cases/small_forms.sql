-- The words bit takes, smalldatetime to the minute, the time forms WAITFOR takes, and
-- COLLATE clauses: the server's collation is kept and reported, any other refused.
SELECT CAST('true' AS bit) AS t, CAST('FALSE' AS bit) AS f, CAST(' True ' AS bit) AS blanks, CAST('1' AS bit) AS one
GO
SELECT CAST('yes' AS bit)
GO
CREATE TABLE small_forms_t (at smalldatetime)
INSERT INTO small_forms_t VALUES ('2000-05-08 12:35:29.998')
INSERT INTO small_forms_t VALUES ('2000-05-08 12:35:29.999')
INSERT INTO small_forms_t VALUES ('2000-05-08 23:59:59')
SELECT CONVERT(varchar(19), at, 120) AS at, DATALENGTH(at) AS bytes FROM small_forms_t ORDER BY 1
DROP TABLE small_forms_t
GO
SELECT CAST('2079-06-07' AS smalldatetime)
GO
DECLARE @before datetime, @d datetime
SET @before = GETDATE()
WAITFOR DELAY '000:00:00.200'
SET @d = '00:00:00.200'
WAITFOR DELAY @d
SELECT CASE WHEN DATEDIFF(ms, @before, GETDATE()) >= 350 THEN 'waited' ELSE 'too short' END AS delays
GO
WAITFOR DELAY '24:00:00'
GO
CREATE DATABASE small_forms_db COLLATE SQL_Latin1_General_CP1_CI_AS
SELECT DATABASEPROPERTYEX('small_forms_db', 'Collation') AS collation
DROP DATABASE small_forms_db
GO
CREATE DATABASE small_forms_db2 COLLATE No_Such_Collation_CI_AS
GO
SELECT COUNT(*) AS made FROM master..sysdatabases WHERE name = 'small_forms_db2'
GO
CREATE TABLE #small_forms_c (a varchar(10) COLLATE SQL_Latin1_General_CP1_CI_AS, b varchar(10) COLLATE database_default)
INSERT INTO #small_forms_c VALUES ('x', 'y')
SELECT a, b FROM #small_forms_c
DROP TABLE #small_forms_c
GO
CREATE TABLE #small_forms_d (a varchar(10) COLLATE Klingon_100_CI_AS)
GO
