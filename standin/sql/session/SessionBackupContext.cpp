// What BACKUP and RESTORE read of this session and where their output goes, for the
// executor that runs them (backup/BackupExecutor.h).
#include "standin/sql/Messages.h"
#include "standin/sql/backup/BackupContext.h"
#include "standin/sql/backup/BackupExecutor.h"
#include "standin/sql/session/SessionImpl.h"

namespace standin::sql {

// Serves BackupExecutor from this session and the current frame; RunBackupStatement builds one for
// each statement.
class SessionImpl::BackupStatementContext : public BackupContext {
 public:
  BackupStatementContext(SessionImpl& session, Frame& f) : session_(session), f_(f) {}

  Catalog& catalog() override { return session_.catalog_; }
  Value Evaluate(const Expr& e) override { return session_.Evaluate(e); }
  std::string ServerProperty(const std::string& name) override {
    // Server properties come from SERVERPROPERTY as the session evaluates it, taken as text.
    return session_.CallStateFunction("SERVERPROPERTY", {Value::Text(name)}).s;
  }

  std::string login_name() const override { return session_.login_.name; }
  void RequireSysadmin() override { session_.RequireSysadmin(); }
  int transaction_count() const override { return session_.trancount_; }
  bool cancelled() const override { return session_.cancel_; }

  void Detach(int dbid) override { session_.Detach(dbid); }
  void NoteProgress(double percent) override { session_.NoteProgress(percent); }

  void Message(const ServerMessage& m) override { f_.sink.Message(m); }
  void SendResult(const std::vector<ColumnInfo>& columns, const std::vector<std::vector<Value>>& rows) override {
    session_.SendReply(columns, rows, f_);
  }
  // Reports the errors in order, keeps the last one's number as the statement's error, and sends a
  // failed done; errors must not be empty.
  void FailStatement(const std::vector<SqlError>& errors, int line) override {
    for (const SqlError& e : errors) session_.ReportError(e, line, f_);
    session_.statement_error_ = errors.back().number;
    session_.SendDone(f_, false, 0, true);
  }
  // Maps an SQLite error by letting ThrowSqlite throw its SqlError and catching it.
  SqlError ErrorOf(const SqliteError& e) override {
    try {
      session_.ThrowSqlite(e);
    } catch (const SqlError& mapped) {
      return mapped;
    }
  }

 private:
  SessionImpl& session_;
  Frame& f_;
};

void SessionImpl::RunBackupStatement(const Statement& s, Frame& f) {
  BackupStatementContext context(*this, f);
  BackupExecutor executor(context);
  if (s.kind == StmtKind::Backup)
    executor.Backup(s);
  else
    executor.Restore(s);
}

}  // namespace standin::sql
