#pragma once
// One client session: its SQLite connection (databases attached as "d<dbid>", each further
// data file of a database as "d<dbid>_<fileid>", temp tables in SQLite's temp schema, so
// they belong to this session alone), its variables,
// transaction count and current database. Runs on its connection's thread only;
// Cancel may come from any thread.
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "standin/automation/OleAutomation.h"
#include "standin/sql/parse/Ast.h"
#include "standin/sql/cursors/Cursors.h"
#include "standin/sql/flow/FlowContext.h"
#include "standin/sql/session/QueryResult.h"
#include "standin/sql/store/Catalog.h"
#include "standin/sql/store/ChangeSet.h"
#include "standin/sql/Engine.h"
#include "standin/sql/eval/EvalOptions.h"
#include "standin/sql/eval/Functions.h"
#include "standin/sql/ServerExtensions.h"
#include "standin/sql/store/SqliteDb.h"
#include "standin/sql/eval/Translator.h"
#include "standin/sql/eval/Values.h"

namespace standin::sql {

// A table's column with its declared type; no type for a column whose type is SQLite's
// own (IDENTITY) or a view's.
struct TableColumn {
  std::string name;
  std::optional<TypeName> type;
};

// SQL Server's limit for procedures, functions, triggers and views inside each other.
inline constexpr int kMaxNesting = 32;

class SessionImpl : public Session, public TranslationContext, public FunctionContext {
 public:
  SessionImpl(Catalog& catalog, int spid, const LoginEntry& login, const DatabaseEntry& database,
              const LoginRequest& request);
  ~SessionImpl() override;

  int spid() const override { return spid_; }
  std::string current_database() const override { return database_name_; }
  std::string language() const override { return language_; }
  void ExecuteBatch(const std::string& utf8_text, ResultSink& sink) override;
  void ExecuteRpc(const RpcRequest& request, ResultSink& sink) override;
  void DescribeResult(const std::string& statement, const std::string& params, ResultSink& sink) override;
  void Cancel() override;
  void SetEndHandler(std::function<void()> end) override;
  bool BatchCutShort() const override { return batch_cut_short_; }
  void ResetConnection(bool keep_transaction, ResultSink& sink) override;
  void BulkLoad(const BulkLoadRequest& request, ResultSink& sink) override;  // SessionBulkLoad.cpp
  // REQUIRES: called before the first batch; `extensions` outlives the session.
  void set_extensions(ServerExtensions* extensions) { extensions_ = extensions; }

  std::string TableSql(const ObjectName& name) override;
  Value VariableValue(const std::string& name) override;
  std::optional<TypeName> VariableType(const std::string& name) override;
  std::optional<TypeName> ColumnType(const ObjectName& table, const std::string& column) override;
  std::vector<std::string> ColumnNames(const ObjectName& table) override;
  std::optional<TypeName> VariantBaseOf(const std::string& variable) override;
  bool TranslatingView() override { return !view_schema_.empty(); }
  Value CallStateFunction(const std::string& name, const std::vector<Value>& args) override;
  // The metadata functions (OBJECT_NAME, COL_LENGTH, ...); nullopt for other names.
  std::optional<Value> CallMetadataFunction(const std::string& name, const std::vector<Value>& args);
  // Name of the table, view, procedure or extended procedure with OBJECT_ID `id` in the
  // current database; `type` gets "table", "view", "procedure" or "extended".
  std::optional<std::string> ObjectNameOfId(int64_t id, std::string* type);
  Value ColumnProperty(const std::string& table, const std::string& column, const std::string& property);
  Value IdentityProperty(const ObjectName& table, const std::string& function);  // IDENT_SEED, _INCR, _CURRENT
  // The index functions (INDEXPROPERTY, INDEX_COL, INDEXKEY_PROPERTY, STATS_DATE) over the
  // keys the current database's tables declare; nullopt for other names.
  std::optional<Value> CallIndexFunction(const std::string& name, const std::vector<Value>& args);
  // A table's key, the one index the stand-in keeps: its PRIMARY KEY.
  struct TableKey {
    std::string name;   // the constraint's, and so the index's, name
    int index_id = 1;   // 1: clustered; 2: not
    struct Column {
      std::string name;
      int64_t column_id = 0;  // 1-based
      bool descending = false;
    };
    std::vector<Column> columns;  // in key order
    bool has_rows = false;
  };
  std::optional<TableKey> PrimaryKeyOf(const std::string& table);  // of the current database
  // The UNIQUE keys the table declares, by name and columns; none for an unknown table.
  std::vector<UniqueKey> UniqueKeysOf(const std::string& table);
  struct StoredTable {
    std::string table_sql, schema, quoted;  // schema."name", schema, "name"
    std::string ddl;                        // CREATE TABLE ... as SQLite keeps it
  };
  std::optional<StoredTable> StoredTableOf(const std::string& table);
  // How ColumnsDdl writes a key into SQLite's DDL, to be read back by PrimaryKeyOf.
  static constexpr const char* kKeyConstraintMark = "CONSTRAINT ";  // then the quoted name
  static constexpr const char* kNonclusteredMark = "/* NONCLUSTERED */";
  // HOST_ID, PERMISSIONS, IS_MEMBER and FILEPROPERTY; nullopt for other names.
  std::optional<Value> CallSessionFunction(const std::string& name, const std::vector<Value>& args);
  // SUSER_SNAME([sid]), SUSER_NAME([id]), USER_NAME([id]): the session's own without an
  // argument; NULL for a sid or id that names no one.
  Value PrincipalName(const std::string& name, const std::vector<Value>& args);
  // The @@ functions of the server's configuration and statistics (@@DBTS, @@TEXTSIZE,
  // @@CPU_BUSY, ...); nullopt for other names. `key` is lower case.
  std::optional<Value> ServerVariable(const std::string& key);
  static std::optional<TypeName> ServerVariableType(const std::string& key);
  // A catalog view or DMV (sys.objects, INFORMATION_SCHEMA.TABLES, sysprocesses, ...) as a
  // table of this session's temp schema holding what the view shows now; nullopt for any
  // other name (SessionCatalogViews.cpp).
  std::optional<std::string> CatalogViewSql(const ObjectName& name);

 private:
  // Clears the cancel flag when a batch or RPC ends: an attention that came just before
  // the batch began still stops it.
  struct CancelScope {
    std::atomic<bool>& flag;
    ~CancelScope() { flag = false; }
  };
  struct Variable {
    TypeName type;
    Value value;
    std::string table;  // a table variable: the temp table that holds its rows
    std::string table_ddl;  // and its columns, to make it again after a rollback
    bool is_cursor = false;  // a cursor variable: `value` holds its cursor's handle, or NULL
  };
  // The full type (precision, scale) each sql_variant variable's value was last given,
  // by lower-case name; read only while its value still has that base type.
  std::map<std::string, TypeName> variant_bases_;
  using Variables = std::map<std::string, Variable>;  // by lower-case name
  struct Frame {  // the sink, and the procedure messages come from
    ResultSink& sink;
    std::string procedure;
    bool in_procedure = false;
  };

  Flow Run(const Statement& s, Frame& f);
  Flow RunChecked(const Statement& s, Frame& f);
  void ReportError(const SqlError& e, int line, Frame& f);

  void RunSelect(const Statement& s, Frame& f);
  void RunInsert(const Statement& s, Frame& f);
  void RunUpdate(const Statement& s, Frame& f);
  void RunDelete(const Statement& s, Frame& f);
  void RunCreateTable(const Statement& s, Frame& f);
  void RunDropTable(const Statement& s, Frame& f);
  void RunExec(const Statement& s, Frame& f);
  void RunTransaction(const Statement& s, Frame& f);
  void RunDatabaseDdl(const Statement& s, Frame& f);
  void TakeDatabaseAlone(const std::string& name, bool rollback, Frame& f);
  void RunDbcc(const Statement& s, Frame& f);
  // BACKUP and RESTORE, run by their executor (backup/BackupExecutor.h) on what this
  // session gives it (SessionBackupContext.cpp).
  void RunBackupStatement(const Statement& s, Frame& f);
  class BackupStatementContext;

  // Change capture: the pre-update hook collects each change per database; when the
  // work commits the changes go to the database's log, when it rolls back they go.
  struct PendingChanges {
    std::shared_ptr<DatabaseLog> log;
    std::shared_lock<std::shared_timed_mutex> gate;
    ChangeSetWriter changes;
  };
  static void OnPreUpdate(void* self, sqlite3* db, int op, const char* schema, const char* table,
                          sqlite3_int64 old_rowid, sqlite3_int64 new_rowid);
  static int OnAuthorize(void* self, int action, const char* a, const char* b, const char* schema, const char* view);
  PendingChanges* PendingFor(int dbid);
  void FlushChanges();
  void DiscardChanges() { pending_.clear(); }
  void RollBackTransaction();  // ROLLBACK of the whole transaction; trancount_ becomes 0
  std::map<int, size_t> ChangeMark() const;
  void RollBackToMark(const std::map<int, size_t>& mark);
  // Savepoints and table variables (SessionSavepoints.cpp).
  void RunSaveTran(const Statement& s);
  bool RollBackToSavepoint(const std::string& name);  // false: no savepoint of that name
  void DeclareTable(const Declaration& d);
  // Drops the tables of the table variables among `vars`, as their scope ends.
  void ReleaseTableVariables(const Variables& vars);
  // Table variables are no part of a transaction: their rows are taken before a rollback
  // and put back after it, the table made again where the rollback undid its creation.
  using TableRows = std::map<std::string, std::vector<std::vector<Value>>>;  // by temp table
  TableRows TakeTableVariables();
  void RestoreTableVariables(const TableRows& rows);
  bool NullByDefault() const;
  int IsolationLevelNumber() const;  // sys.dm_exec_sessions' transaction_isolation_level
  void SetIsolationLevel(const std::string& level);  // in lower case words, "read committed" and the like  // whether a column that says neither NULL nor NOT NULL takes NULLs
  // `table` names a key the columns declare without a name of its own.
  std::string ColumnsDdl(const std::vector<ColumnDef>& columns, const std::string& table = std::string(),
                         const std::vector<UniqueKey>& unique_keys = {});
  // CREATE, ALTER and DROP of procedures and views, run by their executor
  // (definitions/DefinitionExecutor.h) on what this session gives it (SessionDefinitionContext.cpp).
  void RunDefinitionStatement(const Statement& s);
  class DefinitionStatementContext;
  // The table of `db` that holds its procedures' texts ("schema.arkwell_procedures"); empty
  // when it has none yet and `create` is false.
  std::string ProcedureTable(const DatabaseEntry& db, bool create);
  // Where a temporary procedure's name lives: the server's (##name) or this session's (#name).
  TempProcedures& TempProceduresFor(const std::string& name);
  // Common table expressions (CommonTables.cpp): the WITH list of `s` made temp tables for
  // it to read, dropped when it ends.
  Flow RunWithCommonTables(const Statement& s, Frame& f);
  void NameCommonTableColumns(const CommonTable& t, QueryResult& r);
  // `each_level`, when given, runs after each level (the anchor's first) is in `work`.
  void MakeRecursiveTable(const CommonTable& t, const std::string& table, const std::string& work, int max_recursion,
                          const std::function<void()>& each_level = {});
  // A SELECT that only filters and projects the rows of the recursive table `t`: it runs on
  // each level as the level is made, so its rows stream as SQL Server's do.
  bool PipelinesRecursion(const Statement& s, const CommonTable& t) const;
  void RunPipelined(const Statement& s, const CommonTable& t, const std::string& table, const std::string& work,
                    Frame& f);
  std::optional<std::string> CommonTableSql(const ObjectName& name) const;  // nullopt: no such CTE
  std::vector<std::pair<std::string, std::string>> common_tables_;  // name, temp table; innermost last
  const Statement* common_statement_ = nullptr;  // the statement whose WITH list is made
  int common_tables_made_ = 0;
  void RunSetOption(const Statement& s, Frame& f);  // SessionOptions.cpp
  void SetDateOption(const Statement& s);  // SET DATEFORMAT, SET DATEFIRST
  void Use(const std::string& name, Frame& f);
  void SwitchDatabase(const DatabaseEntry& db, ResultSink& sink);

  // Procedures built into the server; false when `name` is none of them.
  struct CallArg {
    std::string name;
    Value value;
    bool output = false;
    std::string variable;  // the caller's variable an OUTPUT argument goes back to
    std::optional<ColumnInfo> type;  // declared type of the variable or literal, when known
    bool use_default = false;        // written as DEFAULT
  };
  bool CallBuiltin(const std::string& name, std::vector<CallArg>& args, Frame& f, int* status);
  // Runs a procedure created with CREATE PROCEDURE; false when there is none of that name
  // (SessionProcedureCalls.cpp).
  bool CallUserProcedure(const ObjectName& name, std::vector<CallArg>& args, Frame& f, int* status);
  void BindProcedureArguments(const Statement& proc, const std::string& name, std::vector<CallArg>& args,
                              Variables& frame, std::vector<int>& param_of_arg);
  // Extended procedures (SessionExtended.cpp); false when `name` is not registered.
  bool CallExtended(const std::string& name, std::vector<CallArg>& args, Frame& f, int* status);
  void AddExtendedProc(std::vector<CallArg>& args);
  void DropExtendedProc(std::vector<CallArg>& args);
  void SaveExtendedProcs();
  // xp_cmdshell and sp_OA* (SessionAutomation.cpp); false for any other name.
  bool CallAutomation(const std::string& lower_name, std::vector<CallArg>& args, Frame& f, int* status);
  // msdb's SQL Server Agent procedures, run by their executor (msdb/AgentProcedureExecutor.h)
  // on what this session gives it (SessionAgentContext.cpp); false for any other name.
  bool CallAgentProcedure(const std::string& lower_name, std::vector<CallArg>& args, Frame& f, int* status);
  class AgentProcedureCallContext;
 public:
  struct CallArgView {
    std::string name;
    Value value;
  };

 private:
  // Tells the agent to reload its jobs once the jobs changed and no transaction is open.
  void NotifyAgentOfJobChanges();
  // Throws 15281 unless the sp_configure `option` runs as 1.
  void RequireComponent(const std::string& procedure, const char* option);
  ColumnInfo ArgumentType(const Expr& e, const Value& v);
  // INSERT BULK: the table and columns the next bulk-load message fills (SessionBulkLoad.cpp).
  struct BulkColumn {
    std::string name;
    std::optional<TypeName> type;
    bool identity = false;
    bool has_default = false;
  };
  struct PendingBulkLoad {
    std::string table_sql;
    std::vector<BulkColumn> columns;  // in the order the rows carry them
    bool keep_nulls = false;
    bool keep_identity = false;
  };
  void RunInsertBulk(const Statement& s);
  // The SQL of the default `column` of `table_sql` declares, or NULL: what DEFAULT inserts.
  std::string ColumnDefaultSql(const std::string& table_sql, const std::string& column);
  // Server cursors, run by their executor (cursors/CursorExecutor.h) on what this session
  // gives it (SessionCursorContext.cpp).
  void RunCursorStatement(const Statement& s, Frame& f);
  bool CallCursorProcedure(const std::string& lower_name, std::vector<CallArg>& args, Frame& f, int* status);
  std::optional<Value> CallCursorFunction(const std::string& name, const std::vector<Value>& args);
  // The rowid of the cursor's current row, for UPDATE/DELETE `target` ... WHERE CURRENT OF.
  std::string CurrentOfRowid(const CursorSpec& spec, const ObjectName& target);
  class CursorCallContext;
  void ExecuteSql(const std::string& text, const std::vector<CallArg>& args, Frame& f, int* status);
  void Configure(std::vector<CallArg>& args, Frame& f);
  // sp_who, sp_help, sp_tables and the other procedures over the catalog views
  // (catalog/procs/, run from SessionCatalogViews.cpp); false for any other name.
  bool CallCatalogProc(const std::string& lower_name, const ObjectName& written, std::vector<CallArg>& args, Frame& f,
                       int* status);
  // This session's entry in the server's list of sessions (SessionActivity.cpp):
  // published at login, marked running for each request, told each statement's command.
  struct RequestScope {
    SessionImpl& session;
    ~RequestScope();
  };
  void PublishSession();
  // Global temporary tables (SessionGlobalTemp.cpp): where ##name is, or 208; where a new
  // #name or ##name goes (2714 when taken); dropping the orphans this session can drop.
  std::string GlobalTempTableSql(const std::string& name);
  std::string NewTempTableSql(const std::string& name);
  void DropOrphanedGlobalTempTables();
  RequestScope BeginRequest();
  void NoteStatement(const Statement& s);
  void NoteProgress(double percent);  // of the running BACKUP or RESTORE
  class CatalogSource;  // what the catalog views read of this session (SessionCatalogViews.cpp)
  uint64_t statement_serial_ = 0;  // grows with each statement: catalog views are built once per statement
  std::map<std::string, uint64_t> catalog_views_built_;  // temp table -> the statement it was built for
  void ReadRegistryValue(std::vector<CallArg>& args, Frame& f);

  Value Evaluate(const Expr& e);
  bool Condition(const Expr& e);
  // `source`: the type of the assigned expression, when known; a sql_variant keeps it.
  void Assign(const std::string& name, const Value& v, const std::optional<TypeName>& source = std::nullopt);
  QueryResult Query(const std::string& sql, const std::vector<Value>& params, const SelectStmt* shape,
                    Translator* tr);
  int64_t Modify(const std::string& sql, const std::vector<Value>& params);
  void MarkVariantBases(QueryResult& result, const SelectStmt* shape, Translator* tr);
  // A query's rows, each sent as its column's type has it; @@ROWCOUNT takes their count.
  void SendResult(const QueryResult& r, Frame& f);
  // An answer the engine made itself (a procedure's, a cursor's, BACKUP's lists): sent as
  // it is, with its count; @@ROWCOUNT stays.
  void SendReply(const std::vector<ColumnInfo>& columns, const std::vector<std::vector<Value>>& rows, Frame& f);
  void SendDone(Frame& f, bool has_count, int64_t count, bool error = false);
  // `identity_column`: the result column made by IDENTITY(), or -1.
  void MakeTempTable(const std::string& table_sql, const QueryResult& r, int identity_column = -1);
  std::vector<TableColumn> ColumnsOf(const std::string& table_sql);
  // A text column's collation when it is not the server's (TypeName::collation); empty else.
  std::string DeclaredCollation(const std::string& schema, const std::string& table, const std::string& column);
  // The types INSERT stores into: the named columns, or all of them.
  std::vector<std::optional<TypeName>> InsertTypes(const std::string& table_sql, const std::vector<std::string>& names);
  // Attaches every data file of `db` not attached yet; returns the primary file's schema.
  std::string Attach(const DatabaseEntry& db);
  void Detach(int dbid);
  // The schema names of `db`'s data files, the primary file's first.
  std::vector<std::string> SchemasOf(const DatabaseEntry& db);
  void RefreshAttachments();
  DatabaseEntry RequireDatabase(const std::string& name);
  bool IsSysadmin() const { return login_.sysadmin; }
  void RequireSysadmin();
  [[noreturn]] void ThrowSqlite(const SqliteError& e);

  Catalog& catalog_;
  ServerExtensions* extensions_ = nullptr;  // null: the engine runs without them
  int spid_;
  LoginEntry login_;
  LoginRequest request_;
  std::unique_ptr<SqliteDb> db_;
  int database_id_ = 1;
  std::string database_name_;
  std::string login_database_;  // where the login put the session; a reset returns there
  std::map<int, std::string> attached_;  // dbid -> schema name of its primary file
  std::map<int, std::set<int>> attached_files_;  // dbid -> its other data files attached
  uint64_t catalog_version_ = 0;
  Variables variables_;
  struct Savepoint {
    std::string name;  // lower case
    std::map<int, size_t> mark;
  };
  std::vector<Savepoint> savepoints_;  // of the open transaction, oldest first
  std::string transaction_name_;       // BEGIN TRAN name of the outermost transaction
  int table_variables_made_ = 0;       // numbers the tables of table variables
  int nest_level_ = 0;                 // procedures running inside each other
  TempProcedures temp_procedures_;     // this session's #procedures; they end with it
  int64_t procedure_id_ = 0;           // @@PROCID: the object id of the running procedure, or 0
  int64_t lock_timeout_ = -1;          // SET LOCK_TIMEOUT, in milliseconds; -1 waits for ever
  int64_t text_size_ = kDefaultTextSize;  // SET TEXTSIZE
  static constexpr int64_t kDefaultTextSize = 4096;
  std::string view_schema_;            // while a view is translated: the schema it is made in
  int trancount_ = 0;
  int64_t rowcount_ = 0;
  DateSettings date_settings_;  // SET DATEFORMAT and DATEFIRST, installed on the thread per batch
  int last_error_ = 0;       // @@ERROR: the error of the statement before
  int statement_error_ = 0;  // set while a statement runs
  bool nocount_ = false;
  int32_t return_status_ = 0;
  std::atomic<bool> cancel_{false};
  bool batch_cut_short_ = false;  // the last batch ended at the cancel
  std::map<int, PendingChanges> pending_;
  std::string capture_error_;  // the database whose change the pre-update hook could not capture
  std::set<std::string> read_only_schemas_;
  // Views a statement being prepared reads through: each view's depth and the view (or
  // none) that reads it, for SQL Server's limit of 32 views inside each other.
  struct ViewNesting {
    std::map<std::string, std::string> read_by;
    std::map<std::string, int> depth;
    bool exceeded = false;
  };
  ViewNesting view_nesting_;
  automation::AutomationObjects automation_;  // sp_OACreate's objects end with the session
  bool jobs_changed_ = false;  // an msdb job procedure ran since the agent was last told
  bool in_job_procedure_ = false;  // an msdb job procedure writes the job tables for the caller
  std::string denied_write_;       // the object a write was refused on, for error 229
  std::string denied_action_;      // and what the write was
  static constexpr int kMsdbDbid = 4;
  bool WritesAgentTableUnasked(const std::string& schema, const std::string& table) const;
  // Temp tables a reset dropped inside an open transaction; a rollback would bring them
  // back, so it drops them again.
  std::set<std::string> reset_dropped_temp_;

  // SET options (SessionOptions.cpp). NOCOUNT, TEXTSIZE, LOCK_TIMEOUT, DATEFORMAT and
  // DATEFIRST keep their members above; the rest of @@OPTIONS is option_flags_.
  struct SetOptions {
    uint32_t flags = 0;
    bool nocount = false;
    int64_t rowcount_limit = 0;  // SET ROWCOUNT; 0: none
    int64_t text_size = 0;
    int64_t lock_timeout = -1;
    DateSettings dates;
    std::string language;
    bool noexec = false;
    bool fmtonly = false;
    std::string isolation;
  };
  SetOptions SaveSetOptions() const;
  void RestoreSetOptions(const SetOptions& saved);
  void ApplyLoginOptions();  // the defaults the login asked for
  void InstallEvalOptions();  // on this thread, for the functions to read
  void SetLanguage(const std::string& name, ResultSink* sink);
  bool OptionOn(uint32_t bit) const { return (option_flags_ & bit) != 0; }
  // The statement's work before it runs: an implicit transaction, NOEXEC; false to skip it.
  bool BeforeStatement(const Statement& s, Frame& f);
  void SendPendingWarnings(Frame& f, int line);  // the arithmetic warnings of the statement
  void SendUserOptions(const Statement& s, Frame& f);  // DBCC USEROPTIONS
  int LanguageId() const;  // @@LANGID
  // SET ROWCOUNT: " LIMIT n" for an UPDATE or DELETE (with its TOP, the smaller), a SELECT
  // limited for INSERT ... SELECT, a result cut to the limit.
  std::string LimitClause(const Statement& s, Translator& tr);
  std::string LimitedSelect(const std::string& select) const;
  void LimitRows(QueryResult& r) const;
  // The row as it is sent: large values cut to SET TEXTSIZE (the row itself when none is).
  const std::vector<Value>& SentRow(const std::vector<Value>& row, const std::vector<ColumnInfo>& columns);
  std::vector<Value> sent_row_;
  uint32_t option_flags_ = 0;
  int64_t rowcount_limit_ = 0;
  std::string language_ = "us_english";
  bool noexec_ = false;   // SET NOEXEC or PARSEONLY: statements are read, not run
  bool fmtonly_ = false;  // SET FMTONLY: results without rows, no changes
  std::string isolation_level_ = "read committed";  // SET TRANSACTION ISOLATION LEVEL, lower case

  // Control of flow and what a statement's error does, run by their executor
  // (flow/FlowExecutor.h) on what this session gives it (SessionFlowContext.cpp).
  Flow RunList(const std::vector<StatementPtr>& list, Frame& f);
  Flow RunFlowStatement(const Statement& s, Frame& f);  // REQUIRES: as FlowExecutor::Run
  // Caught by TRY, rolls back (XACT_ABORT), ends the batch or only the statement; reported
  // unless caught.
  Flow OnStatementError(const SqlError& e, int line, Frame& f);
  std::optional<Value> CallErrorFunction(const std::string& name);  // ERROR_*(), XACT_STATE()
  void EndBatchTransactionState(Frame& f);  // an uncommittable transaction rolls back at the end
  class FlowCallContext;
  FlowState flow_state_;
  CursorSet cursors_;
  std::optional<PendingBulkLoad> pending_bulk_;
};

// The procedure's own name in "server.db.owner.name" or "db..name", without brackets.
std::string ProcedureBaseName(const std::string& written);
// The same name with its database and owner.
ObjectName ProcedureObjectName(const std::string& written);

// Counts a session made, for @@CONNECTIONS.
void CountConnection();

// The database id of a schema name "d<dbid>" or "d<dbid>_<fileid>", or 0.
int DbidOfSchema(const std::string& schema);
// The schema a session attaches data file `fileid` of database `dbid` under.
std::string FileSchema(int dbid, int fileid);

}  // namespace standin::sql
