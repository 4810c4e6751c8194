-- The server-wide catalog views and the views of sessions, connections and requests.
CREATE DATABASE svs_db
GO
SELECT name, state, state_desc, user_access_desc, recovery_model_desc, is_read_only, is_in_standby, collation_name, page_verify_option_desc
FROM sys.databases WHERE name = 'svs_db'
ALTER DATABASE svs_db SET RECOVERY SIMPLE
ALTER DATABASE svs_db SET READ_ONLY
SELECT recovery_model, recovery_model_desc, is_read_only FROM sys.databases WHERE name = 'svs_db'
ALTER DATABASE svs_db SET READ_WRITE
GO
SELECT name, database_id FROM sys.databases WHERE database_id <= 4 ORDER BY database_id
SELECT file_id, type, type_desc, name, data_space_id FROM sys.master_files WHERE database_id = DB_ID('svs_db') ORDER BY file_id
GO
-- parameters: nvarchar 'svs_db'
SELECT COUNT(*) AS files FROM sys.master_files WHERE database_id = DB_ID(?)
GO
CREATE LOGIN svs_login WITH PASSWORD = 'Svs#Pass1', DEFAULT_DATABASE = svs_db
SELECT name, type, type_desc, is_disabled, default_database_name FROM sys.server_principals WHERE name IN ('sa', 'svs_login') ORDER BY name
SELECT name, principal_id, type_desc FROM sys.server_principals WHERE type = 'R' ORDER BY principal_id
SELECT name, type_desc, default_database_name, is_policy_checked FROM sys.sql_logins WHERE name IN ('sa', 'svs_login') ORDER BY name
SELECT SUSER_NAME(member_principal_id) AS member, role_principal_id FROM sys.server_role_members
WHERE member_principal_id IN (SUSER_ID('sa'), SUSER_ID('svs_login'))
SELECT role_principal_id, USER_NAME(member_principal_id) AS member FROM svs_db.sys.database_role_members
SELECT CASE WHEN cpu_count > 0 AND scheduler_count > 0 AND sqlserver_start_time <= GETDATE() THEN 'plausible' END AS sys_info
FROM sys.dm_os_sys_info
GO
SELECT configuration_id, name, value, minimum, maximum, value_in_use, is_advanced FROM sys.configurations
WHERE name IN ('remote access', 'clr enabled') ORDER BY name
GO
SELECT name, schema_id, principal_id FROM sys.schemas WHERE schema_id < 5 OR name = 'db_owner' ORDER BY schema_id
SELECT name, system_type_id, user_type_id, max_length, precision, scale, collation_name, is_nullable
FROM sys.types WHERE name IN ('int', 'bigint', 'nvarchar', 'varchar', 'decimal', 'datetime', 'bit', 'sysname', 'uniqueidentifier') ORDER BY name
GO
SELECT login_name, status, is_user_process, nt_user_name FROM sys.dm_exec_sessions WHERE session_id = @@SPID
SELECT status, command, DB_NAME(database_id) AS db, percent_complete, open_transaction_count FROM sys.dm_exec_requests WHERE session_id = @@SPID
SELECT net_transport, protocol_type, auth_scheme, client_net_address FROM sys.dm_exec_connections WHERE session_id = @@SPID
GO
USE svs_db
BEGIN TRANSACTION
SELECT RTRIM(status) AS status, RTRIM(cmd) AS cmd, DB_NAME(dbid) AS db, open_tran, RTRIM(loginame) AS loginame
FROM master..sysprocesses WHERE spid = @@SPID
COMMIT
SELECT COUNT(*) AS processes FROM sysprocesses WHERE spid = @@SPID
SELECT COUNT(*) AS requests FROM sys.dm_exec_requests AS r JOIN sys.dm_exec_sessions AS s ON s.session_id = r.session_id WHERE r.session_id = @@SPID
GO
USE master
DROP DATABASE svs_db
GO
