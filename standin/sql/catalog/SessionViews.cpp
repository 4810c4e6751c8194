// The process views: sys.dm_exec_sessions, sys.dm_exec_connections, sys.dm_exec_requests and
// sysprocesses. A login without VIEW SERVER STATE sees only its own session; that session
// shows the statement that reads the view as running.
#include "standin/sql/catalog/ViewFamilies.h"

namespace standin::sql::catalog {

// One row per visible session, in the shape of the view named.
std::vector<Row> ProcessRows(ViewSource& source, const std::string& view, const DatabaseEntry&) {
  std::vector<Row> rows;
  // Each view shapes the shared session list in its own branch. A continue inside a branch drops
  // the session from that view only.
  for (const SessionActivity& a : source.catalog().sessions().List()) {
    const bool own = a.spid == source.spid();
    // Other sessions are shown only to a login that may see server state.
    if (!own && !source.sees_server_state()) continue;
    // This session runs the statement that reads the view: its own row shows it so.
    const bool running = own || a.running;
    // A running session whose command is WAITFOR counts as waiting, which yields suspended status
    // and the WAITFOR wait type.
    const bool waiting = running && a.command == "WAITFOR";
    const Value sid = source.LoginSid(T(a.login));
    Row r;
    if (view == "sys.dm_exec_sessions") {
      r["session_id"] = I(a.spid);
      r["login_time"] = T(a.login_time);
      r["host_name"] = T(a.host);
      r["program_name"] = T(a.program);
      r["host_process_id"] = I(a.host_process_id);
      // Sessions with no client address, such as job steps, report a NULL interface.
      r["client_interface_name"] = a.client_address.empty() ? Value::Null() : T("ODBC");
      r["security_id"] = sid;
      r["login_name"] = T(a.login);
      r["nt_domain"] = T("");
      r["nt_user_name"] = T("");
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
      // The reading session takes its isolation level and option columns from the source's current
      // state. Other sessions use what their activity record holds.
      r["transaction_isolation_level"] = I(own ? source.isolation_level() : a.isolation_level);
      if (own) source.AddOptionValues(r);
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
      // Only running sessions have a request. The reader's own session always does, and reports
      // SELECT as its command.
      if (!running) continue;
      r["session_id"] = I(a.spid);
      r["request_id"] = I(0);
      r["start_time"] = T(a.request_start);
      r["status"] = T(waiting ? "suspended" : "running");
      r["command"] = T(own ? "SELECT" : a.command);
      r["database_id"] = I(own ? source.database_id() : a.dbid);
      r["wait_type"] = waiting ? T("WAITFOR") : Value::Null();
      r["open_transaction_count"] = I(own ? source.transaction_count() : a.open_transactions);
      r["percent_complete"] = Value::Float(a.percent_complete);
      r["transaction_isolation_level"] = I(own ? source.isolation_level() : a.isolation_level);
      if (own) source.AddOptionValues(r);
    } else {
      r["spid"] = I(a.spid);
      r["waittype"] = Value::Binary(std::string(2, '\0'));
      r["dbid"] = I(own ? source.database_id() : a.dbid);
      r["login_time"] = T(a.login_time);
      r["last_batch"] = T(a.request_start);
      r["open_tran"] = I(own ? source.transaction_count() : a.open_transactions);
      // Precedence: the reader is always runnable. Otherwise a waiting session is suspended,
      // another running one is runnable, and the rest are sleeping.
      r["status"] = T(own ? "runnable" : waiting ? "suspended" : running ? "runnable" : "sleeping");
      std::string sid_bytes = sid.s;
      // sysprocesses carries an 86-byte sid, so the login sid is zero-padded to that width, and
      // resize would cut a longer one.
      sid_bytes.resize(86, '\0');
      r["sid"] = Value::Binary(sid_bytes);
      r["hostname"] = T(a.host);
      r["program_name"] = T(a.program);
      // A host process id of 0 shows as an empty string.
      r["hostprocess"] = T(a.host_process_id ? std::to_string(a.host_process_id) : "");
      // Idle sessions show AWAITING COMMAND instead of their last command.
      r["cmd"] = T(own ? "SELECT" : running ? a.command : "AWAITING COMMAND");
      // Sessions with a client address show a zeroed address and TCP/IP. Those without one leave
      // both empty.
      r["net_address"] = T(a.client_address.empty() ? "" : "000000000000");
      r["net_library"] = T(a.client_address.empty() ? "" : "TCP/IP");
      r["loginame"] = T(a.login);
      r["context_info"] = Value::Binary(std::string(128, '\0'));
      r["sql_handle"] = Value::Binary(std::string(20, '\0'));
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace standin::sql::catalog
