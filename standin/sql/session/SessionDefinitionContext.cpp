// What CREATE, ALTER and DROP of procedures and views read of this session and change on
// its connection, for the executor that runs them (definitions/DefinitionExecutor.h).
#include "standin/sql/definitions/DefinitionContext.h"
#include "standin/sql/definitions/DefinitionExecutor.h"
#include "standin/sql/session/SessionImpl.h"

namespace standin::sql {

// Hands the definition executor the session's current database, attachments, schema lists,
// connection and temp procedures. Each instance serves one statement or call and holds a reference
// to the session.
class SessionImpl::DefinitionStatementContext : public DefinitionContext {
 public:
  explicit DefinitionStatementContext(SessionImpl& session) : session_(session) {}

  DatabaseEntry CurrentDatabase() override { return *session_.catalog_.FindDatabase(session_.database_id_); }
  DatabaseEntry RequireDatabase(const std::string& name) override { return session_.RequireDatabase(name); }
  std::string Attach(const DatabaseEntry& db) override { return session_.Attach(db); }
  std::vector<std::string> SchemasOf(const DatabaseEntry& db) override { return session_.SchemasOf(db); }

  std::vector<std::vector<Value>> Query(const std::string& sql, const std::vector<Value>& params) override {
    return session_.db_->Query(sql, params);
  }
  int64_t Modify(const std::string& sql, const std::vector<Value>& params) override {
    return session_.Modify(sql, params);
  }
  // Returns null when the session has no pending changes for dbid, leaving nothing to log into.
  ChangeSetWriter* LoggedChanges(int dbid) override {
    PendingChanges* pending = session_.PendingFor(dbid);
    return pending ? &pending->changes : nullptr;
  }

  TempProcedures& TempProceduresFor(const std::string& name) override { return session_.TempProceduresFor(name); }
  int spid() const override { return session_.spid_; }

  // Returns the translated SQL together with the parameters the translator collected.
  TranslatedQuery TranslateView(const SelectStmt& select, const std::string& schema) override {
    // While the view is translated, the session's names resolve beside it (TableSql).
    Translator tr(session_);
    TranslatedQuery query;
    // view_schema_ is cleared on both the normal and the throwing path, so name resolution after
    // the view's translation is not affected by it.
    session_.view_schema_ = schema;
    try {
      query.sql = tr.Select(select);
    } catch (...) {
      session_.view_schema_.clear();
      throw;
    }
    session_.view_schema_.clear();
    query.params = std::move(tr.params);
    return query;
  }

 private:
  SessionImpl& session_;
};

void SessionImpl::RunDefinitionStatement(const Statement& s) {
  DefinitionStatementContext context(*this);
  DefinitionExecutor(context).Run(s);
}

// Runs through a fresh definition context each time; the catalog source calls this with create
// false.
std::string SessionImpl::ProcedureTable(const DatabaseEntry& db, bool create) {
  DefinitionStatementContext context(*this);
  return DefinitionExecutor(context).ProcedureTable(db, create);
}

}  // namespace standin::sql
