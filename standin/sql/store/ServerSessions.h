#pragma once
// What every session of the server is doing, for sysprocesses, sp_who and the
// sys.dm_exec_* views: each session publishes its own entry here and reads the others'.
// Thread-safe: every member may be called from any session thread.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace standin::sql {

struct SessionActivity {
  int spid = 0;
  std::string login;
  bool sysadmin = false;
  std::string host;
  std::string program;
  uint32_t host_process_id = 0;
  bool user_process = true;  // false for SQL Server Agent's job step sessions
  std::string login_time;    // "YYYY-MM-DD HH:MM:SS.mmm", local time
  std::string client_address;  // empty: no network connection (a job step's session)
  int client_port = 0;
  std::string local_address;
  int local_port = 0;
  std::string connection_id;  // a uniqueidentifier's text
  int dbid = 1;
  // The request running now, if any: its start, its statement's command ("SELECT",
  // "BACKUP DATABASE", ...) and, for BACKUP and RESTORE, how far it is.
  bool running = false;
  int request_id = 0;  // counts the session's requests
  std::string request_start;
  std::string command = "AWAITING COMMAND";
  double percent_complete = 0;
  std::string last_request_end;
  int open_transactions = 0;
  int64_t row_count = 0;
  int prev_error = 0;
  int isolation_level = 2;  // as sys.dm_exec_sessions numbers it: 1 read uncommitted ... 5 snapshot
  bool encrypted = false;   // the connection is encrypted as a whole, not only its login
};

class ServerSessions {
 public:
  ServerSessions();  // with the server: its start is now
  const std::string& started() const { return started_; }  // as sys.dm_os_sys_info shows it
  void Add(const SessionActivity& activity);
  void Remove(int spid);
  // Runs `change` on the entry of `spid` under the lock; nothing when there is none.
  void Update(int spid, const std::function<void(SessionActivity&)>& change);
  std::vector<SessionActivity> List() const;  // by spid
  // How `spid` is ended from another session (ALTER DATABASE ... WITH ROLLBACK IMMEDIATE):
  // its running batch is cancelled and its connection closed. Kept until Remove(spid);
  // `end` must stay callable until then and must not call back into this object.
  void SetEnder(int spid, std::function<void()> end);
  // Ends every session but `except` whose current database is `dbid`; returns how many.
  int EndSessionsIn(int dbid, int except);

 private:
  const std::string started_;
  mutable std::mutex mutex_;
  std::map<int, SessionActivity> sessions_;
  std::map<int, std::function<void()>> enders_;
};

}  // namespace standin::sql
