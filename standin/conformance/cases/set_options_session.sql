-- SET LANGUAGE sets DATEFIRST and DATEFORMAT to the language's own, so of the three the
-- last one written wins. (tedious sends SET DATEFIRST and SET DATEFORMAT before SET LANGUAGE
-- at every login: its language's settings are the ones a session starts with.)
SELECT @@DATEFIRST AS datefirst, date_format, language FROM sys.dm_exec_sessions WHERE session_id = @@SPID
SET DATEFIRST 3
SET DATEFORMAT ymd
SET LANGUAGE us_english
SELECT @@DATEFIRST AS datefirst, date_format FROM sys.dm_exec_sessions WHERE session_id = @@SPID
SET LANGUAGE British
SET DATEFIRST 3
SET DATEFORMAT ymd
SELECT @@DATEFIRST AS datefirst, date_format, language, DATEPART(weekday, '20210303') AS wednesday
  FROM sys.dm_exec_sessions WHERE session_id = @@SPID
SET LANGUAGE us_english
GO
-- TEXTSIZE -1 lifts the limit, as 2147483647 does; 0 restores the default of 4096.
SET TEXTSIZE -1
SELECT @@TEXTSIZE AS textsize, text_size FROM sys.dm_exec_sessions WHERE session_id = @@SPID
SET TEXTSIZE 0
SELECT @@TEXTSIZE AS textsize
SET TEXTSIZE 2147483647
GO
-- A column that says neither NULL nor NOT NULL: ANSI_NULL_DFLT_ON ON allows NULLs,
-- ANSI_NULL_DFLT_OFF ON does not, and with both OFF the database's default (OFF) decides.
SET ANSI_NULL_DFLT_ON OFF
CREATE TABLE null_default_off (plain int, said_null int NULL, said_not int NOT NULL)
SET ANSI_NULL_DFLT_ON ON
CREATE TABLE null_default_on (plain int)
SET ANSI_NULL_DFLT_OFF ON
CREATE TABLE null_default_not (plain int)
SET ANSI_NULL_DFLT_ON ON
SELECT OBJECT_NAME(object_id) AS table_name, name, is_nullable FROM sys.columns
  WHERE object_id IN (OBJECT_ID('null_default_off'), OBJECT_ID('null_default_on'), OBJECT_ID('null_default_not'))
  ORDER BY table_name, column_id
DROP TABLE null_default_off, null_default_on, null_default_not
GO
-- The session's isolation level and its encryption, as the server's views show them.
SELECT transaction_isolation_level FROM sys.dm_exec_sessions WHERE session_id = @@SPID
SET TRANSACTION ISOLATION LEVEL SERIALIZABLE
SELECT transaction_isolation_level FROM sys.dm_exec_sessions WHERE session_id = @@SPID
SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED
SELECT transaction_isolation_level FROM sys.dm_exec_requests WHERE session_id = @@SPID
SET TRANSACTION ISOLATION LEVEL READ COMMITTED
SELECT encrypt_option FROM sys.dm_exec_connections WHERE session_id = @@SPID
GO
