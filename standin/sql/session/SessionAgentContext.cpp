// What msdb's SQL Server Agent procedures read and write of this session, for the executor
// that runs them (msdb/AgentProcedureExecutor.h).
#include <utility>

#include "platform/Text.h"
#include "standin/sql/msdb/AgentProcedureContext.h"
#include "standin/sql/msdb/AgentProcedureExecutor.h"
#include "standin/sql/msdb/JobProcArgs.h"
#include "standin/sql/msdb/ServerAgent.h"
#include "standin/sql/session/SessionImpl.h"

namespace standin::sql {

// Gives the Agent procedure executor this session's queries, login checks, output parameters and
// the current frame's client stream. It holds references, so it lives for one CallAgentProcedure
// call.
class SessionImpl::AgentProcedureCallContext : public AgentProcedureContext {
 public:
  AgentProcedureCallContext(SessionImpl& session, Frame& f, std::vector<CallArg>& args)
      : session_(session), f_(f), args_(args) {}

  Catalog& catalog() override { return session_.catalog_; }
  // Looks up msdb, attaches it and returns the schema name under which its tables are reached.
  std::string MsdbSchema() override { return session_.Attach(session_.RequireDatabase("msdb")); }
  QueryResult Query(const std::string& sql, const std::vector<Value>& params) override {
    return session_.Query(sql, params, nullptr, nullptr);
  }
  int64_t Modify(const std::string& sql, const std::vector<Value>& params) override {
    return session_.Modify(sql, params);
  }
  // Reads the rowid SQLite gave the connection's last INSERT, so it belongs right after the Modify
  // that made the row.
  int64_t last_insert_rowid() override { return sqlite3_last_insert_rowid(session_.db_->handle()); }
  Value ServerName() override { return session_.VariableValue("@@servername"); }

  std::string login_name() const override { return session_.login_.name; }
  bool IsSysadmin() const override { return session_.IsSysadmin(); }
  void RequireSysadmin() override { session_.RequireSysadmin(); }

  // Null when no agent extension is present.
  ServerAgent* agent() override { return session_.extensions_ ? session_.extensions_->agent : nullptr; }
  void NoteJobsChanged() override { session_.jobs_changed_ = true; }
  // Returns the previous setting, so the caller can restore it after its writes to the job tables.
  bool AllowJobTableWrites(bool allow) override { return std::exchange(session_.in_job_procedure_, allow); }

  // Writes the value to every argument of that name marked OUTPUT. Names are compared lowercased,
  // so lower_name must already be lowercase.
  void SetOutput(const std::string& lower_name, const Value& value) override {
    for (CallArg& c : args_)
      if (platform::LowerText(c.name) == lower_name && c.output) c.value = value;
  }
  void Message(const ServerMessage& m) override { f_.sink.Message(m); }
  void SendResult(const QueryResult& r) override { session_.SendResult(r, f_); }
  void SendReply(const QueryResult& r) override { session_.SendReply(r.columns, r.rows, f_); }

 private:
  SessionImpl& session_;
  Frame& f_;
  std::vector<CallArg>& args_;
};

bool SessionImpl::CallAgentProcedure(const std::string& lower_name, std::vector<CallArg>& args, Frame& f,
                                     int* status) {
  // Returns false for names the executor does not run, leaving them to other handlers.
  if (!AgentProcedureExecutor::Runs(lower_name)) return false;
  // The executor gets name and value pairs; only SetOutput writes back into args.
  std::vector<jobs::ProcArgument> views;
  for (const CallArg& a : args) views.push_back({a.name, a.value});
  AgentProcedureCallContext context(*this, f, args);
  AgentProcedureExecutor(context).Call(lower_name, views, status);
  return true;
}

void SessionImpl::NotifyAgentOfJobChanges() {
  if (!jobs_changed_ || trancount_ > 0) return;  // the agent reads committed rows only
  // The flag is cleared only when this point is reached outside a transaction, so changes made
  // inside one are reported on a later call.
  jobs_changed_ = false;
  if (extensions_ && extensions_->agent) extensions_->agent->scheduler().JobsChanged();
}

}  // namespace standin::sql
