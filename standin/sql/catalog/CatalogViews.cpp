// The catalog views and dynamic management views: sys.databases, sys.objects, sys.columns,
// INFORMATION_SCHEMA.TABLES, sysprocesses, sys.dm_exec_sessions and the rest.
//
// Each view is built when a statement names it, as a table of the session's temp schema
// ("$catalog sys.objects 5") that the statement then reads like any other: filters, joins
// and ORDER BY are SQLite's. A statement builds each view it reads once, so what it shows is
// the state when the statement began: the objects of the database it names (db.sys.objects)
// or of the current one, the sessions of the whole server. A login outside sysadmin, which
// has no VIEW SERVER STATE, sees only its own session in the process views, and only
// its own login and sa among the server principals.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <utility>

#include "standin/sql/Messages.h"
#include "standin/sql/eval/Collation.h"
#include "standin/sql/eval/EvalOptions.h"
#include "standin/sql/parse/Parser.h"
#include "standin/sql/session/OdbcTypeInfo.h"
#include "standin/sql/session/SessionImpl.h"

namespace standin::sql {
namespace {

// Lowers byte by byte; the cast to unsigned char keeps bytes above 127 a valid argument to
// std::tolower.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Case-insensitive equality by comparing lowered copies; view, schema and login names are all
// matched this way.
bool Same(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// A column of a view: its name, its type as T-SQL spells it, and the value of the rows
// that do not set it ("NULL", a number, or text).
struct ColumnSpec {
  const char* name;
  const char* type;
  // Read by FallbackValue: "NULL" gives SQL NULL, text starting with a digit or '-' gives an
  // integer ("-1" gives -1), and anything else stays text ("ONLINE", or "" for an empty string).
  const char* fallback = "NULL";
};

// Server views get one table for the whole server, keyed 0; database views get one per database,
// keyed by its dbid in CatalogViewSql.
enum class Scope { Server, Database };

// schema: "sys", "INFORMATION_SCHEMA", or "" for the compatibility views, which are found
// with no schema, with dbo and with sys.
struct ViewSpec {
  // Matched by FindView; an empty schema is keyed as "sys" when the view is built and its rows are
  // chosen.
  const char* schema;
  const char* name;
  Scope scope;
  std::vector<ColumnSpec> columns;
};

using Row = std::map<std::string, Value>;  // by column name as the view spells it

// I, T and B make the values stored in a Row; B stores a bool as the integer 1 or 0, which is how
// bit columns are filled.
Value I(int64_t v) { return Value::Int(v); }
Value T(const std::string& v) { return Value::Text(v); }
Value B(bool v) { return Value::Int(v ? 1 : 0); }

// Built once on first call and shared: sys.objects uses it as it stands, and ObjectColumnsAnd
// copies it for the views that extend it.
const std::vector<ColumnSpec>& ObjectColumns() {
  static const std::vector<ColumnSpec> columns = {
      {"name", "nvarchar(128)"},        {"object_id", "int"},          {"principal_id", "int"},
      {"schema_id", "int", "1"},        {"parent_object_id", "int", "0"}, {"type", "char(2)"},
      {"type_desc", "nvarchar(60)"},    {"create_date", "datetime"},   {"modify_date", "datetime"},
      {"is_ms_shipped", "bit", "0"},    {"is_published", "bit", "0"},  {"is_schema_published", "bit", "0"},
  };
  return columns;
}

// The twelve sys.objects columns come first, then the view's own, so sys.tables' fifteen extra
// columns follow is_schema_published.
std::vector<ColumnSpec> ObjectColumnsAnd(std::vector<ColumnSpec> more) {
  std::vector<ColumnSpec> columns = ObjectColumns();
  columns.insert(columns.end(), more.begin(), more.end());
  return columns;
}

// The file columns shared by sys.database_files and, after its database_id, sys.master_files;
// FileRow fills names, sizes and growth, and the rest come from fallbacks or stay NULL.
const std::vector<ColumnSpec>& FileColumns() {
  static const std::vector<ColumnSpec> columns = {
      {"file_id", "int"},
      {"file_guid", "uniqueidentifier"},
      {"type", "tinyint"},
      {"type_desc", "nvarchar(60)"},
      {"data_space_id", "int"},
      {"name", "nvarchar(128)"},
      {"physical_name", "nvarchar(260)"},
      {"state", "tinyint", "0"},
      {"state_desc", "nvarchar(60)", "ONLINE"},
      {"size", "int"},
      {"max_size", "int"},
      {"growth", "int"},
      {"is_media_read_only", "bit", "0"},
      {"is_read_only", "bit", "0"},
      {"is_sparse", "bit", "0"},
      {"is_percent_growth", "bit"},
      {"is_name_reserved", "bit", "0"},
      {"create_lsn", "numeric(25,0)"},
      {"drop_lsn", "numeric(25,0)"},
      {"read_only_lsn", "numeric(25,0)"},
      {"read_write_lsn", "numeric(25,0)"},
      {"differential_base_lsn", "numeric(25,0)"},
      {"differential_base_guid", "uniqueidentifier"},
      {"differential_base_time", "datetime"},
      {"redo_start_lsn", "numeric(25,0)"},
      {"redo_start_fork_guid", "uniqueidentifier"},
      {"redo_target_lsn", "numeric(25,0)"},
      {"redo_target_fork_guid", "uniqueidentifier"},
      {"backup_lsn", "numeric(25,0)"},
  };
  return columns;
}

// The session's SET options as sys.dm_exec_sessions and sys.dm_exec_requests show them.
const std::vector<ColumnSpec>& SessionOptionColumns() {
  // These fallbacks are what the rows of other sessions show; CatalogViewRows overwrites the
  // options it knows only for the reading session's own row.
  static const std::vector<ColumnSpec> columns = {
      {"text_size", "int", "4096"},
      {"language", "nvarchar(128)", "us_english"},
      {"date_format", "nvarchar(3)", "mdy"},
      {"date_first", "smallint", "7"},
      {"quoted_identifier", "bit", "1"},
      {"arithabort", "bit", "1"},
      {"ansi_null_dflt_on", "bit", "1"},
      {"ansi_defaults", "bit", "0"},
      {"ansi_warnings", "bit", "1"},
      {"ansi_padding", "bit", "1"},
      {"ansi_nulls", "bit", "1"},
      {"concat_null_yields_null", "bit", "1"},
      {"transaction_isolation_level", "smallint", "2"},
      {"lock_timeout", "int", "-1"},
      {"deadlock_priority", "int", "0"},
      {"row_count", "bigint", "0"},
      {"prev_error", "int", "0"},
  };
  return columns;
}

// Concatenates a, b and c in that order; this order becomes the temp table's column order and the
// INSERT's parameter order, so the session option columns sit between a view's leading and
// trailing columns.
std::vector<ColumnSpec> Joined(std::vector<ColumnSpec> a, const std::vector<ColumnSpec>& b,
                               std::vector<ColumnSpec> c = {}) {
  a.insert(a.end(), b.begin(), b.end());
  a.insert(a.end(), c.begin(), c.end());
  return a;
}

const std::vector<ViewSpec>& Views() {
  // Each entry's column list fixes the view's columns, their types and their order. A view's key
  // is its schema and name with an empty schema read as "sys", so sysprocesses is built and filled
  // as "sys.sysprocesses" and sysobjects as "sys.sysobjects".
  static const std::vector<ViewSpec> views = {
      {"sys", "databases", Scope::Server,
       {{"name", "nvarchar(128)"},
        {"database_id", "int"},
        {"source_database_id", "int"},
        {"owner_sid", "varbinary(85)"},
        {"create_date", "datetime"},
        {"compatibility_level", "tinyint"},
        {"collation_name", "nvarchar(128)", "SQL_Latin1_General_CP1_CI_AS"},
        {"user_access", "tinyint"},
        {"user_access_desc", "nvarchar(60)"},
        {"is_read_only", "bit"},
        {"is_auto_close_on", "bit", "0"},
        {"is_auto_shrink_on", "bit", "0"},
        {"state", "tinyint"},
        {"state_desc", "nvarchar(60)"},
        {"is_in_standby", "bit"},
        {"is_cleanly_shutdown", "bit", "0"},
        {"is_supplemental_logging_enabled", "bit", "0"},
        {"snapshot_isolation_state", "tinyint", "0"},
        {"snapshot_isolation_state_desc", "nvarchar(60)", "OFF"},
        {"is_read_committed_snapshot_on", "bit", "0"},
        {"recovery_model", "tinyint"},
        {"recovery_model_desc", "nvarchar(60)"},
        {"page_verify_option", "tinyint", "2"},
        {"page_verify_option_desc", "nvarchar(60)", "CHECKSUM"},
        {"is_auto_create_stats_on", "bit", "1"},
        {"is_auto_update_stats_on", "bit", "1"},
        {"is_auto_update_stats_async_on", "bit", "0"},
        {"is_ansi_null_default_on", "bit", "0"},
        {"is_ansi_nulls_on", "bit", "0"},
        {"is_ansi_padding_on", "bit", "0"},
        {"is_ansi_warnings_on", "bit", "0"},
        {"is_arithabort_on", "bit", "0"},
        {"is_concat_null_yields_null_on", "bit", "0"},
        {"is_numeric_roundabort_on", "bit", "0"},
        {"is_quoted_identifier_on", "bit", "0"},
        {"is_recursive_triggers_on", "bit", "0"},
        {"is_cursor_close_on_commit_on", "bit", "0"},
        {"is_local_cursor_default", "bit", "0"},
        {"is_fulltext_enabled", "bit", "0"},
        {"is_trustworthy_on", "bit", "0"},
        {"is_db_chaining_on", "bit", "0"},
        {"is_parameterization_forced", "bit", "0"},
        {"is_master_key_encrypted_by_server", "bit", "0"},
        {"is_published", "bit", "0"},
        {"is_subscribed", "bit", "0"},
        {"is_merge_published", "bit", "0"},
        {"is_distributor", "bit", "0"},
        {"is_sync_with_backup", "bit", "0"},
        {"service_broker_guid", "uniqueidentifier", "00000000-0000-0000-0000-000000000000"},
        {"is_broker_enabled", "bit", "0"},
        {"log_reuse_wait", "tinyint", "0"},
        {"log_reuse_wait_desc", "nvarchar(60)", "NOTHING"},
        {"is_date_correlation_on", "bit", "0"},
        {"is_cdc_enabled", "bit", "0"},
        {"is_encrypted", "bit", "0"},
        {"is_honor_broker_priority_on", "bit", "0"}}},
      {"sys", "master_files", Scope::Server, Joined({{"database_id", "int"}}, FileColumns())},
      {"sys", "server_principals", Scope::Server,
       {{"name", "nvarchar(128)"},
        {"principal_id", "int"},
        {"sid", "varbinary(85)"},
        {"type", "char(1)"},
        {"type_desc", "nvarchar(60)"},
        {"is_disabled", "int", "0"},
        {"create_date", "datetime"},
        {"modify_date", "datetime"},
        {"default_database_name", "nvarchar(128)"},
        {"default_language_name", "nvarchar(128)"},
        {"credential_id", "int"}}},
      {"sys", "sql_logins", Scope::Server,
       {{"name", "nvarchar(128)"},
        {"principal_id", "int"},
        {"sid", "varbinary(85)"},
        {"type", "char(1)", "S"},
        {"type_desc", "nvarchar(60)", "SQL_LOGIN"},
        {"is_disabled", "int", "0"},
        {"create_date", "datetime"},
        {"modify_date", "datetime"},
        {"default_database_name", "nvarchar(128)"},
        {"default_language_name", "nvarchar(128)", "us_english"},
        {"credential_id", "int"},
        {"is_policy_checked", "bit", "0"},
        {"is_expiration_checked", "bit", "0"},
        {"password_hash", "varbinary(256)"}}},
      {"sys", "server_role_members", Scope::Server, {{"role_principal_id", "int"}, {"member_principal_id", "int"}}},
      {"sys", "dm_os_sys_info", Scope::Server,
       {{"cpu_ticks", "bigint", "0"},
        {"ms_ticks", "bigint", "0"},
        {"cpu_count", "int"},
        {"hyperthread_ratio", "int", "1"},
        {"physical_memory_in_bytes", "bigint"},
        {"virtual_memory_in_bytes", "bigint"},
        {"bpool_committed", "int", "0"},
        {"bpool_commit_target", "int", "0"},
        {"bpool_visible", "int", "0"},
        {"stack_size_in_bytes", "int", "2093056"},
        {"os_quantum", "bigint", "4"},
        {"os_error_mode", "int", "5"},
        {"os_priority_class", "int", "32"},
        {"max_workers_count", "int", "512"},
        {"scheduler_count", "int"},
        {"scheduler_total_count", "int"},
        {"deadlock_monitor_serial_number", "int", "0"},
        {"sqlserver_start_time_ms_ticks", "bigint", "0"},
        {"sqlserver_start_time", "datetime"}}},
      {"sys", "dm_exec_sessions", Scope::Server,
       Joined({{"session_id", "smallint"},
               {"login_time", "datetime"},
               {"host_name", "nvarchar(128)"},
               {"program_name", "nvarchar(128)"},
               {"host_process_id", "int"},
               {"client_version", "int", "7"},
               {"client_interface_name", "nvarchar(32)"},
               {"security_id", "varbinary(85)"},
               {"login_name", "nvarchar(128)"},
               {"nt_domain", "nvarchar(128)"},
               {"nt_user_name", "nvarchar(128)"},
               {"status", "nvarchar(30)"},
               {"context_info", "varbinary(128)"},
               {"cpu_time", "int", "0"},
               {"memory_usage", "int", "2"},
               {"total_scheduled_time", "int", "0"},
               {"total_elapsed_time", "int", "0"},
               {"endpoint_id", "int", "2"},
               {"last_request_start_time", "datetime"},
               {"last_request_end_time", "datetime"},
               {"reads", "bigint", "0"},
               {"writes", "bigint", "0"},
               {"logical_reads", "bigint", "0"},
               {"is_user_process", "bit", "1"}},
              SessionOptionColumns(),
              {{"original_security_id", "varbinary(85)"},
               {"original_login_name", "nvarchar(128)"},
               {"last_successful_logon", "datetime"},
               {"last_unsuccessful_logon", "datetime"},
               {"unsuccessful_logons", "bigint"},
               {"group_id", "int", "2"}})},
      {"sys", "dm_exec_connections", Scope::Server,
       {{"session_id", "int"},
        {"most_recent_session_id", "int"},
        {"connect_time", "datetime"},
        {"net_transport", "nvarchar(40)"},
        {"protocol_type", "nvarchar(40)", "TSQL"},
        {"protocol_version", "int", "1946157060"},
        {"endpoint_id", "int", "4"},
        {"encrypt_option", "nvarchar(40)", "FALSE"},
        {"auth_scheme", "nvarchar(40)", "SQL"},
        {"node_affinity", "smallint", "0"},
        {"num_reads", "int", "0"},
        {"num_writes", "int", "0"},
        {"last_read", "datetime"},
        {"last_write", "datetime"},
        {"net_packet_size", "int", "4096"},
        {"client_net_address", "varchar(48)"},
        {"client_tcp_port", "int"},
        {"local_net_address", "varchar(48)"},
        {"local_tcp_port", "int"},
        {"connection_id", "uniqueidentifier"},
        {"parent_connection_id", "uniqueidentifier"},
        {"most_recent_sql_handle", "varbinary(64)"}}},
      {"sys", "dm_exec_requests", Scope::Server,
       Joined({{"session_id", "smallint"},
               {"request_id", "int"},
               {"start_time", "datetime"},
               {"status", "nvarchar(30)"},
               {"command", "nvarchar(16)"},
               {"sql_handle", "varbinary(64)"},
               {"statement_start_offset", "int", "0"},
               {"statement_end_offset", "int", "-1"},
               {"plan_handle", "varbinary(64)"},
               {"database_id", "smallint"},
               {"user_id", "int", "1"},
               {"connection_id", "uniqueidentifier"},
               {"blocking_session_id", "smallint", "0"},
               {"wait_type", "nvarchar(60)"},
               {"wait_time", "int", "0"},
               {"last_wait_type", "nvarchar(60)", "MISCELLANEOUS"},
               {"wait_resource", "nvarchar(256)", ""},
               {"open_transaction_count", "int", "0"},
               {"open_resultset_count", "int", "1"},
               {"transaction_id", "bigint", "0"},
               {"context_info", "varbinary(128)"},
               {"percent_complete", "real", "0"},
               {"estimated_completion_time", "bigint", "0"},
               {"cpu_time", "int", "0"},
               {"total_elapsed_time", "int", "0"},
               {"scheduler_id", "int", "0"},
               {"task_address", "varbinary(8)"},
               {"reads", "bigint", "0"},
               {"writes", "bigint", "0"},
               {"logical_reads", "bigint", "0"}},
              SessionOptionColumns(),
              {{"nest_level", "int", "0"},
               {"granted_query_memory", "int", "0"},
               {"executing_managed_code", "bit", "0"},
               {"group_id", "int", "2"},
               {"query_hash", "binary(8)"},
               {"query_plan_hash", "binary(8)"}})},
      {"", "sysprocesses", Scope::Server,
       {{"spid", "smallint"},
        {"kpid", "smallint", "0"},
        {"blocked", "smallint", "0"},
        {"waittype", "binary(2)"},
        {"waittime", "bigint", "0"},
        {"lastwaittype", "nchar(32)", "MISCELLANEOUS"},
        {"waitresource", "nchar(256)", ""},
        {"dbid", "smallint"},
        {"uid", "smallint", "1"},
        {"cpu", "int", "0"},
        {"physical_io", "bigint", "0"},
        {"memusage", "int", "2"},
        {"login_time", "datetime"},
        {"last_batch", "datetime"},
        {"ecid", "smallint", "0"},
        {"open_tran", "smallint", "0"},
        {"status", "nchar(30)"},
        {"sid", "binary(86)"},
        {"hostname", "nchar(128)"},
        {"program_name", "nchar(128)"},
        {"hostprocess", "nchar(10)"},
        {"cmd", "nchar(16)"},
        {"nt_domain", "nchar(128)", ""},
        {"nt_username", "nchar(128)", ""},
        {"net_address", "nchar(12)"},
        {"net_library", "nchar(12)"},
        {"loginame", "nchar(128)"},
        {"context_info", "binary(128)"},
        {"sql_handle", "binary(20)"},
        {"stmt_start", "int", "0"},
        {"stmt_end", "int", "0"},
        {"request_id", "int", "0"}}},
      {"sys", "configurations", Scope::Server,
       {{"configuration_id", "int"},
        {"name", "nvarchar(35)"},
        {"value", "sql_variant"},
        {"minimum", "sql_variant"},
        {"maximum", "sql_variant"},
        {"value_in_use", "sql_variant"},
        {"description", "nvarchar(255)"},
        {"is_dynamic", "bit", "1"},
        {"is_advanced", "bit"}}},
      {"sys", "objects", Scope::Database, ObjectColumns()},
      {"sys", "key_constraints", Scope::Database,
       ObjectColumnsAnd({{"unique_index_id", "int"}, {"is_system_named", "bit", "0"}})},
      {"sys", "foreign_keys", Scope::Database,
       ObjectColumnsAnd({{"referenced_object_id", "int"},
                         {"key_index_id", "int"},
                         {"is_disabled", "bit"},
                         {"is_not_for_replication", "bit"},
                         {"is_not_trusted", "bit"},
                         {"delete_referential_action", "tinyint"},
                         {"delete_referential_action_desc", "nvarchar(60)"},
                         {"update_referential_action", "tinyint"},
                         {"update_referential_action_desc", "nvarchar(60)"},
                         {"is_system_named", "bit"}})},
      {"sys", "triggers", Scope::Database,
       {{"name", "nvarchar(128)"},
        {"object_id", "int"},
        {"parent_class", "tinyint"},
        {"parent_class_desc", "nvarchar(60)"},
        {"parent_id", "int"},
        {"type", "char(2)"},
        {"type_desc", "nvarchar(60)"},
        {"create_date", "datetime"},
        {"modify_date", "datetime"},
        {"is_ms_shipped", "bit"},
        {"is_disabled", "bit"},
        {"is_not_for_replication", "bit"},
        {"is_instead_of_trigger", "bit"}}},
      {"sys", "sql_modules", Scope::Database,
       {{"object_id", "int"},
        {"definition", "nvarchar(-1)"},
        {"uses_ansi_nulls", "bit", "1"},
        {"uses_quoted_identifier", "bit", "1"},
        {"is_schema_bound", "bit", "0"},
        {"uses_database_collation", "bit", "0"},
        {"is_recompiled", "bit", "0"},
        {"null_on_null_input", "bit", "0"},
        {"execute_as_principal_id", "int"}}},
      {"sys", "index_columns", Scope::Database,
       {{"object_id", "int"},
        {"index_id", "int"},
        {"index_column_id", "int"},
        {"column_id", "int"},
        {"key_ordinal", "tinyint"},
        {"partition_ordinal", "tinyint", "0"},
        {"is_descending_key", "bit"},
        {"is_included_column", "bit", "0"}}},
      {"sys", "database_principals", Scope::Database,
       {{"name", "nvarchar(128)"},
        {"principal_id", "int"},
        {"type", "char(1)"},
        {"type_desc", "nvarchar(60)"},
        {"default_schema_name", "nvarchar(128)"},
        {"create_date", "datetime"},
        {"modify_date", "datetime"},
        {"owning_principal_id", "int"},
        {"sid", "varbinary(85)"},
        {"is_fixed_role", "bit", "0"}}},
      {"sys", "tables", Scope::Database,
       ObjectColumnsAnd({{"lob_data_space_id", "int", "0"},
                         {"filestream_data_space_id", "int"},
                         {"max_column_id_used", "int"},
                         {"lock_on_bulk_load", "bit", "0"},
                         {"uses_ansi_nulls", "bit", "1"},
                         {"is_replicated", "bit", "0"},
                         {"has_replication_filter", "bit", "0"},
                         {"is_merge_published", "bit", "0"},
                         {"is_sync_tran_subscribed", "bit", "0"},
                         {"has_unchecked_assembly_data", "bit", "0"},
                         {"text_in_row_limit", "int", "0"},
                         {"large_value_types_out_of_row", "bit", "0"},
                         {"is_tracked_by_cdc", "bit", "0"},
                         {"lock_escalation", "tinyint", "0"},
                         {"lock_escalation_desc", "nvarchar(60)", "TABLE"}})},
      {"sys", "views", Scope::Database,
       ObjectColumnsAnd({{"is_replicated", "bit", "0"},
                         {"has_replication_filter", "bit", "0"},
                         {"has_opaque_metadata", "bit", "0"},
                         {"has_unchecked_assembly_data", "bit", "0"},
                         {"with_check_option", "bit", "0"},
                         {"is_date_correlation_view", "bit", "0"}})},
      {"sys", "procedures", Scope::Database,
       ObjectColumnsAnd({{"is_auto_executed", "bit", "0"},
                         {"is_execution_replicated", "bit", "0"},
                         {"is_repl_serializable_enabled", "bit", "0"},
                         {"skips_repl_constraints", "bit", "0"}})},
      {"sys", "columns", Scope::Database,
       {{"object_id", "int"},
        {"name", "nvarchar(128)"},
        {"column_id", "int"},
        {"system_type_id", "tinyint"},
        {"user_type_id", "int"},
        {"max_length", "smallint"},
        {"precision", "tinyint"},
        {"scale", "tinyint"},
        {"collation_name", "nvarchar(128)"},
        {"is_nullable", "bit"},
        {"is_ansi_padded", "bit"},
        {"is_rowguidcol", "bit", "0"},
        {"is_identity", "bit"},
        {"is_computed", "bit", "0"},
        {"is_filestream", "bit", "0"},
        {"is_replicated", "bit", "0"},
        {"is_non_sql_subscribed", "bit", "0"},
        {"is_merge_published", "bit", "0"},
        {"is_dts_replicated", "bit", "0"},
        {"is_xml_document", "bit", "0"},
        {"xml_collection_id", "int", "0"},
        {"default_object_id", "int", "0"},
        {"rule_object_id", "int", "0"},
        {"is_sparse", "bit", "0"},
        {"is_column_set", "bit", "0"}}},
      {"sys", "database_role_members", Scope::Database, {{"role_principal_id", "int"}, {"member_principal_id", "int"}}},
      {"sys", "schemas", Scope::Database,
       {{"name", "nvarchar(128)"}, {"schema_id", "int"}, {"principal_id", "int"}}},
      {"sys", "types", Scope::Database,
       {{"name", "nvarchar(128)"},
        {"system_type_id", "tinyint"},
        {"user_type_id", "int"},
        {"schema_id", "int", "4"},
        {"principal_id", "int"},
        {"max_length", "smallint"},
        {"precision", "tinyint"},
        {"scale", "tinyint"},
        {"collation_name", "nvarchar(128)"},
        {"is_nullable", "bit", "1"},
        {"is_user_defined", "bit", "0"},
        {"is_assembly_type", "bit", "0"},
        {"default_object_id", "int", "0"},
        {"rule_object_id", "int", "0"},
        {"is_table_type", "bit", "0"}}},
      {"sys", "indexes", Scope::Database,
       {{"object_id", "int"},
        {"name", "nvarchar(128)"},
        {"index_id", "int"},
        {"type", "tinyint"},
        {"type_desc", "nvarchar(60)"},
        {"is_unique", "bit"},
        {"data_space_id", "int", "1"},
        {"ignore_dup_key", "bit", "0"},
        {"is_primary_key", "bit", "0"},
        {"is_unique_constraint", "bit", "0"},
        {"fill_factor", "tinyint", "0"},
        {"is_padded", "bit", "0"},
        {"is_disabled", "bit", "0"},
        {"is_hypothetical", "bit", "0"},
        {"allow_row_locks", "bit", "1"},
        {"allow_page_locks", "bit", "1"},
        {"has_filter", "bit", "0"},
        {"filter_definition", "nvarchar(-1)"}}},
      {"sys", "partitions", Scope::Database,
       {{"partition_id", "bigint"},
        {"object_id", "int"},
        {"index_id", "int"},
        {"partition_number", "int", "1"},
        {"hobt_id", "bigint"},
        {"rows", "bigint"},
        {"filestream_filegroup_id", "smallint", "0"},
        {"data_compression", "tinyint", "0"},
        {"data_compression_desc", "nvarchar(60)", "NONE"}}},
      {"sys", "database_files", Scope::Database, FileColumns()},
      {"sys", "filegroups", Scope::Database,
       {{"name", "nvarchar(128)"},
        {"data_space_id", "int"},
        {"type", "char(2)", "FG"},
        {"type_desc", "nvarchar(60)", "ROWS_FILEGROUP"},
        {"is_default", "bit"},
        {"filegroup_guid", "uniqueidentifier"},
        {"log_filegroup_id", "int"},
        {"is_read_only", "bit", "0"}}},
      {"INFORMATION_SCHEMA", "TABLES", Scope::Database,
       {{"TABLE_CATALOG", "nvarchar(128)"},
        {"TABLE_SCHEMA", "nvarchar(128)", "dbo"},
        {"TABLE_NAME", "nvarchar(128)"},
        {"TABLE_TYPE", "varchar(10)"}}},
      {"INFORMATION_SCHEMA", "COLUMNS", Scope::Database,
       {{"TABLE_CATALOG", "nvarchar(128)"},
        {"TABLE_SCHEMA", "nvarchar(128)", "dbo"},
        {"TABLE_NAME", "nvarchar(128)"},
        {"COLUMN_NAME", "nvarchar(128)"},
        {"ORDINAL_POSITION", "int"},
        {"COLUMN_DEFAULT", "nvarchar(4000)"},
        {"IS_NULLABLE", "varchar(3)"},
        {"DATA_TYPE", "nvarchar(128)"},
        {"CHARACTER_MAXIMUM_LENGTH", "int"},
        {"CHARACTER_OCTET_LENGTH", "int"},
        {"NUMERIC_PRECISION", "tinyint"},
        {"NUMERIC_PRECISION_RADIX", "smallint"},
        {"NUMERIC_SCALE", "int"},
        {"DATETIME_PRECISION", "smallint"},
        {"CHARACTER_SET_CATALOG", "nvarchar(128)"},
        {"CHARACTER_SET_SCHEMA", "nvarchar(128)"},
        {"CHARACTER_SET_NAME", "nvarchar(128)"},
        {"COLLATION_CATALOG", "nvarchar(128)"},
        {"COLLATION_SCHEMA", "nvarchar(128)"},
        {"COLLATION_NAME", "nvarchar(128)"},
        {"DOMAIN_CATALOG", "nvarchar(128)"},
        {"DOMAIN_SCHEMA", "nvarchar(128)"},
        {"DOMAIN_NAME", "nvarchar(128)"}}},
      {"", "sysobjects", Scope::Database,
       {{"name", "nvarchar(128)"},   {"id", "int"},
        {"xtype", "char(2)"},        {"uid", "smallint", "1"},
        {"info", "smallint", "0"},   {"status", "int", "0"},
        {"base_schema_ver", "int", "0"}, {"replinfo", "int", "0"},
        {"parent_obj", "int", "0"},  {"crdate", "datetime"},
        {"ftcatid", "smallint", "0"}, {"schema_ver", "int", "0"},
        {"stats_schema_ver", "int", "0"}, {"type", "char(2)"},
        {"userstat", "smallint"},    {"sysstat", "smallint"},
        {"indexdel", "smallint", "0"}, {"refdate", "datetime"},
        {"version", "int", "0"},     {"deltrig", "int", "0"},
        {"instrig", "int", "0"},     {"updtrig", "int", "0"},
        {"seltrig", "int", "0"},     {"category", "int", "0"},
        {"cache", "smallint", "0"}}},
      {"", "syscolumns", Scope::Database,
       {{"name", "nvarchar(128)"},  {"id", "int"},
        {"xtype", "tinyint"},       {"typestat", "tinyint", "0"},
        {"xusertype", "smallint"},  {"length", "smallint"},
        {"xprec", "tinyint"},       {"xscale", "tinyint"},
        {"colid", "smallint"},      {"xoffset", "smallint", "0"},
        {"bitpos", "tinyint", "0"}, {"reserved", "tinyint", "0"},
        {"colstat", "smallint", "0"}, {"cdefault", "int", "0"},
        {"domain", "int", "0"},     {"number", "smallint", "0"},
        {"colorder", "smallint"},   {"autoval", "varbinary(8000)"},
        {"offset", "smallint", "0"}, {"collationid", "int"},
        {"language", "int", "0"},   {"status", "tinyint"},
        {"type", "tinyint"},        {"usertype", "smallint"},
        {"printfmt", "varchar(255)"}, {"prec", "smallint"},
        {"scale", "int"},           {"iscomputed", "int", "0"},
        {"isoutparam", "int", "0"}, {"isnullable", "int"},
        {"collation", "nvarchar(128)"}, {"tdscollation", "binary(5)"}}},
      {"", "sysindexes", Scope::Database,
       {{"id", "int"},             {"status", "int", "0"},
        {"first", "binary(6)"},    {"indid", "smallint"},
        {"root", "binary(6)"},     {"minlen", "smallint", "0"},
        {"keycnt", "smallint"},    {"groupid", "smallint", "1"},
        {"dpages", "int"},         {"reserved", "int"},
        {"used", "int"},           {"rowcnt", "bigint"},
        {"rowmodctr", "int", "0"}, {"reserved3", "tinyint", "0"},
        {"reserved4", "tinyint", "0"}, {"xmaxlen", "smallint", "0"},
        {"maxirow", "smallint", "0"}, {"OrigFillFactor", "tinyint", "0"},
        {"StatVersion", "tinyint", "0"}, {"reserved2", "int", "0"},
        {"FirstIAM", "binary(6)"}, {"impid", "smallint", "0"},
        {"lockflags", "smallint", "0"}, {"pgmodctr", "int", "0"},
        {"keys", "varbinary(1088)"}, {"name", "nvarchar(128)"},
        {"statblob", "varbinary(-1)"}, {"maxlen", "int", "8000"},
        {"rows", "int"}}},
      {"", "systypes", Scope::Database,
       {{"name", "nvarchar(128)"},     {"xtype", "tinyint"},
        {"status", "tinyint", "0"},    {"xusertype", "smallint"},
        {"length", "smallint"},        {"xprec", "tinyint"},
        {"xscale", "tinyint"},         {"tdefault", "int", "0"},
        {"domain", "int", "0"},        {"uid", "smallint", "4"},
        {"reserved", "smallint", "0"}, {"collationid", "int"},
        {"usertype", "smallint"},      {"variable", "bit"},
        {"allownulls", "bit", "1"},    {"type", "tinyint"},
        {"printfmt", "varchar(255)"},  {"prec", "smallint"},
        {"scale", "tinyint"},          {"collation", "nvarchar(128)"}}},
  };
  return views;
}

// Scans the list in order and returns the first entry whose name matches case-insensitively. A
// view with a schema needs that schema written out, so "objects" alone finds nothing while
// "sys.Objects" finds sys.objects; a compatibility view matches with no schema, sys or dbo, so
// "sysobjects" and "dbo.sysobjects" both find it.
const ViewSpec* FindView(const ObjectName& name) {
  for (const ViewSpec& v : Views()) {
    if (!Same(v.name, name.name)) continue;
    const bool compatibility = v.schema[0] == '\0';
    if (compatibility ? (name.schema.empty() || Same(name.schema, "sys") || Same(name.schema, "dbo"))
                      : Same(name.schema, v.schema))
      return &v;
  }
  return nullptr;
}

Value FallbackValue(const ColumnSpec& c) {
  const std::string text = c.fallback;
  if (text == "NULL") return Value::Null();
  // An empty fallback fails the first test and stays empty text, which is how wait_resource and
  // waitresource default to ''; std::stoll reads a numeric one such as "2093056".
  const bool number = !text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-');
  return number ? Value::Int(std::stoll(text)) : Value::Text(text);
}

// ---- what the views are made of

// A type as the catalogs describe it.
struct TypeFacts {
  const char* name;
  // The type number that sys.types, sys.columns and the compatibility views report for the type.
  int system_type_id;
  int max_length;  // bytes; -1 for (max) and xml
  int precision;
  int scale;
  // Whether the type takes a collation: collatable types show kServerCollation in sys.types and
  // systypes.
  bool collatable;
};

// Order matters twice: sys.types lists the types in this order, and FactsOf falls back to the
// first entry, image, for any name it does not find.
const std::vector<TypeFacts>& SystemTypes() {
  static const std::vector<TypeFacts> types = {
      {"image", 34, 16, 0, 0, false},        {"text", 35, 16, 0, 0, true},
      {"uniqueidentifier", 36, 16, 0, 0, false}, {"tinyint", 48, 1, 3, 0, false},
      {"smallint", 52, 2, 5, 0, false},      {"int", 56, 4, 10, 0, false},
      {"smalldatetime", 58, 4, 16, 0, false}, {"real", 59, 4, 24, 0, false},
      {"money", 60, 8, 19, 4, false},        {"datetime", 61, 8, 23, 3, false},
      {"float", 62, 8, 53, 0, false},        {"sql_variant", 98, 8016, 0, 0, false},
      {"ntext", 99, 16, 0, 0, true},         {"bit", 104, 1, 1, 0, false},
      {"decimal", 106, 17, 38, 38, false},   {"numeric", 108, 17, 38, 38, false},
      {"smallmoney", 122, 4, 10, 4, false},  {"bigint", 127, 8, 19, 0, false},
      {"varbinary", 165, 8000, 0, 0, false}, {"varchar", 167, 8000, 0, 0, true},
      {"binary", 173, 8000, 0, 0, false},    {"char", 175, 8000, 0, 0, true},
      {"timestamp", 189, 8, 0, 0, false},    {"nvarchar", 231, 8000, 0, 0, true},
      {"nchar", 239, 8000, 0, 0, true},      {"xml", 241, -1, 0, 0, false},
      {"date", 40, 3, 10, 0, false},         {"time", 41, 5, 16, 7, false},
      {"datetime2", 42, 8, 27, 7, false},    {"datetimeoffset", 43, 10, 34, 7, false},
  };
  return types;
}

// The collation shown for the types themselves; columns show their own through
// CollationDisplayName.
constexpr const char* kServerCollation = "SQL_Latin1_General_CP1_CI_AS";

// Linear, case-insensitive lookup. A name not in the list yields image's facts (34, 16 bytes)
// rather than an error.
const TypeFacts& FactsOf(const char* name) {
  for (const TypeFacts& t : SystemTypes())
    if (Same(t.name, name)) return t;
  return SystemTypes().front();
}

// A row of systypes: the type with its old type code, its user type number and whether
// its values vary in length.
Row SystypesRow(const TypeFacts& t, bool sysname) {
  const std::string name = t.name;
  // text and ntext are collatable but not counted as character here, so their prec comes from
  // their precision, 0, instead of their length.
  const bool character = t.collatable && name != "text" && name != "ntext";
  const bool unicode = name == "nchar" || name == "nvarchar" || sysname;
  int old_type = t.system_type_id;
  // The old type codes: each name meets at most one of these tests, so their order does not
  // matter; sysname takes nvarchar's code 39.
  if (name == "varchar" || name == "nvarchar" || name == "sql_variant" || sysname) old_type = 39;
  if (name == "char" || name == "nchar") old_type = 47;
  if (name == "varbinary") old_type = 37;
  if (name == "binary" || name == "timestamp") old_type = 45;
  if (name == "decimal") old_type = 55;
  if (name == "numeric") old_type = 63;
  int usertype = 0;
  // The usertype of the last ODBC type entry with exactly this name, or 0 when none matches.
  for (const OdbcTypeInfo& info : OdbcTypeInfos(true))
    if (name == info.type_name) usertype = info.usertype;
  Row r;
  r["name"] = T(name);
  r["xtype"] = I(t.system_type_id);
  // sysname keeps nvarchar's xtype 231 but its own xusertype 256; every other type's xusertype
  // equals its xtype.
  r["xusertype"] = I(sysname ? 256 : t.system_type_id);
  r["length"] = I(t.max_length);
  r["xprec"] = I(t.precision);
  r["xscale"] = I(t.scale);
  r["collationid"] = t.collatable ? I(872468488) : Value::Null();
  r["usertype"] = I(usertype);
  r["variable"] = B(name == "varchar" || name == "nvarchar" || name == "varbinary" || sysname);
  r["allownulls"] = B(!sysname);
  r["type"] = I(old_type);
  // Character types give their length in characters: nvarchar's 8000 bytes become 4000 and
  // sysname's 256 become 128, while varchar stays 8000; other types give their precision, int 10.
  r["prec"] = I(character ? (unicode ? t.max_length / 2 : t.max_length) : t.precision);
  // Only the four exact-numeric types with a precision above 0 get a scale (money 4, decimal 38);
  // every other row leaves scale NULL.
  r["scale"] = t.precision > 0 && (name == "decimal" || name == "numeric" || name == "money" || name == "smallmoney")
                   ? I(t.scale)
                   : Value::Null();
  if (t.collatable) r["collation"] = T(kServerCollation);
  return r;
}

// The old catalog's tables as sysobjects lists them (the database's own in each, the
// server's in master), with the ids the old catalog gave them.
struct SystemTable {
  const char* name;
  int id;
  // Listed only in sysobjects of dbid 1; other databases show just the six entries without this
  // flag.
  bool master_only;
};

// Fixed ids from 1 to 35; tables read from a database get rowid * 1000 + 7, 1007 and up, so the
// two sets of ids never meet.
const std::vector<SystemTable>& SystemTables() {
  static const std::vector<SystemTable> tables = {
      {"sysobjects", 1, false},     {"sysindexes", 2, false},    {"syscolumns", 3, false},
      {"systypes", 4, false},       {"sysfiles", 8, false},      {"sysfilegroups", 9, false},
      {"sysdatabases", 30, true},   {"sysaltfiles", 31, true},   {"syslogins", 32, true},
      {"sysprocesses", 33, true},   {"sysconfigures", 34, true}, {"syscurconfigs", 35, true},
  };
  return tables;
}

// The catalog's name of a column's type; sql_variant for a column whose type SQLite keeps
// (a view's computed column).
const char* TypeNameOf(const std::optional<TypeName>& t) {
  // Numeric columns are reported as decimal, so every view shows them with decimal's
  // system_type_id, 106.
  if (!t) return "sql_variant";
  return t->type == SqlType::Numeric ? "decimal" : TypeDisplayName(t->type);
}

bool IsUnicode(SqlType t) { return t == SqlType::NChar || t == SqlType::NVarChar; }

bool HasFraction(const std::optional<TypeName>& t) {
  // The three types whose size and digits depend on their fractional-seconds scale; other types
  // take their figures from SystemTypes as they stand.
  return t && (t->type == SqlType::Time || t->type == SqlType::DateTime2 || t->type == SqlType::DateTimeOffset);
}

// Bytes a value of the column takes at most, as sys.columns.max_length gives it.
int MaxLength(const std::optional<TypeName>& t) {
  // No declared type counts as sql_variant's 8016 bytes; (max) types give -1.
  if (!t) return 8016;
  if (t->size == kMaxSize) return -1;
  if (t->type == SqlType::Numeric) {
    const int p = t->precision == 0 ? 18 : t->precision;
    // Storage by precision, an unset precision counting as 18: numeric(5) takes 5 bytes,
    // numeric(18) 9, numeric(25) 13, numeric(38) 17.
    return p <= 9 ? 5 : p <= 19 ? 9 : p <= 28 ? 13 : 17;
  }
  if (IsTextType(t->type) || t->type == SqlType::Binary || t->type == SqlType::VarBinary) {
    // An unset size counts as 1; Unicode types take two bytes a character, so nvarchar(50) gives
    // 100 and char with no size gives 1.
    const int size = t->size == 0 ? 1 : t->size;
    return IsUnicode(t->type) ? size * 2 : size;
  }
  // time, datetime2 and datetimeoffset take one byte fewer for 3-4 fraction digits, two for 0-2
  if (HasFraction(t)) return FactsOf(TypeNameOf(t)).max_length - (t->scale <= 2 ? 2 : t->scale <= 4 ? 1 : 0);
  // Every other type uses its fixed size from SystemTypes, int 4 and datetime 8 for instance.
  return FactsOf(TypeNameOf(t)).max_length;
}

int PrecisionOf(const std::optional<TypeName>& t) {
  // A numeric with no precision reports 18, as MaxLength counts it.
  if (t && t->type == SqlType::Numeric) return t->precision == 0 ? 18 : t->precision;
  // the digits of the text form: the point and the fraction's digits beyond the whole seconds
  if (HasFraction(t)) return FactsOf(TypeNameOf(t)).precision - 8 + (t->scale > 0 ? t->scale + 1 : 0);
  // Untyped columns report 0.
  return t ? FactsOf(TypeNameOf(t)).precision : 0;
}

int ScaleOf(const std::optional<TypeName>& t) {
  // Numeric and the fractional-seconds types report their declared scale; the rest report their
  // fixed scale, money 4, datetime 3, and untyped columns 0.
  if (t && (t->type == SqlType::Numeric || HasFraction(t))) return t->scale;
  return t ? FactsOf(TypeNameOf(t)).scale : 0;
}

struct ColumnFacts {
  std::string name;
  int column_id = 0;
  // Empty when there was no declared type or it did not parse; the catalogs then show the column
  // as sql_variant.
  std::optional<TypeName> type;
  bool nullable = true;
  bool identity = false;
  Value default_text;  // the DEFAULT's text, or NULL
};

struct IndexFacts {
  std::string name;  // empty for a heap
  // 0 for the heap, 1 for a clustered index, 2 and up for the others; sys.indexes derives its type
  // and type_desc from this alone.
  int index_id = 0;
  bool unique = false;
  bool primary = false;
  bool unique_constraint = false;
  int64_t constraint_id = 0;  // the PRIMARY KEY's or UNIQUE constraint's object id
  // Column names as the key declares them; sys.index_columns matches them to column ids
  // case-insensitively.
  std::vector<std::string> columns;
  std::vector<bool> descending;  // beside columns
};

struct ObjectFacts {
  std::string name;
  int64_t id = 0;
  std::string type;  // U, V, P, X
  Value definition;  // a procedure's CREATE PROCEDURE text
  std::vector<ColumnFacts> columns;
  std::vector<IndexFacts> indexes;  // tables: the heap or clustered index first
  // Counted with count(*) only for sys.partitions and sysindexes; 0 otherwise.
  int64_t rows = 0;
  // The filegroup of the file whose schema holds the table; 1 when no file matches.
  int data_space_id = 1;
};

// The type_desc for an object type code; any code not listed reads SYSTEM_TABLE.
const char* TypeDesc(const std::string& type) {
  if (type == "U") return "USER_TABLE";
  if (type == "V") return "VIEW";
  if (type == "P") return "SQL_STORED_PROCEDURE";
  if (type == "X") return "EXTENDED_STORED_PROCEDURE";
  if (type == "PK") return "PRIMARY_KEY_CONSTRAINT";
  if (type == "UQ") return "UNIQUE_CONSTRAINT";
  return "SYSTEM_TABLE";
}

// Tables of the stand-in's own that no catalog shows: SQLite's, the file and login tables
// behind the compatibility views, the procedures' texts.
bool IsInternalTable(const std::string& name) {
  static const char* const kInternal[] = {"sysfiles", "sysfilegroups", "sysdatabases", "sysaltfiles", "syslogins",
                                          "sysconfigures", "syscurconfigs", "server_logins", "arkwell_procedures"};
  const std::string lower = Lower(name);
  // A prefix test on the lowered name: "sqlite_sequence" and "SQLITE_stat1" are both hidden, while
  // the other names must match in full, in any case.
  if (lower.rfind("sqlite_", 0) == 0) return true;
  return std::any_of(std::begin(kInternal), std::end(kInternal), [&](const char* n) { return lower == n; });
}

// A temp table's name in tempdb: padded with underscores and ended by its id, as SQL
// Server keeps it so that each session's #t is a name of its own.
std::string TempdbName(const std::string& name, int64_t id) {
  // Global temp tables keep their name unchanged.
  if (name.rfind("##", 0) == 0) return name;
  std::string out = name;
  // #t with id 4007 is padded with 114 underscores to 116 characters, then gets 4007 as twelve hex
  // digits, 000000000FA7, for 128 in all; a name of 116 characters or more gets no padding.
  if (out.size() < 116) out.append(116 - out.size(), '_');
  char suffix[16];
  // Only the id's low 48 bits are used, exactly what twelve hex digits hold.
  std::snprintf(suffix, sizeof suffix, "%012llX", static_cast<unsigned long long>(id & 0xFFFFFFFFFFFFLL));
  return out + suffix;
}

// std::atoi reads the leading number of the version: "9.0" gives 90, "8.0" or anything unparsable
// (0) gives 80, and 10 or more gives 100.
int CompatibilityLevel(const std::string& version) {
  const int major = std::atoi(version.c_str());
  return major <= 8 ? 80 : major == 9 ? 90 : 100;
}

// The first flag that matches wins, offline before emergency before suspect: a status with both
// kDbLoading and kDbSuspect reads 4.
int StateOf(int status) {
  if (status & kDbOffline) return 6;
  if (status & kDbEmergency) return 5;
  if (status & kDbSuspect) return 4;
  if (status & kDbLoading) return 1;
  if (status & kDbRecovering) return 2;
  return 0;
}

const char* StateDesc(int state) {
  static const char* const kStates[] = {"ONLINE", "RESTORING", "RECOVERING", "RECOVERY_PENDING",
                                        "SUSPECT", "EMERGENCY", "OFFLINE"};
  // state indexes the array directly; StateOf yields only 0, 1, 2, 4, 5 and 6, all within its
  // seven entries.
  return kStates[state];
}

Row FileRow(const DatabaseFile& f) {
  // A file with groupid 0 is the log: type 1, LOG. Data files are type 0, ROWS, with their
  // filegroup as data_space_id.
  const bool log = f.groupid == 0;
  Row r;
  r["file_id"] = I(f.fileid);
  r["type"] = I(log ? 1 : 0);
  r["type_desc"] = T(log ? "LOG" : "ROWS");
  r["data_space_id"] = I(f.groupid);
  r["name"] = T(f.name);
  r["physical_name"] = T(f.filename);
  r["size"] = I(f.size);
  r["max_size"] = I(f.maxsize);
  r["growth"] = I(f.growth);
  // The flag's bit alone decides: any status with kFileStatusPercentGrowth set gives 1.
  r["is_percent_growth"] = B(f.status & kFileStatusPercentGrowth);
  return r;
}

}  // namespace

// ---- building a view

std::optional<std::string> SessionImpl::CatalogViewSql(const ObjectName& name) {
  // A name that is no catalog view returns nullopt and is left to the caller.
  const ViewSpec* view = FindView(name);
  if (!view) return std::nullopt;
  // The database is resolved even for server views, though only database views put its dbid into
  // the table's name.
  DatabaseEntry db = name.database.empty() ? *catalog_.FindDatabase(database_id_) : RequireDatabase(name.database);
  const std::string key = std::string(view->schema[0] ? view->schema : "sys") + "." + view->name;
  // Server views are keyed 0, so "$catalog sys.databases 0" serves every database; sysobjects in
  // dbid 5 becomes "$catalog sys.sysobjects 5".
  const std::string table = "$catalog " + key + " " + std::to_string(view->scope == Scope::Server ? 0 : db.dbid);
  const std::string table_sql = "temp." + QuoteIdent(table);
  auto built = catalog_views_built_.find(table);
  // Already built during this statement: a view read twice, as in a self-join, is the same table
  // with the same rows, while the next statement's serial makes it rebuild.
  if (built != catalog_views_built_.end() && built->second == statement_serial_) return table_sql;

  // Checked before any row is built, so a login outside sysadmin gets error 297 rather than an
  // empty table; dm_os_sys_info is checked in CatalogViewRows.
  if (Same(key, "sys.dm_exec_connections") && !IsSysadmin()) throw SqlError{297, 16, kNoPermissionForAction};
  // The key is lowered for CatalogViewRows: "INFORMATION_SCHEMA.TABLES" arrives there as
  // "information_schema.tables".
  std::vector<std::vector<Value>> rows = CatalogViewRows(Lower(key), db);
  std::string ddl;
  // Each column's T-SQL type text is parsed and written back as SQL for the CREATE TABLE; text
  // types add COLLATE kCollationName.
  for (const ColumnSpec& c : view->columns) {
    TypeName type;
    ParseTypeName(c.type, &type);
    ddl += (ddl.empty() ? "" : ", ") + QuoteIdent(c.name) + " " + type.ToSql() +
           (IsTextType(type.type) ? std::string(" COLLATE ") + kCollationName : std::string());
  }
  std::string insert = "INSERT INTO " + table_sql + " VALUES (";
  // Numbered placeholders, one per spec column: three columns give VALUES (?1, ?2, ?3), matching
  // the value lists CatalogViewRows returns in the same order.
  for (size_t i = 0; i < view->columns.size(); ++i) insert += (i ? ", ?" : "?") + std::to_string(i + 1);
  insert += ")";
  // Filling the view is no change of the caller's: @@IDENTITY stays as it was.
  const sqlite3_int64 last_rowid = sqlite3_last_insert_rowid(db_->handle());
  // The DROP, CREATE and INSERTs run inside a savepoint, so a failure part way undoes all of them
  // without ending a transaction the session has open.
  db_->Exec("SAVEPOINT arkwell_catalog_view");
  try {
    db_->Exec("DROP TABLE IF EXISTS " + table_sql);
    db_->Exec("CREATE TABLE " + table_sql + " (" + ddl + ")");
    for (const auto& row : rows) db_->Query(insert, row);
    // On success the savepoint is released and the rebuilt table stays in the temp schema for the
    // statement to read.
    db_->Exec("RELEASE arkwell_catalog_view");
  } catch (...) {
    // Roll back, then release: ROLLBACK TO leaves the savepoint open, so RELEASE is still needed
    // to take it off the stack.
    db_->Exec("ROLLBACK TO arkwell_catalog_view");
    db_->Exec("RELEASE arkwell_catalog_view");
    // The rowid is restored before rethrowing too, so a failed build leaves @@IDENTITY as it was
    // as well.
    sqlite3_set_last_insert_rowid(db_->handle(), last_rowid);
    throw;
  }
  sqlite3_set_last_insert_rowid(db_->handle(), last_rowid);
  // Recorded only after the table is filled, so a failed build is attempted again by the next
  // read.
  catalog_views_built_[table] = statement_serial_;
  return table_sql;
}

// Fills one Row per row of the view, branching on its lowered key, then lays each Row out in the
// spec's column order. The views over a database's objects share the last branch, which gathers
// that database's tables, views and procedures once and shapes them for the view asked for.
std::vector<std::vector<Value>> SessionImpl::CatalogViewRows(const std::string& view, const DatabaseEntry& db) {
  std::vector<Row> rows;
  // Sysadmin stands for VIEW SERVER STATE here: it gates other sessions, all logins and
  // dm_os_sys_info.
  const bool sees_server_state = IsSysadmin();
  // This session's SET options; other sessions show the defaults.
  auto SessionOptionValues = [&](Row& r) {
    r["text_size"] = I(text_size_);
    r["language"] = T(language_);
    r["date_format"] = T(date_settings_.order);
    r["date_first"] = I(date_settings_.first_day);
    r["lock_timeout"] = I(lock_timeout_);
    r["quoted_identifier"] = B(OptionOn(kOptQuotedIdentifier));
    r["arithabort"] = B(OptionOn(kOptArithAbort));
    r["ansi_null_dflt_on"] = B(OptionOn(kOptAnsiNullDfltOn));
    r["ansi_warnings"] = B(OptionOn(kOptAnsiWarnings));
    r["ansi_padding"] = B(OptionOn(kOptAnsiPadding));
    r["ansi_nulls"] = B(OptionOn(kOptAnsiNulls));
    r["concat_null_yields_null"] = B(OptionOn(kOptConcatNullYieldsNull));
  };
  const std::string version = catalog_.settings().product_version;

  if (view == "sys.databases") {
    for (const DatabaseEntry& d : catalog_.Databases()) {
      Row r;
      const int state = StateOf(d.status);
      // Single user shows 1; anything else shows 0, MULTI_USER.
      const int access = d.status & kDbSingleUser ? 1 : 0;
      // Simple recovery wins over bulk-logged if both flags are set; neither gives 1, FULL.
      const int model = d.status & kDbSimpleRecovery ? 3 : d.status & kDbBulkLogged ? 2 : 1;
      r["name"] = T(d.name);
      r["database_id"] = I(d.dbid);
      // Every database shows the one-byte sid 0x01, the sid dbo shows in sys.database_principals.
      r["owner_sid"] = Value::Binary(std::string(1, '\x01'));
      r["create_date"] = T(d.crdate);
      r["compatibility_level"] = I(CompatibilityLevel(version));
      r["user_access"] = I(access);
      r["user_access_desc"] = T(access ? "SINGLE_USER" : "MULTI_USER");
      r["is_read_only"] = B(d.status & kDbReadOnly);
      r["state"] = I(state);
      r["state_desc"] = T(StateDesc(state));
      r["is_in_standby"] = B(d.status & kDbStandby);
      r["recovery_model"] = I(model);
      r["recovery_model_desc"] = T(model == 3 ? "SIMPLE" : model == 2 ? "BULK_LOGGED" : "FULL");
      // Only dbid 4 shows the broker on and trustworthy; dbid 1 sets the broker off explicitly,
      // the same value its fallback gives.
      if (d.dbid == 4 || d.dbid == 1) r["is_broker_enabled"] = B(d.dbid == 4);
      if (d.dbid == 4) r["is_trustworthy_on"] = B(true);
      if (d.dbid == 2) r["snapshot_isolation_state"] = I(0);
      rows.push_back(std::move(r));
    }
  } else if (view == "sys.master_files") {
    catalog_.GrowFiles();
    for (const DatabaseEntry& d : catalog_.Databases()) {
      for (const DatabaseFile& f : d.files) {
        Row r = FileRow(f);
        r["database_id"] = I(d.dbid);
        rows.push_back(std::move(r));
      }
    }
  } else if (view == "sys.server_principals" || view == "sys.sql_logins" || view == "sys.server_role_members") {
    // Logins live in dbid 1's syslogins, so that database is attached first and read through the
    // schema name in attached_[1].
    Attach(*catalog_.FindDatabase(1));
    auto logins = db_->Query("SELECT name, sid, createdate, dbname, sysadmin FROM " + attached_[1] + ".syslogins ORDER BY name");
    for (const auto& login : logins) {
      // Without server state only the reader's own login and sa pass, compared case-insensitively.
      if (!sees_server_state && !Same(login[0].s, login_.name) && !Same(login[0].s, "sa")) continue;
      if (view == "sys.server_role_members") {
        // Each login with the sysadmin flag becomes a member of principal 3, the id the role list
        // below gives sysadmin; no other role has members.
        if (login[4].i) rows.push_back(Row{{"role_principal_id", I(3)}, {"member_principal_id", *CallMetadataFunction("SUSER_ID", {login[0]})}});
        continue;
      }
      Row r;
      r["name"] = login[0];
      r["principal_id"] = *CallMetadataFunction("SUSER_ID", {login[0]});
      r["sid"] = login[1];
      r["type"] = T("S");
      r["type_desc"] = T("SQL_LOGIN");
      r["create_date"] = login[2];
      r["modify_date"] = login[2];
      r["default_database_name"] = login[3];
      r["default_language_name"] = T("us_english");
      rows.push_back(std::move(r));
    }
    // Server roles follow the logins with principal ids 2 to 10 in this order, public 2 and
    // bulkadmin 10, each with a one-byte sid equal to its id and dated as dbid 1.
    static const char* const kRoles[] = {"public", "sysadmin", "securityadmin", "serveradmin", "setupadmin",
                                         "processadmin", "diskadmin", "dbcreator", "bulkadmin"};
    const std::string created = catalog_.FindDatabase(1)->crdate;
    // The roles are rows of sys.server_principals alone; the bound 9 is the list's length.
    for (int i = 0; view == "sys.server_principals" && i < 9; ++i) {
      Row r;
      r["name"] = T(kRoles[i]);
      r["principal_id"] = I(i + 2);
      r["sid"] = Value::Binary(std::string(1, static_cast<char>(i + 2)));
      r["type"] = T("R");
      r["type_desc"] = T("SERVER_ROLE");
      r["create_date"] = T(created);
      r["modify_date"] = T(created);
      rows.push_back(std::move(r));
    }
  } else if (view == "sys.dm_exec_sessions" || view == "sys.dm_exec_connections" || view == "sys.dm_exec_requests" ||
             view == "sys.sysprocesses") {
    // One row per session in the server's activity list, filtered and shaped per view; the same
    // session can yield a row in one view and none in another.
    for (const SessionActivity& a : catalog_.sessions().List()) {
      const bool own = a.spid == spid_;
      // Other sessions appear only with server state.
      if (!own && !sees_server_state) continue;
      // This session runs the statement that reads the view: its own row shows it so.
      const bool running = own || a.running;
      // A session counts as waiting only while it is running with command WAITFOR.
      const bool waiting = running && a.command == "WAITFOR";
      // Looked up once per session and reused for security_id, original_security_id and the padded
      // sysprocesses sid.
      const Value sid = *CallMetadataFunction("SUSER_SID", {T(a.login)});
      Row r;
      if (view == "sys.dm_exec_sessions") {
        r["session_id"] = I(a.spid);
        r["login_time"] = T(a.login_time);
        r["host_name"] = T(a.host);
        r["program_name"] = T(a.program);
        r["host_process_id"] = I(a.host_process_id);
        // Sessions without a client address show NULL here and have no row in dm_exec_connections.
        r["client_interface_name"] = a.client_address.empty() ? Value::Null() : T("ODBC");
        r["security_id"] = sid;
        r["login_name"] = T(a.login);
        r["nt_domain"] = T("");
        r["nt_user_name"] = T("");
        // The reader's own session always shows running; others show running only while their
        // activity entry says so.
        r["status"] = T(running ? "running" : "sleeping");
        r["last_request_start_time"] = T(a.request_start);
        r["last_request_end_time"] = T(a.last_request_end);
        r["is_user_process"] = B(a.user_process);
        r["original_security_id"] = sid;
        r["original_login_name"] = T(a.login);
        r["last_successful_logon"] = T(a.login_time);
        r["unsuccessful_logons"] = I(0);
        r["row_count"] = I(a.row_count);
        r["prev_error"] = I(a.prev_error);
        // The reader's own isolation level is read live; other sessions show what their activity
        // entry records.
        r["transaction_isolation_level"] = I(own ? IsolationLevelNumber() : a.isolation_level);
        if (own) SessionOptionValues(r);
      } else if (view == "sys.dm_exec_connections") {
        if (a.client_address.empty()) continue;  // a job step's session has no connection of its own
        r["session_id"] = I(a.spid);
        r["most_recent_session_id"] = I(a.spid);
        r["connect_time"] = T(a.login_time);
        r["net_transport"] = T("TCP");
        r["last_read"] = T(a.request_start);
        r["last_write"] = T(a.last_request_end);
        r["client_net_address"] = T(a.client_address);
        r["encrypt_option"] = T(a.encrypted ? "TRUE" : "FALSE");
        r["client_tcp_port"] = I(a.client_port);
        r["local_net_address"] = T(a.local_address);
        r["local_tcp_port"] = I(a.local_port);
        r["connection_id"] = T(a.connection_id);
      } else if (view == "sys.dm_exec_requests") {
        // Only running sessions have a request; the reader's own always does.
        if (!running) continue;
        r["session_id"] = I(a.spid);
        r["request_id"] = I(0);
        r["start_time"] = T(a.request_start);
        r["status"] = T(waiting ? "suspended" : "running");
        // The reader's own request shows SELECT, and its database and open transactions from its
        // live state instead of its activity entry.
        r["command"] = T(own ? "SELECT" : a.command);
        r["database_id"] = I(own ? database_id_ : a.dbid);
        // wait_type names WAITFOR only while waiting; other requests leave it NULL.
        r["wait_type"] = waiting ? T("WAITFOR") : Value::Null();
        r["open_transaction_count"] = I(own ? trancount_ : a.open_transactions);
        r["percent_complete"] = Value::Float(a.percent_complete);
        r["transaction_isolation_level"] = I(own ? IsolationLevelNumber() : a.isolation_level);
        // Requests of other sessions keep the option fallbacks.
        if (own) SessionOptionValues(r);
      } else {
        r["spid"] = I(a.spid);
        r["waittype"] = Value::Binary(std::string(2, '\0'));
        r["dbid"] = I(own ? database_id_ : a.dbid);
        r["login_time"] = T(a.login_time);
        r["last_batch"] = T(a.request_start);
        r["open_tran"] = I(own ? trancount_ : a.open_transactions);
        // Own row runnable; others suspended when waiting, runnable when running, otherwise
        // sleeping.
        r["status"] = T(own ? "runnable" : waiting ? "suspended" : running ? "runnable" : "sleeping");
        std::string sid_bytes = sid.s;
        // Zero-padded to the 86 bytes of binary(86): a one-byte sid becomes that byte and 85
        // zeros.
        sid_bytes.resize(86, '\0');
        r["sid"] = Value::Binary(sid_bytes);
        r["hostname"] = T(a.host);
        r["program_name"] = T(a.program);
        // A process id of 0 shows as an empty string rather than "0".
        r["hostprocess"] = T(a.host_process_id ? std::to_string(a.host_process_id) : "");
        r["cmd"] = T(own ? "SELECT" : running ? a.command : "AWAITING COMMAND");
        // Connected sessions show a fixed all-zero address and TCP/IP; sessions without a client
        // show empty strings.
        r["net_address"] = T(a.client_address.empty() ? "" : "000000000000");
        r["net_library"] = T(a.client_address.empty() ? "" : "TCP/IP");
        r["loginame"] = T(a.login);
        r["context_info"] = Value::Binary(std::string(128, '\0'));
        r["sql_handle"] = Value::Binary(std::string(20, '\0'));
      }
      rows.push_back(std::move(r));
    }
  } else if (view == "sys.dm_os_sys_info") {
    if (!sees_server_state) throw SqlError{297, 16, kNoPermissionForAction};
    // Both come from sysconf: physical memory is pages times page size, so 4194304 pages of 4096
    // bytes give 17179869184.
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    const int64_t memory = static_cast<int64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGE_SIZE);
    // scheduler_count equals the online CPUs and scheduler_total_count is one more.
    rows.push_back(Row{{"cpu_count", I(cpus)}, {"physical_memory_in_bytes", I(memory)},
                       {"virtual_memory_in_bytes", I(int64_t{8796093022208})}, {"scheduler_count", I(cpus)},
                       {"scheduler_total_count", I(cpus + 1)}, {"sqlserver_start_time", T(catalog_.sessions().started())}});
  } else if (view == "sys.database_role_members") {
    // One fixed membership: principal 1, dbo, in principal 16384, which sys.database_principals
    // below names db_owner.
    rows.push_back(Row{{"role_principal_id", I(16384)}, {"member_principal_id", I(1)}});
  } else if (view == "sys.configurations") {
    for (const ConfigOption& o : catalog_.ConfigOptions()) {
      // value and value_in_use are the configured and running values; description repeats the
      // name, and only "user connections" is not dynamic.
      rows.push_back(Row{{"configuration_id", I(o.number)}, {"name", T(o.name)}, {"value", I(o.config_value)},
                         {"minimum", I(o.minimum)}, {"maximum", I(o.maximum)}, {"value_in_use", I(o.run_value)},
                         {"description", T(o.name)}, {"is_dynamic", B(o.name != "user connections")},
                         {"is_advanced", B(o.advanced)}});
    }
  } else if (view == "sys.database_principals") {
    // The same fourteen principals in every database, dated with the database's crdate; ids from
    // 16384 up are the fixed roles.
    struct Principal {
      const char* name;
      int id;
      const char* type;
    } principals[] = {{"public", 0, "R"},          {"dbo", 1, "S"},
                      {"guest", 2, "S"},           {"INFORMATION_SCHEMA", 3, "S"},
                      {"sys", 4, "S"},             {"db_owner", 16384, "R"},
                      {"db_accessadmin", 16385, "R"}, {"db_securityadmin", 16386, "R"},
                      {"db_ddladmin", 16387, "R"}, {"db_backupoperator", 16389, "R"},
                      {"db_datareader", 16390, "R"}, {"db_datawriter", 16391, "R"},
                      {"db_denydatareader", 16392, "R"}, {"db_denydatawriter", 16393, "R"}};
    for (const Principal& p : principals) {
      const bool role = p.type[0] == 'R';
      Row r{{"name", T(p.name)}, {"principal_id", I(p.id)}, {"type", T(p.type)},
            {"type_desc", T(role ? "DATABASE_ROLE" : "SQL_USER")}, {"create_date", T(db.crdate)}, {"modify_date", T(db.crdate)},
            {"is_fixed_role", B(p.id >= 16384)}};
      // Roles are owned by dbo (1); users get a default schema instead, each its own name, so
      // dbo's is dbo.
      if (role) r["owning_principal_id"] = I(1);
      else r["default_schema_name"] = T(p.id == 1 ? "dbo" : p.name);
      // Only dbo has a sid, 0x01, matching owner_sid in sys.databases.
      if (p.id == 1) r["sid"] = Value::Binary(std::string(1, '\x01'));
      rows.push_back(std::move(r));
    }
  } else if (view == "sys.schemas") {
    // Thirteen schemas, each owned by the principal of the same id: every principal above except
    // public.
    struct Schema {
      const char* name;
      int id;
    } schemas[] = {{"dbo", 1},
                   {"guest", 2},
                   {"INFORMATION_SCHEMA", 3},
                   {"sys", 4},
                   {"db_owner", 16384},
                   {"db_accessadmin", 16385},
                   {"db_securityadmin", 16386},
                   {"db_ddladmin", 16387},
                   {"db_backupoperator", 16389},
                   {"db_datareader", 16390},
                   {"db_datawriter", 16391},
                   {"db_denydatareader", 16392},
                   {"db_denydatawriter", 16393}};
    for (const Schema& s : schemas) rows.push_back(Row{{"name", T(s.name)}, {"schema_id", I(s.id)}, {"principal_id", I(s.id)}});
  } else if (view == "sys.types") {
    // user_type_id equals system_type_id for built-in types; is_nullable and the flags come from
    // fallbacks.
    for (const TypeFacts& t : SystemTypes()) {
      Row r;
      r["name"] = T(t.name);
      r["system_type_id"] = I(t.system_type_id);
      r["user_type_id"] = I(t.system_type_id);
      r["max_length"] = I(t.max_length);
      r["precision"] = I(t.precision);
      r["scale"] = I(t.scale);
      if (t.collatable) r["collation_name"] = T(kServerCollation);
      rows.push_back(std::move(r));
    }
    // sysname is added last: nvarchar's system type 231, user type 256, 256 bytes and not
    // nullable.
    rows.push_back(Row{{"name", T("sysname")}, {"system_type_id", I(231)}, {"user_type_id", I(256)}, {"max_length", I(256)},
                       {"precision", I(0)}, {"scale", I(0)}, {"collation_name", T(kServerCollation)}, {"is_nullable", I(0)}});
  } else if (view == "sys.systypes") {
    // A copy of the list with sysname appended; the key is "sys.systypes" because systypes has no
    // schema, and only the sysname entry is built with the sysname flag.
    std::vector<TypeFacts> types = SystemTypes();
    types.push_back({"sysname", 231, 256, 0, 0, true});
    for (const TypeFacts& t : types) rows.push_back(SystypesRow(t, std::string(t.name) == "sysname"));
  } else if (view == "sys.database_files" || view == "sys.filegroups") {
    if (view == "sys.database_files") {
      catalog_.GrowFiles();
      // Read again after GrowFiles rather than taken from db, falling back to db if the lookup
      // finds nothing.
      const DatabaseEntry grown = catalog_.FindDatabase(db.dbid).value_or(db);
      for (const DatabaseFile& f : grown.files) rows.push_back(FileRow(f));
    } else {
      // Filegroups come from db as passed, without GrowFiles.
      for (const FileGroup& g : db.groups)
        rows.push_back(Row{{"name", T(g.name)}, {"data_space_id", I(g.groupid)}, {"is_default", B(g.is_default)}});
    }
  } else {
    // The views over the database's objects.
    std::vector<ObjectFacts> objects;
    // Only these two views show row counts, so only they pay for a count(*) on each table.
    const bool counts = view == "sys.partitions" || view == "sys.sysindexes";
    struct KeepDatabase {  // the key functions read the current database's tables
      int& id;
      int saved;
      ~KeepDatabase() { id = saved; }
    } keep{database_id_, std::exchange(database_id_, db.dbid)};
    // Builds one table's or view's facts from the schema it lives in: columns from table_info,
    // then for tables the heap and keys as index entries, and a row count when counts is set.
    auto table_facts = [&](const std::string& schema, const std::string& name, int64_t id, bool is_view) {
      ObjectFacts o;
      o.name = name;
      o.id = id;
      o.type = is_view ? "V" : "U";
      const std::string quoted = QuoteIdent(name);
      // table_info: cid, name, type, notnull, dflt_value, pk
      for (const auto& c : db_->Query("PRAGMA " + schema + ".table_info(" + quoted + ")")) {
        ColumnFacts column;
        column.name = c[1].s;
        // table_info's cid starts at 0, column_id at 1.
        column.column_id = static_cast<int>(c[0].i) + 1;
        // A table column declared INTEGER whose pk position is 1 shows as an int identity column;
        // a view's columns never do.
        column.identity = !is_view && Lower(c[2].s) == "integer" && c[5].i == 1;
        TypeName type;
        if (column.identity) column.type = TypeName{SqlType::Int, 0, 0, 0};
        else if (c[2].kind == Value::Kind::Text && ParseTypeName(c[2].s, &type)) column.type = type;
        if (column.type && IsTextType(column.type->type)) column.type->collation = DeclaredCollation(schema, name, column.name);
        // Nullable only without NOT NULL, outside the primary key and not identity, so every
        // primary-key column shows as NOT NULL.
        column.nullable = c[3].i == 0 && c[5].i == 0 && !column.identity;
        // SQL Server keeps a default as its text in parentheses, a number in two.
        if (c[4].kind == Value::Kind::Text) {
          // Digits, '.' and '-' alone make a number: DEFAULT 0 gives ((0)), DEFAULT -1.5 gives
          // ((-1.5)) and DEFAULT 'x' gives ('x').
          const bool number = c[4].s.find_first_not_of("0123456789.-") == std::string::npos;
          column.default_text = T(number ? "((" + c[4].s + "))" : "(" + c[4].s + ")");
        }
        o.columns.push_back(std::move(column));
      }
      // Keys are looked up only for tables outside temp; a temp table gets a single unnamed heap
      // entry.
      if (!is_view && schema != "temp") {
        std::optional<TableKey> key = PrimaryKeyOf(name);
        int next_index = 2;
        IndexFacts heap;
        heap.index_id = 0;
        // A heap entry, index 0, is listed unless the primary key is the clustered index 1.
        if (!key || key->index_id != 1) o.indexes.push_back(heap);
        int constraint = 1;
        if (key) {
          IndexFacts pk;
          pk.name = key->name;
          pk.index_id = key->index_id;
          pk.unique = pk.primary = true;
          // Constraint ids count up from the table's id: table 4007 with a primary key and one
          // unique key gives 4008 and 4009.
          pk.constraint_id = id + constraint++;
          for (const auto& c : key->columns) {
            pk.columns.push_back(c.name);
            pk.descending.push_back(c.descending);
          }
          // A nonclustered primary key takes index 2, so unique keys start at 3.
          if (pk.index_id == 2) ++next_index;
          // A clustered key goes first, otherwise after the heap: a clustered key with two unique
          // keys gives indexes 1, 2, 3; no primary key gives heap 0, then 2, 3; a key at index 2
          // gives heap 0, key 2, then 3, 4.
          o.indexes.insert(pk.index_id == 1 ? o.indexes.begin() : o.indexes.end(), pk);
        }
        for (const UniqueKey& u : UniqueKeysOf(name)) {
          IndexFacts index;
          index.name = u.name;
          index.index_id = next_index++;
          index.unique = index.unique_constraint = true;
          index.constraint_id = id + constraint++;
          index.columns = u.columns;
          // Unique keys are listed with every column ascending.
          index.descending.assign(u.columns.size(), false);
          o.indexes.push_back(index);
        }
      } else if (!is_view) {
        o.indexes.push_back(IndexFacts{});
      }
      // Views are not counted and keep 0 rows.
      if (counts && !is_view) o.rows = db_->Query("SELECT count(*) FROM " + schema + "." + quoted)[0][0].i;
      return o;
    };
    // Each schema of the database is read in rowid order, skipping SQLite's own and the internal
    // tables.
    std::vector<std::string> schemas = SchemasOf(db);
    for (size_t i = 0; i < schemas.size(); ++i) {
      for (const auto& t : db_->Query("SELECT rowid, name, type FROM " + schemas[i] +
                                      ".sqlite_master WHERE type IN ('table', 'view') ORDER BY rowid")) {
        if (IsInternalTable(t[1].s)) continue;
        // Object ids come from the rowid: rowid 4 in sqlite_master gives 4007.
        ObjectFacts o = table_facts(schemas[i], t[1].s, t[0].i * 1000 + 7, t[2].s == "view");
        const size_t file_part = schemas[i].find('_');
        // The file number follows the schema name's first underscore, so "x_3" gives file 3; a
        // name without one is file 1.
        const int fileid = file_part == std::string::npos ? 1 : std::atoi(schemas[i].c_str() + file_part + 1);
        for (const DatabaseFile& f : db.files)
          if (f.fileid == fileid) o.data_space_id = f.groupid;
        objects.push_back(std::move(o));
      }
    }
    if (db.dbid == 2) {  // this session's temp tables, and the global ones
      // Only for dbid 2: the session's temp tables whose names begin with '#', except those
      // beginning '#@'.
      for (const auto& t : db_->Query("SELECT rowid, name FROM temp.sqlite_master WHERE type = 'table' AND name LIKE '#%' "
                                      "AND name NOT LIKE '#@%' ORDER BY rowid")) {
        ObjectFacts o = table_facts("temp", t[1].s, t[0].i * 1000 + 7, false);
        // Renamed after the facts are read, since table_info needs the real name.
        o.name = TempdbName(o.name, o.id);
        objects.push_back(std::move(o));
      }
    }
    // An empty name means the database has no procedure table, and so no procedures.
    const std::string procedures = ProcedureTable(db, false);
    if (!procedures.empty()) {
      for (const auto& p : db_->Query("SELECT rowid, name, definition FROM " + procedures + " ORDER BY rowid")) {
        ObjectFacts o;
        o.name = p[1].s;
        o.definition = p[2];
        // Procedure ids are rowid * 1000 + 3, so rowid 2 gives 2003.
        o.id = p[0].i * 1000 + 3;
        o.type = "P";
        objects.push_back(std::move(o));
      }
    }
    // Extended procedures only in dbid 1, numbered by position: the first 1005, the second 2005.
    if (db.dbid == 1 && extensions_) {
      const auto extended = extensions_->procedures.List();
      for (size_t i = 0; i < extended.size(); ++i) {
        ObjectFacts o;
        o.name = extended[i].name;
        o.id = static_cast<int64_t>(i + 1) * 1000 + 5;
        o.type = "X";
        objects.push_back(std::move(o));
      }
    }

    const Value created = T(db.crdate);
    // The common object row for tables, views, procedures and constraints; both dates are the
    // database's crdate, and is_ms_shipped is set when db.is_system() holds, except for dbid 2.
    auto object_row = [&](const std::string& name, int64_t id, const std::string& type, int64_t parent) {
      Row r;
      r["name"] = T(name);
      r["object_id"] = I(id);
      r["parent_object_id"] = I(parent);
      r["type"] = T(type);
      r["type_desc"] = T(TypeDesc(type));
      r["create_date"] = created;
      r["modify_date"] = created;
      r["is_ms_shipped"] = B(db.is_system() && db.dbid != 2);
      return r;
    };
    const std::string catalog = db.name;
    for (const ObjectFacts& o : objects) {
      // sys.objects takes every object; the other three views take only their own types.
      if (view == "sys.objects" || (view == "sys.tables" && o.type == "U") || (view == "sys.views" && o.type == "V") ||
          (view == "sys.procedures" && (o.type == "P" || o.type == "X"))) {
        Row r = object_row(o.name, o.id, o.type, 0);
        // The column count serves as max_column_id_used, since columns are numbered 1 to n without
        // gaps.
        if (view == "sys.tables") r["max_column_id_used"] = I(static_cast<int64_t>(o.columns.size()));
        if (view == "sys.procedures" && o.type == "X") continue;  // sys.procedures holds SQL procedures only
        rows.push_back(std::move(r));
        // sys.objects adds each key constraint right after its table, as type PK or UQ with the
        // table as parent.
        if (view == "sys.objects")
          for (const IndexFacts& index : o.indexes)
            if (index.constraint_id) rows.push_back(object_row(index.name, index.constraint_id, index.primary ? "PK" : "UQ", o.id));
      } else if (view == "sys.key_constraints") {
        for (const IndexFacts& index : o.indexes) {
          if (!index.constraint_id) continue;
          Row r = object_row(index.name, index.constraint_id, index.primary ? "PK" : "UQ", o.id);
          r["unique_index_id"] = I(index.index_id);
          // System-named when the name begins PK__ or UQ__.
          r["is_system_named"] = B(index.name.rfind("PK__", 0) == 0 || index.name.rfind("UQ__", 0) == 0);
          rows.push_back(std::move(r));
        }
      } else if (view == "sys.sql_modules") {
        // Only SQL procedures have a module; its definition is the stored text.
        if (o.type == "P") rows.push_back(Row{{"object_id", I(o.id)}, {"definition", o.definition}});
      } else if (view == "sys.index_columns") {
        for (const IndexFacts& index : o.indexes) {
          for (size_t k = 0; k < index.columns.size(); ++k) {
            int column_id = 0;
            for (const ColumnFacts& c : o.columns)
              if (Same(c.name, index.columns[k])) column_id = c.column_id;
            // index_column_id and key_ordinal are both the key position from 1; the heap has no
            // columns and adds no rows.
            rows.push_back(Row{{"object_id", I(o.id)}, {"index_id", I(index.index_id)},
                               {"index_column_id", I(static_cast<int64_t>(k) + 1)}, {"column_id", I(column_id)},
                               {"key_ordinal", I(static_cast<int64_t>(k) + 1)}, {"is_descending_key", B(index.descending[k])}});
          }
        }
      } else if (view == "sys.sysobjects") {
        auto compat = [&](const std::string& name, int64_t id, const std::string& type, int64_t parent) {
          Row r;
          r["name"] = T(name);
          r["id"] = I(id);
          r["xtype"] = T(type);
          // xtype keeps PK or UQ while type reads K for both; tables, views and procedures keep
          // their own letter.
          r["type"] = T(type == "PK" || type == "UQ" ? "K" : type);
          r["parent_obj"] = I(parent);
          r["crdate"] = created;
          r["refdate"] = created;
          r["userstat"] = I(type == "U" ? 1 : 0);
          // sysstat by type: table 3, view 2, SQL procedure 4, everything else 0; userstat is 1
          // only for tables.
          r["sysstat"] = I(type == "U" ? 3 : type == "V" ? 2 : type == "P" ? 4 : 0);
          rows.push_back(std::move(r));
        };
        compat(o.name, o.id, o.type, 0);
        for (const IndexFacts& index : o.indexes)
          if (index.constraint_id) compat(index.name, index.constraint_id, index.primary ? "PK" : "UQ", o.id);
      } else if (view == "sys.columns" || view == "sys.syscolumns" || view == "information_schema.columns") {
        for (const ColumnFacts& c : o.columns) {
          // An untyped column reads as sql_variant: system_type_id 98 and 8016 bytes.
          const char* type_name = TypeNameOf(c.type);
          const TypeFacts& facts = FactsOf(type_name);
          const bool text = c.type && IsTextType(c.type->type);
          const int max_length = MaxLength(c.type);
          Row r;
          if (view == "sys.columns") {
            r["object_id"] = I(o.id);
            r["name"] = T(c.name);
            r["column_id"] = I(c.column_id);
            r["system_type_id"] = I(facts.system_type_id);
            r["user_type_id"] = I(facts.system_type_id);
            r["max_length"] = I(max_length);
            r["precision"] = I(PrecisionOf(c.type));
            r["scale"] = I(ScaleOf(c.type));
            // The column's own collation, not the server's.
            if (text) r["collation_name"] = T(CollationDisplayName(c.type->collation));
            r["is_nullable"] = B(c.nullable);
            // Character, binary and varbinary columns count as ANSI padded.
            r["is_ansi_padded"] = B(text || (c.type && (c.type->type == SqlType::Binary || c.type->type == SqlType::VarBinary)));
            r["is_identity"] = B(c.identity);
          } else if (view == "sys.syscolumns") {
            r["name"] = T(c.name);
            r["id"] = I(o.id);
            r["xtype"] = I(facts.system_type_id);
            r["xusertype"] = I(facts.system_type_id);
            r["length"] = I(max_length);
            r["xprec"] = I(PrecisionOf(c.type));
            r["xscale"] = I(ScaleOf(c.type));
            r["colid"] = I(c.column_id);
            r["colorder"] = I(c.column_id);
            r["collationid"] = text ? I(872468488) : Value::Null();
            // status bits: 0x08 when nullable, 0x80 for identity; a nullable int column gives 8,
            // an identity column 128.
            r["status"] = I((c.nullable ? 0x08 : 0) | (c.identity ? 0x80 : 0));
            r["type"] = I(facts.system_type_id);
            r["usertype"] = I(0);
            // Text and untyped columns give their length in characters, -1 for (max): nvarchar(50)
            // gives 50, varchar(50) 50, an untyped column 8016; other columns give their
            // precision.
            r["prec"] = I(text || !c.type ? (max_length < 0 ? -1 : IsUnicode(c.type ? c.type->type : SqlType::Int) ? max_length / 2 : max_length)
                                          : PrecisionOf(c.type));
            // Scale only for numeric and money columns, otherwise NULL.
            r["scale"] = c.type && (c.type->type == SqlType::Numeric || c.type->type == SqlType::Money) ? I(ScaleOf(c.type)) : Value::Null();
            r["isnullable"] = B(c.nullable);
            if (text) r["collation"] = T(CollationDisplayName(c.type->collation));
          } else {
            r["TABLE_CATALOG"] = T(catalog);
            r["TABLE_NAME"] = T(o.name);
            r["COLUMN_NAME"] = T(c.name);
            r["ORDINAL_POSITION"] = I(c.column_id);
            r["COLUMN_DEFAULT"] = c.default_text;
            r["IS_NULLABLE"] = T(c.nullable ? "YES" : "NO");
            r["DATA_TYPE"] = T(type_name);
            if (text || (c.type && (c.type->type == SqlType::Binary || c.type->type == SqlType::VarBinary))) {
              // nvarchar(50) gives 50 characters and 100 octets; varbinary(max) gives -1 for both.
              const int chars = max_length < 0 ? -1 : IsUnicode(c.type->type) ? max_length / 2 : max_length;
              r["CHARACTER_MAXIMUM_LENGTH"] = I(chars);
              r["CHARACTER_OCTET_LENGTH"] = I(max_length);
            }
            if (text) {
              // Unicode columns report UNICODE, other character columns iso_1.
              r["CHARACTER_SET_NAME"] = T(IsUnicode(c.type->type) ? "UNICODE" : "iso_1");
              r["COLLATION_NAME"] = T(CollationDisplayName(c.type->collation));
            }
            // datetime gets only DATETIME_PRECISION 3; other non-text types with a precision above
            // 0, bit excepted, get numeric precision, int 10 with radix 10 and scale 0, while
            // float and real take radix 2 and no scale.
            if (c.type && c.type->type == SqlType::DateTime) r["DATETIME_PRECISION"] = I(3);
            else if (c.type && !text && PrecisionOf(c.type) > 0 && c.type->type != SqlType::Bit) {
              const bool approximate = c.type->type == SqlType::Float || c.type->type == SqlType::Real;
              r["NUMERIC_PRECISION"] = I(PrecisionOf(c.type));
              r["NUMERIC_PRECISION_RADIX"] = I(approximate ? 2 : 10);
              if (!approximate) r["NUMERIC_SCALE"] = I(ScaleOf(c.type));
            }
          }
          rows.push_back(std::move(r));
        }
      } else if (view == "information_schema.tables" && (o.type == "U" || o.type == "V")) {
        // TABLE_SCHEMA always comes from its fallback, dbo; only tables and views appear.
        rows.push_back(Row{{"TABLE_CATALOG", T(catalog)}, {"TABLE_NAME", T(o.name)},
                           {"TABLE_TYPE", T(o.type == "U" ? "BASE TABLE" : "VIEW")}});
      } else if (view == "sys.indexes" || view == "sys.partitions" || view == "sys.sysindexes") {
        for (const IndexFacts& index : o.indexes) {
          Row r;
          if (view == "sys.indexes") {
            r["object_id"] = I(o.id);
            // The heap has no name and shows NULL.
            r["name"] = index.name.empty() ? Value::Null() : T(index.name);
            r["index_id"] = I(index.index_id);
            r["type"] = I(index.index_id == 0 ? 0 : index.index_id == 1 ? 1 : 2);
            r["type_desc"] = T(index.index_id == 0 ? "HEAP" : index.index_id == 1 ? "CLUSTERED" : "NONCLUSTERED");
            r["is_unique"] = B(index.unique);
            r["data_space_id"] = I(o.data_space_id);
            r["is_primary_key"] = B(index.primary);
            r["is_unique_constraint"] = B(index.unique_constraint);
          } else if (view == "sys.partitions") {
            // Partition and hobt ids are the object id times 256 plus the index id: table 4007,
            // index 1 gives 1025793.
            const int64_t partition = o.id * 256 + index.index_id;
            r["partition_id"] = I(partition);
            r["object_id"] = I(o.id);
            r["index_id"] = I(index.index_id);
            r["hobt_id"] = I(partition);
            // Every index of a table shows the table's row count.
            r["rows"] = I(o.rows);
          } else {
            r["id"] = I(o.id);
            r["indid"] = I(index.index_id);
            r["keycnt"] = I(static_cast<int64_t>(index.columns.size()));
            r["groupid"] = I(o.data_space_id);
            // Pages are estimated at 50 rows each, rounded up: 120 rows give 3 data pages and 4
            // reserved and used; nonclustered entries show 0 data pages and 1.
            r["dpages"] = I(index.index_id <= 1 ? (o.rows + 49) / 50 : 0);
            r["reserved"] = I(index.index_id <= 1 ? (o.rows + 49) / 50 + 1 : 1);
            r["used"] = I(index.index_id <= 1 ? (o.rows + 49) / 50 + 1 : 1);
            r["rowcnt"] = I(o.rows);
            r["rows"] = I(o.rows);
            // The heap row takes the table's name.
            r["name"] = T(index.name.empty() ? o.name : index.name);
            // status bits: unique 2, primary key 2048, unique constraint 4096, clustered 16; a
            // clustered primary key gives 2066, a unique constraint at index 2 gives 4098.
            r["status"] = I((index.unique ? 2 : 0) | (index.primary ? 2048 : 0) | (index.unique_constraint ? 4096 : 0) |
                            (index.index_id == 1 ? 16 : 0));
          }
          rows.push_back(std::move(r));
        }
      }
    }
    if (view == "sys.sysobjects") {
      // The system tables of the old catalog, this one among them, as it lists them.
      for (const SystemTable& t : SystemTables()) {
        // dbid 1 lists all twelve, other databases the six shared ones; these rows follow the user
        // objects.
        if (t.master_only && db.dbid != 1) continue;
        rows.push_back(Row{{"name", T(t.name)}, {"id", I(t.id)}, {"xtype", T("S")}, {"type", T("S")}, {"parent_obj", I(0)},
                           {"crdate", created}, {"refdate", created}, {"userstat", I(0)}, {"sysstat", I(1)}});
      }
    }
  }

  // The spec is found by the same key CatalogViewSql built, and it is dereferenced unchecked, so
  // view must come from a Views() entry.
  const ViewSpec* spec = nullptr;
  for (const ViewSpec& v : Views())
    if (Lower(std::string(v.schema[0] ? v.schema : "sys") + "." + v.name) == view) spec = &v;
  std::vector<std::vector<Value>> out;
  out.reserve(rows.size());
  for (const Row& r : rows) {
    std::vector<Value> values;
    values.reserve(spec->columns.size());
    for (const ColumnSpec& c : spec->columns) {
      auto it = r.find(c.name);
      // Columns a row did not set take their fallback, so an object row's schema_id reads 1 and
      // its principal_id NULL; names set in a Row but absent from the spec are dropped, and a name
      // differing only in case counts as absent.
      values.push_back(it == r.end() ? FallbackValue(c) : it->second);
    }
    out.push_back(std::move(values));
  }
  return out;
}

}  // namespace standin::sql
