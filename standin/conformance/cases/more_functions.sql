-- Aggregates, checksums, @@ functions, variant and index metadata, security and system functions.
CREATE TABLE #v (g int, x int, s varchar(10))
INSERT INTO #v VALUES (1, 2, 'abc')
INSERT INTO #v VALUES (1, 4, 'ABC')
INSERT INTO #v VALUES (1, 4, NULL)
INSERT INTO #v VALUES (1, 4, 'x')
INSERT INTO #v VALUES (2, 5, 'y')
INSERT INTO #v VALUES (2, 5, 'y')
INSERT INTO #v VALUES (2, 7, 'z')
INSERT INTO #v VALUES (2, 9, NULL)
INSERT INTO #v VALUES (3, 1, 'q')
INSERT INTO #v VALUES (4, 6, 'w')
SELECT CAST(STDEV(x) AS numeric(12,6)) AS stdev_, CAST(STDEVP(x) AS numeric(12,6)) AS stdevp_,
       CAST(VAR(x) AS numeric(12,6)) AS var_, CAST(VARP(x) AS numeric(12,6)) AS varp_, CHECKSUM_AGG(x) AS agg
FROM #v WHERE g IN (1, 2)
SELECT g, CAST(STDEV(x) AS numeric(12,6)) AS stdev_, CAST(STDEVP(x) AS numeric(12,6)) AS stdevp_,
       CAST(VARP(x) AS numeric(12,6)) AS varp_, CHECKSUM_AGG(x) AS agg, CHECKSUM_AGG(DISTINCT x) AS agg_distinct
FROM #v GROUP BY g ORDER BY g
SELECT STDEV(x) AS none_, VARP(x) AS none_p, CHECKSUM_AGG(x) AS none_agg FROM #v WHERE g = 9
SELECT g FROM #v GROUP BY g HAVING VAR(x) > 1 ORDER BY g
GO
SELECT CHECKSUM_AGG(s) FROM #v
GO
SELECT BINARY_CHECKSUM(1) AS one, BINARY_CHECKSUM(1, 100) AS pair, BINARY_CHECKSUM(3, 4) AS small_pair,
       BINARY_CHECKSUM(CAST(NULL AS int)) AS null_int, BINARY_CHECKSUM(CAST(NULL AS int), 100) AS null_first,
       BINARY_CHECKSUM(CAST(NULL AS int), CAST(NULL AS int)) AS two_nulls, BINARY_CHECKSUM('A') AS letter,
       BINARY_CHECKSUM('abc') AS abc, CHECKSUM(1, 2) AS checksum_pair, CHECKSUM(CAST(NULL AS int)) AS checksum_null
SELECT CASE WHEN CHECKSUM('abc') = CHECKSUM('ABC') THEN 'same' ELSE 'differ' END AS ci,
       CASE WHEN BINARY_CHECKSUM('abc') = BINARY_CHECKSUM('ABC') THEN 'same' ELSE 'differ' END AS binary_,
       CASE WHEN CHECKSUM('abc') = CHECKSUM('abd') THEN 'same' ELSE 'differ' END AS other_text
SELECT COUNT(*) AS same_rows FROM (SELECT BINARY_CHECKSUM(*) AS c FROM #v) AS d GROUP BY c HAVING COUNT(*) > 1
SELECT COUNT(DISTINCT CHECKSUM(*)) AS distinct_rows FROM #v
GO
SET TEXTSIZE 2048
SET LOCK_TIMEOUT 1500
SELECT @@TEXTSIZE AS textsize, @@LOCK_TIMEOUT AS lock_timeout, @@LANGID AS langid, @@MAX_CONNECTIONS AS max_conn,
       @@REMSERVER AS remserver, @@TIMETICKS AS timeticks, DATALENGTH(@@DBTS) AS dbts_len, @@PROCID AS procid,
       CASE WHEN @@CONNECTIONS >= 1 AND @@CPU_BUSY >= 0 AND @@IDLE >= 0 AND @@IO_BUSY >= 0 AND @@PACK_RECEIVED >= 0
            AND @@PACK_SENT >= 0 AND @@PACKET_ERRORS >= 0 AND @@TOTAL_ERRORS >= 0 AND @@TOTAL_READ >= 0
            AND @@TOTAL_WRITE >= 0 THEN 'ok' END AS statistics_
SET TEXTSIZE 0
SET LOCK_TIMEOUT -1
SELECT @@TEXTSIZE AS default_textsize, @@LOCK_TIMEOUT AS default_lock_timeout
GO
CREATE PROCEDURE more_functions_proc AS SELECT CASE WHEN @@PROCID = OBJECT_ID('more_functions_proc') THEN 'own id' END AS procid
GO
EXEC more_functions_proc
SELECT @@PROCID AS after_call, OBJECT_NAME(OBJECT_ID('more_functions_proc')) AS procedure_name,
       OBJECTPROPERTY(OBJECT_ID('more_functions_proc'), 'IsProcedure') AS is_procedure,
       PERMISSIONS(OBJECT_ID('more_functions_proc')) & 32 AS execute_right
DROP PROCEDURE more_functions_proc
GO
SET DATEFIRST 1
SELECT DATEPART(dw, '2021-03-07') AS sunday_monday_first, DATENAME(dw, '2021-03-07') AS name_, @@DATEFIRST AS datefirst,
       DATEDIFF(wk, '2021-03-06', '2021-03-07') AS weeks, DATEPART(wk, '2021-01-03') AS week_of_sunday,
       DATEPART(wk, '2021-01-04') AS week_of_monday
SET DATEFIRST 7
SELECT DATEPART(dw, '2021-03-07') AS sunday_sunday_first, DATEDIFF(wk, '2021-03-06', '2021-03-07') AS weeks,
       DATEPART(wk, '2021-01-03') AS week_of_sunday, DATEPART(wk, '2021-01-04') AS week_of_monday
GO
SELECT SQL_VARIANT_PROPERTY(1, 'BaseType') AS int_type, SQL_VARIANT_PROPERTY(1, 'Precision') AS int_precision,
       SQL_VARIANT_PROPERTY(1, 'TotalBytes') AS int_bytes, SQL_VARIANT_PROPERTY(1, 'MaxLength') AS int_max,
       SQL_VARIANT_PROPERTY('abc', 'BaseType') AS text_type, SQL_VARIANT_PROPERTY('abc', 'MaxLength') AS text_max,
       SQL_VARIANT_PROPERTY(N'abc', 'BaseType') AS ntext_type, SQL_VARIANT_PROPERTY('abc', 'Collation') AS collation_,
       SQL_VARIANT_PROPERTY(1, 'Collation') AS no_collation, SQL_VARIANT_PROPERTY(NULL, 'BaseType') AS null_value,
       SQL_VARIANT_PROPERTY(1, 'Nonsense') AS no_property
SELECT SQL_VARIANT_PROPERTY(CAST(12.5 AS numeric(6,2)), 'BaseType') AS num_type,
       SQL_VARIANT_PROPERTY(CAST(12.5 AS numeric(6,2)), 'Precision') AS num_precision,
       SQL_VARIANT_PROPERTY(CAST(12.5 AS numeric(6,2)), 'Scale') AS num_scale,
       SQL_VARIANT_PROPERTY(GETDATE(), 'BaseType') AS date_type, SQL_VARIANT_PROPERTY(GETDATE(), 'Scale') AS date_scale,
       SQL_VARIANT_PROPERTY(GETDATE(), 'TotalBytes') AS date_bytes, SQL_VARIANT_PROPERTY(SERVERPROPERTY('EngineEdition'), 'BaseType') AS property_type,
       SQL_VARIANT_PROPERTY(SERVERPROPERTY('ProductVersion'), 'BaseType') AS property_text_type
GO
DECLARE @v sql_variant, @d sql_variant, @n sql_variant, @s sql_variant
SET @v = 5
SET @d = CAST('2021-03-04' AS datetime)
SET @n = CAST(12.5 AS numeric(6,2))
SET @s = 'abc'
SELECT SQL_VARIANT_PROPERTY(@v, 'BaseType') AS int_variable, SQL_VARIANT_PROPERTY(@d, 'BaseType') AS date_variable,
       SQL_VARIANT_PROPERTY(@n, 'BaseType') AS numeric_variable, SQL_VARIANT_PROPERTY(@n, 'Scale') AS numeric_scale,
       SQL_VARIANT_PROPERTY(@s, 'BaseType') AS text_variable, SQL_VARIANT_PROPERTY(@s, 'MaxLength') AS text_length,
       @v AS int_value, @n AS numeric_value, @s AS text_value
GO
SELECT FORMATMESSAGE(208, 'nope') AS known, FORMATMESSAGE(50001, 'x') AS unknown, 
       DATALENGTH(HOST_ID()) AS host_id_bytes, CASE WHEN CAST(HOST_ID() AS int) > 0 THEN 'pid' END AS host_id_
SELECT SUSER_SNAME(0x01) AS sa_sid, SUSER_SNAME(0x99) AS no_sid, SUSER_NAME(1) AS sa_id, SUSER_NAME(99999) AS no_id,
       USER_NAME(1) AS dbo_, USER_NAME(2) AS guest_, USER_NAME(99) AS no_user, USER_NAME() AS own_user,
       USER_ID('nobody') AS no_uid, ISNULL(CAST(NULL AS varchar(2)), 'abcdef') AS isnull_cut, NULLIF('a', 'A') AS nullif_ci
SELECT IS_MEMBER('db_owner') AS db_owner, IS_MEMBER('public') AS public_, IS_MEMBER('no_such_role') AS no_role,
       PERMISSIONS() & 2 AS create_table
GO
CREATE TABLE keyed_t (id int NOT NULL CONSTRAINT pk_keyed PRIMARY KEY, v varchar(10))
CREATE TABLE unkeyed_t (id int, v varchar(10))
CREATE TABLE ident_pk (id int IDENTITY(1,1) PRIMARY KEY, v int)
CREATE TABLE nc_t (n int, code char(4) NOT NULL CONSTRAINT pk_nc PRIMARY KEY NONCLUSTERED)
INSERT INTO keyed_t VALUES (1, 'a')
SELECT INDEXPROPERTY(OBJECT_ID('keyed_t'), 'pk_keyed', 'IsClustered') AS clustered_, INDEXPROPERTY(OBJECT_ID('keyed_t'), 'PK_KEYED', 'IsUnique') AS unique_,
       INDEXPROPERTY(OBJECT_ID('keyed_t'), 'pk_keyed', 'IsStatistics') AS statistics_, INDEXPROPERTY(OBJECT_ID('keyed_t'), 'pk_keyed', 'Nonsense') AS no_property,
       INDEXPROPERTY(OBJECT_ID('keyed_t'), 'other', 'IsUnique') AS no_index, INDEXPROPERTY(OBJECT_ID('unkeyed_t'), 'pk_keyed', 'IsUnique') AS unkeyed,
       INDEXPROPERTY(OBJECT_ID('nc_t'), 'pk_nc', 'IsClustered') AS nonclustered_, INDEXPROPERTY(NULL, 'pk_keyed', 'IsUnique') AS null_table
SELECT INDEX_COL('keyed_t', 1, 1) AS key_col, INDEX_COL('keyed_t', 1, 2) AS no_key, INDEX_COL('keyed_t', 2, 1) AS no_index,
       INDEX_COL('nc_t', 2, 1) AS nc_key, INDEX_COL('ident_pk', 1, 1) AS identity_key, INDEX_COL('unkeyed_t', 1, 1) AS unkeyed, INDEX_COL('nope', 1, 1) AS no_table,
       INDEXKEY_PROPERTY(OBJECT_ID('nc_t'), 2, 1, 'ColumnId') AS column_id, INDEXKEY_PROPERTY(OBJECT_ID('keyed_t'), 1, 1, 'IsDescending') AS descending_,
       INDEXKEY_PROPERTY(OBJECT_ID('keyed_t'), 1, 1, 'Nonsense') AS no_property, STATS_DATE(OBJECT_ID('unkeyed_t'), 1) AS no_stats
SELECT FILEPROPERTY(FILE_NAME(1), 'IsPrimaryFile') AS primary_, FILEPROPERTY(FILE_NAME(1), 'IsLogFile') AS log_,
       FILEPROPERTY(FILE_NAME(2), 'IsLogFile') AS log_file, FILEPROPERTY(FILE_NAME(1), 'IsReadOnly') AS read_only,
       CASE WHEN FILEPROPERTY(FILE_NAME(1), 'SpaceUsed') > 0 THEN 'used' END AS space_used,
       FILEPROPERTY('nofile', 'IsLogFile') AS no_file, FILEPROPERTY(FILE_NAME(1), 'Nonsense') AS no_property
SELECT PERMISSIONS(OBJECT_ID('keyed_t')) & 27 AS data_rights, PERMISSIONS(OBJECT_ID('keyed_t'), 'v') & 7 AS column_rights,
       OBJECTPROPERTY(OBJECT_ID('keyed_t'), 'TableHasPrimaryKey') AS has_key, OBJECTPROPERTY(OBJECT_ID('keyed_t'), 'TableHasClustIndex') AS has_clustered,
       OBJECTPROPERTY(OBJECT_ID('nc_t'), 'TableHasClustIndex') AS nc_clustered, OBJECTPROPERTY(OBJECT_ID('nc_t'), 'TableHasNonclustIndex') AS nc_nonclustered,
       OBJECTPROPERTY(OBJECT_ID('unkeyed_t'), 'TableHasIndex') AS unkeyed_index, OBJECTPROPERTY(OBJECT_ID('ident_pk'), 'TableHasIdentity') AS has_identity,
       OBJECTPROPERTY(OBJECT_ID('keyed_t'), 'TableHasIdentity') AS no_identity
DROP TABLE keyed_t
DROP TABLE unkeyed_t
DROP TABLE nc_t
DROP TABLE ident_pk
GO
CREATE TABLE two_key (a int NOT NULL, b varchar(5) NOT NULL, c int, CONSTRAINT pk_two PRIMARY KEY NONCLUSTERED (b DESC, a))
CREATE TABLE ident_key (id int IDENTITY(1,1) NOT NULL, v int, CONSTRAINT pk_ident PRIMARY KEY (id))
INSERT INTO two_key VALUES (1, 'x', 0)
SELECT INDEX_COL('two_key', 2, 1) AS first_key, INDEX_COL('two_key', 2, 2) AS second_key, INDEX_COL('two_key', 2, 3) AS no_third,
       INDEXKEY_PROPERTY(OBJECT_ID('two_key'), 2, 2, 'ColumnId') AS a_column, INDEXPROPERTY(OBJECT_ID('two_key'), 'pk_two', 'IsClustered') AS clustered_,
       INDEX_COL('ident_key', 1, 1) AS identity_key, INDEXPROPERTY(OBJECT_ID('ident_key'), 'pk_ident', 'IsClustered') AS identity_clustered
INSERT INTO two_key VALUES (1, 'x', 2)
GO
DROP TABLE two_key
DROP TABLE ident_key
GO
CREATE TABLE #src (name varchar(10))
INSERT INTO #src VALUES ('a')
INSERT INTO #src VALUES ('b')
INSERT INTO #src VALUES ('c')
SELECT IDENTITY(int, 1, 1) AS n, name INTO #numbered FROM #src
INSERT INTO #numbered (name) VALUES ('d')
SELECT COUNT(*) AS rows_, COUNT(DISTINCT n) AS numbers, MIN(n) AS first_, MAX(n) AS last_ FROM #numbered
SELECT IDENTITY(bigint, 10, 5) AS n INTO #stepped FROM #src
SELECT MIN(n) AS first_, MAX(n) AS last_ FROM #stepped
GO
SELECT IDENTITY(int, 1, 1) AS n FROM #src
