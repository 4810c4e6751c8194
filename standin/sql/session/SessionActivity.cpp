// This session's entry in the server's list of sessions, which the process views and
// KILL read: published at login, marked running for each request, told each statement.
#include "standin/sql/session/SessionImpl.h"

namespace standin::sql {
namespace {

// Formats the current time as the list's time columns hold it.
std::string Now() { return FormatDateTime(NowMs(false)); }

// The command sysprocesses and sys.dm_exec_requests show for a statement.
std::string CommandOf(const Statement& s) {
  // Maps a statement kind to its command text; any kind not listed shows as SELECT.
  switch (s.kind) {
    case StmtKind::Select: return "SELECT";
    case StmtKind::Insert: return "INSERT";
    case StmtKind::Update: return "UPDATE";
    case StmtKind::Delete: return "DELETE";
    case StmtKind::Exec: case StmtKind::ExecString: return "EXECUTE";
    case StmtKind::CreateTable: return "CREATE TABLE";
    case StmtKind::DropTable: return "DROP TABLE";
    case StmtKind::TruncateTable: return "TRUNCATE TABLE";
    case StmtKind::CreateDatabase: return "CREATE DATABASE";
    case StmtKind::AlterDatabase: return "ALTER DATABASE";
    case StmtKind::DropDatabase: return "DROP DATABASE";
    case StmtKind::Dbcc: return "DBCC";
    case StmtKind::WaitFor: return "WAITFOR";
    case StmtKind::BeginTran: return "BEGIN TRANSACTION";
    case StmtKind::CommitTran: return "COMMIT TRANSACTION";
    case StmtKind::RollbackTran: return "ROLLBACK TRANSACTION";
    case StmtKind::CreateProcedure: return "CREATE PROCEDURE";
    case StmtKind::CreateView: return "CREATE VIEW";
    case StmtKind::SetOption: return "SET OPTION ON";
    case StmtKind::Backup:
    case StmtKind::Restore: {
      // A statement with no backup spec counts as the DATABASE form; for example, BACKUP with a
      // Log action gives BACKUP LOG.
      const bool log = s.backup && s.backup->action == BackupSpec::Action::Log;
      const char* verb = s.kind == StmtKind::Backup ? "BACKUP " : "RESTORE ";
      if (s.backup && s.backup->action == BackupSpec::Action::HeaderOnly) return "RESTORE HEADERON";
      if (s.backup && s.backup->action == BackupSpec::Action::FileListOnly) return "RESTORE HEADERON";
      if (s.backup && s.backup->action == BackupSpec::Action::VerifyOnly) return "RESTORE VERIFYON";
      return std::string(verb) + (log ? "LOG" : "DATABASE");
    }
    default: return "SELECT";
  }
}

}  // namespace

// ---- the server's list of sessions

void SessionImpl::PublishSession() {
  // Adds this session's row at login. The login time also seeds the last request end and the
  // request start.
  SessionActivity a;
  a.spid = spid_;
  a.login = login_.name;
  a.sysadmin = login_.sysadmin;
  a.host = request_.host;
  a.program = request_.application;
  a.host_process_id = request_.client_process_id;
  a.login_time = Now();
  a.last_request_end = a.login_time;
  a.request_start = a.login_time;
  a.client_address = request_.client_address;
  a.client_port = request_.client_port;
  a.local_address = request_.local_address;
  a.local_port = request_.local_port;
  a.encrypted = request_.encrypted;
  a.isolation_level = IsolationLevelNumber();
  a.dbid = database_id_;
  // Each publication gets a newly made GUID as its connection id.
  a.connection_id = GuidText(NewGuidText());
  catalog_.sessions().Add(a);
  // Registers Cancel as what this session's entry calls when the list ends the session.
  catalog_.sessions().SetEnder(spid_, [this] { Cancel(); });  // a connection's front end adds its close
}

SessionImpl::RequestScope SessionImpl::BeginRequest() {
  // Marks the request as running and gives it the next request id.
  catalog_.sessions().Update(spid_, [](SessionActivity& a) {
    a.running = true;
    ++a.request_id;
    a.request_start = Now();
    a.percent_complete = 0;
  });
  return RequestScope{*this};
}

// Runs however the request ends. It records the database, open transactions, row count and last
// error as they stand at the end, copied into locals before the update.
SessionImpl::RequestScope::~RequestScope() {
  session.DropOrphanedGlobalTempTables();
  const int dbid = session.database_id_, trancount = session.trancount_, error = session.last_error_;
  const int64_t rows = session.rowcount_;
  session.catalog_.sessions().Update(session.spid_, [&](SessionActivity& a) {
    a.running = false;
    a.command = "AWAITING COMMAND";
    a.last_request_end = Now();
    a.percent_complete = 0;
    a.dbid = dbid;
    a.open_transactions = trancount;
    a.row_count = rows;
    a.prev_error = error;
  });
}

void SessionImpl::NoteStatement(const Statement& s) {
  // The serial counts every statement. Block, If and While leave the shown command alone, so the
  // list keeps naming the statement running inside them.
  ++statement_serial_;
  if (s.kind == StmtKind::Block || s.kind == StmtKind::If || s.kind == StmtKind::While) return;
  const std::string command = CommandOf(s);
  const int dbid = database_id_, trancount = trancount_;
  catalog_.sessions().Update(spid_, [&](SessionActivity& a) {
    a.command = command;
    a.percent_complete = 0;
    a.dbid = dbid;
    a.open_transactions = trancount;
  });
}

// Sets only the percentage, which BeginRequest, NoteStatement and the end of the request all reset
// to 0.
void SessionImpl::NoteProgress(double percent) {
  catalog_.sessions().Update(spid_, [percent](SessionActivity& a) { a.percent_complete = percent; });
}

}  // namespace standin::sql
