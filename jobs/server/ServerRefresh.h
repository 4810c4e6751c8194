#pragma once
// The server refresh: TServerInfo::Refresh (declared in ServerInfo.h) and its helpers.
//
// A refresh runs its steps in this order; the code of the running step prefixes the error
// text ("E1004:Timeout expired"):
//
//   code  step                                              kinds
//   0     connection; sysadmin check and server facts       every kind (check: rkAll, rkLogin)
//   1000  agent service: installed, version, options        rkAll, rkService
//   1001  the agent's templates                             rkAll, rkTemplates
//   1002  databases with their sizes                        rkAll, rkDatabases, rkViews*
//   1003  SQL Server Agent jobs of this system              rkAll, rkJobs, rkViews
//   1004  new history entries                               rkAll, rkHistory, rkViews
//   1005  the agent's running operations                    rkAll, rkActivity, rkViews
//   1006  database nodes of the server's tree node          rkAll, rkDatabases, rkViews*
//
// * rkViews reads the database names first and runs 1002 and 1006 only when they are others
// than the entries' (a database made, restored or dropped elsewhere).
//
// Steps 1000 to 1006 run only while the state is ssConnected. Each step reads its rows
// into new objects without the data lock and publishes them under it. A failing step ends
// the run; data of earlier steps stays. A sysadmin refusal is no failure: the state is
// ssNotSysAdmin and nothing more runs.
//
// Threads: any thread; FBusy admits one refresh per server at a time. Tree work (deleting
// and rebuilding the database nodes) is handed to the UI thread and waited for.
#include <stdexcept>
#include <string>

#include "jobs/server/ServerProperties.h"

namespace jobs {

// Step codes of the refresh.
enum TRefreshStep : int {
  kStepConnection = 0,
  kStepService = 1000,
  kStepTemplates = 1001,
  kStepDatabases = 1002,
  kStepJobs = 1003,
  kStepHistory = 1004,
  kStepActivity = 1005,
  kStepDatabaseNodes = 1006,
};

// The agent refused a request of the refresh; the message is the agent's text.
class ERefreshError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The backup folder the agent's options get while they name none: the server's own backup
// folder exactly as the server writes it (names are case-sensitive), else "BACKUP" beside
// the data folder.
std::string DefaultBackupFolder(const TServerProperties& Server);

// sp_help_job's current_execution_status: 4 is idle, 5 suspended; every other state is a
// run under way (executing, waiting for a thread, between retries, finishing).
bool AgentRunsJob(int ExecutionStatus);

// The job payload of a job step's command: upper-cased, the text between the first and
// second double quote after the first BACKUPCOMMAND; empty when any of them is missing.
std::string GetJobCommandPayload(const std::string& Command);
// The verb of a job step's command: upper-cased, the text after the first BACKUPCOMMAND
// up to the first double quote, trimmed; empty when either is missing. For a step of this
// system it keeps the opening single quote ("'BACKUP").
std::string GetJobCommandVerb(const std::string& Command);

}  // namespace jobs
