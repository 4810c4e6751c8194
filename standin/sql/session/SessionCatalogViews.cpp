// The catalog views as this session builds them: the rows come from the view table
// (catalog/), the session supplies what they read and keeps them as a temp table for the
// statement that named them. The procedures over the catalog (catalog/procs/) read the
// same views through the same source.
#include <utility>

#include "standin/sql/Messages.h"
#include "standin/sql/catalog/CatalogViews.h"
#include "standin/sql/catalog/ViewSource.h"
#include "standin/sql/catalog/procs/CatalogProcs.h"
#include "standin/sql/eval/Collation.h"
#include "standin/sql/parse/Parser.h"
#include "standin/sql/session/SessionImpl.h"

namespace standin::sql {

// Gives the catalog view builder and the catalog procedures read access to this session: its
// catalog, its connection, its settings, and the keys and collations of its tables. Each instance
// lives for one view build or one procedure call and holds a reference to the session.
class SessionImpl::CatalogSource : public catalog::ProcSource {
 public:
  explicit CatalogSource(SessionImpl& session) : session_(session) {}

  Catalog& catalog() override { return session_.catalog_; }
  std::vector<std::vector<Value>> Query(const std::string& sql) override { return session_.db_->Query(sql); }
  std::vector<std::vector<Value>> Query(const std::string& sql, const std::vector<Value>& params) override {
    return session_.db_->Query(sql, params);
  }
  // Builds the view's temp table if the current statement has not built it yet, and returns the
  // name to read it by. The result is dereferenced, so the name must be a known catalog view.
  std::string ViewTable(const ObjectName& view) override { return *session_.CatalogViewSql(view); }
  std::string MasterSchema() override {
    // Attach must run first so that attached_ has an entry for id 1 to return.
    session_.Attach(*session_.catalog_.FindDatabase(1));
    return session_.attached_[1];
  }
  std::vector<std::string> SchemasOf(const DatabaseEntry& db) override { return session_.SchemasOf(db); }
  std::string ProcedureTable(const DatabaseEntry& db) override { return session_.ProcedureTable(db, false); }
  std::optional<catalog::PrimaryKey> PrimaryKeyOf(const DatabaseEntry& db, const std::string& table) override {
    // The key lookups read the session's current database, so the database is switched to db for
    // the lookup. It is switched back when keep goes out of scope, also on an exception.
    const KeepDatabase keep(session_, db);
    const std::optional<TableKey> key = session_.PrimaryKeyOf(table);
    if (!key) return std::nullopt;
    // The key's columns are copied one by one, keeping each name and its sort direction in order.
    catalog::PrimaryKey out{key->name, key->index_id, {}};
    for (const TableKey::Column& c : key->columns) out.columns.push_back({c.name, c.descending});
    return out;
  }
  std::vector<UniqueKey> UniqueKeysOf(const DatabaseEntry& db, const std::string& table) override {
    const KeepDatabase keep(session_, db);
    return session_.UniqueKeysOf(table);
  }
  std::string DeclaredCollation(const std::string& schema, const std::string& table, const std::string& column) override {
    return session_.DeclaredCollation(schema, table, column);
  }
  std::vector<std::string> ExtendedProcedureNames() override {
    std::vector<std::string> names;
    // With no extensions loaded, the list is empty.
    if (session_.extensions_)
      for (const auto& p : session_.extensions_->procedures.List()) names.push_back(p.name);
    return names;
  }

  // Only a sysadmin sees server-wide state.
  bool sees_server_state() const override { return session_.IsSysadmin(); }
  int spid() const override { return session_.spid_; }
  std::string login_name() const override { return session_.login_.name; }
  int database_id() const override { return session_.database_id_; }
  int transaction_count() const override { return session_.trancount_; }
  int isolation_level() const override { return session_.IsolationLevelNumber(); }
  // Each on/off option is reported as 1 or 0 from its bit in the session's option set.
  void AddOptionValues(catalog::Row& r) const override {
    r["text_size"] = Value::Int(session_.text_size_);
    r["language"] = Value::Text(session_.language_);
    r["date_format"] = Value::Text(session_.date_settings_.order);
    r["date_first"] = Value::Int(session_.date_settings_.first_day);
    r["lock_timeout"] = Value::Int(session_.lock_timeout_);
    r["quoted_identifier"] = Value::Int(session_.OptionOn(kOptQuotedIdentifier) ? 1 : 0);
    r["arithabort"] = Value::Int(session_.OptionOn(kOptArithAbort) ? 1 : 0);
    r["ansi_null_dflt_on"] = Value::Int(session_.OptionOn(kOptAnsiNullDfltOn) ? 1 : 0);
    r["ansi_warnings"] = Value::Int(session_.OptionOn(kOptAnsiWarnings) ? 1 : 0);
    r["ansi_padding"] = Value::Int(session_.OptionOn(kOptAnsiPadding) ? 1 : 0);
    r["ansi_nulls"] = Value::Int(session_.OptionOn(kOptAnsiNulls) ? 1 : 0);
    r["concat_null_yields_null"] = Value::Int(session_.OptionOn(kOptConcatNullYieldsNull) ? 1 : 0);
  }
  Value LoginId(const Value& login) override { return *session_.CallMetadataFunction("SUSER_ID", {login}); }
  Value LoginSid(const Value& login) override { return *session_.CallMetadataFunction("SUSER_SID", {login}); }

 private:
  // The key functions read the current database's tables.
  struct KeepDatabase {
    // The members bind in declaration order. id refers to the session's database_id_, then
    // exchange puts db.dbid there and keeps the old value in saved.
    KeepDatabase(SessionImpl& session, const DatabaseEntry& db)
        : id(session.database_id_), saved(std::exchange(session.database_id_, db.dbid)) {}
    ~KeepDatabase() { id = saved; }
    int& id;
    int saved;
  };

  SessionImpl& session_;
};

// Returns nullopt when the name is not a catalog view. Otherwise it returns the quoted name of a
// temp table holding the view's rows, built at most once per statement serial, so a statement that
// names a view reads its rows as they stood then.
std::optional<std::string> SessionImpl::CatalogViewSql(const ObjectName& name) {
  const catalog::ViewSpec* view = catalog::FindView(name);
  if (!view) return std::nullopt;
  // A database-qualified name builds that database's view; an unqualified one builds the current
  // database's.
  DatabaseEntry db = name.database.empty() ? *catalog_.FindDatabase(database_id_) : RequireDatabase(name.database);
  const std::string key = catalog::ViewKey(*view);
  // Server-scoped views get suffix 0, so one table serves every database. Others carry the dbid:
  // view key K in database 5 gives "$catalog K 5".
  const std::string table = "$catalog " + key + " " + std::to_string(view->scope == catalog::Scope::Server ? 0 : db.dbid);
  const std::string table_sql = "temp." + QuoteIdent(table);
  auto built = catalog_views_built_.find(table);
  // If the table was already built during this statement, it is reused, so repeated references in
  // one statement see the same rows.
  if (built != catalog_views_built_.end() && built->second == statement_serial_) return table_sql;

  // Building this view is refused with error 297 to anyone but a sysadmin.
  if (key == "sys.dm_exec_connections" && !IsSysadmin()) throw SqlError{297, 16, kNoPermissionForAction};
  CatalogSource source(*this);
  std::vector<std::vector<Value>> rows = catalog::ViewRows(*view, source, db);
  std::string ddl;
  // Each column gets its declared type. Text columns also get the session collation, so
  // comparisons on them follow it.
  for (const catalog::ColumnSpec& c : view->columns) {
    TypeName type;
    ParseTypeName(c.type, &type);
    ddl += (ddl.empty() ? "" : ", ") + QuoteIdent(c.name) + " " + type.ToSql() +
           (IsTextType(type.type) ? std::string(" COLLATE ") + kCollationName : std::string());
  }
  std::string insert = "INSERT INTO " + table_sql + " VALUES (";
  // Placeholders are numbered: three columns give "VALUES (?1, ?2, ?3)".
  for (size_t i = 0; i < view->columns.size(); ++i) insert += (i ? ", ?" : "?") + std::to_string(i + 1);
  insert += ")";
  // Filling the view is no change of the caller's: @@IDENTITY stays as it was.
  const sqlite3_int64 last_rowid = sqlite3_last_insert_rowid(db_->handle());
  // The savepoint makes the drop, the create and the inserts one unit. If any of them fails, the
  // rollback restores the old table if there was one, and the built map is not updated, so the
  // next reference builds the table again.
  db_->Exec("SAVEPOINT arkwell_catalog_view");
  try {
    db_->Exec("DROP TABLE IF EXISTS " + table_sql);
    db_->Exec("CREATE TABLE " + table_sql + " (" + ddl + ")");
    for (const auto& row : rows) db_->Query(insert, row);
    db_->Exec("RELEASE arkwell_catalog_view");
  } catch (...) {
    db_->Exec("ROLLBACK TO arkwell_catalog_view");
    db_->Exec("RELEASE arkwell_catalog_view");
    // The insert rowid is restored on the failing path too, before the error is rethrown.
    sqlite3_set_last_insert_rowid(db_->handle(), last_rowid);
    throw;
  }
  sqlite3_set_last_insert_rowid(db_->handle(), last_rowid);
  // Records the statement serial, so this table counts as current until the serial moves on.
  catalog_views_built_[table] = statement_serial_;
  return table_sql;
}

// Runs the named catalog procedure and returns true, with its result sets and messages sent to f
// and *status set to 0. Returning false means lower_name names no catalog procedure, and nothing
// was run or sent.
bool SessionImpl::CallCatalogProc(const std::string& lower_name, const ObjectName& written, std::vector<CallArg>& args,
                                  Frame& f, int* status) {
  const catalog::ProcSpec* proc = catalog::FindProc(lower_name);
  if (!proc) return false;
  std::vector<catalog::ProcArg> given;
  // Arguments left to their default are not passed, so ProcArgs binds only the arguments actually
  // given against the declared parameters.
  for (const CallArg& a : args)
    if (!a.use_default) given.push_back({a.name, a.value});
  const catalog::ProcArgs bound(lower_name, proc->parameters, given);
  *status = 0;
  if (proc->reads_file_sizes) catalog_.GrowFiles();  // sizes as the data stands
  ++statement_serial_;  // an RPC runs no statement first: views built before this call are built again
  // The views of the database the procedure was called in (db..sp_tables), else the current one.
  const DatabaseEntry db = written.database.empty() ? *catalog_.FindDatabase(database_id_) : RequireDatabase(written.database);

  class Output : public catalog::ProcOutput {
   public:
    Output(SessionImpl& session, Frame& f, const std::string& procedure) : session_(session), f_(f), procedure_(procedure) {}
    void Send(const std::vector<ColumnInfo>& columns, const std::vector<std::vector<Value>>& rows) override {
      session_.SendReply(columns, rows, f_);
    }
    void Inform(const std::string& text) override {
      ServerMessage m;
      m.text = text;
      m.procedure = procedure_;
      f_.sink.Message(m);
    }

   private:
    SessionImpl& session_;
    Frame& f_;
    // Refers to lower_name, which stays valid because out lives only within this call.
    const std::string& procedure_;
  };
  CatalogSource source(*this);
  Output out(*this, f, lower_name);
  proc->run(catalog::ProcCall{source, out, lower_name, bound, db});
  return true;
}

}  // namespace standin::sql
