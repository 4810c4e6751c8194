#pragma once
// The jobs SQL Server Agent runs, read from msdb's own tables (sysjobs with a
// sysjobservers row for the local server, sysjobsteps, sysjobschedules and
// sysschedules), and the history it writes there (sysjobhistory, with the last run
// kept in sysjobsteps and sysjobservers, as SQL Server Agent keeps them).
//
// Thread-safe: every call opens its own connection to the msdb file, so a session's
// open transaction on msdb delays a call (up to SQLite's busy time-out) but never sees
// it half done.
#include <mutex>
#include <string>
#include <vector>

#include "standin/agent/Job.h"

namespace standin::sql {

// How much job history is kept: SQL Server Agent's defaults, 1000 rows in all and 100
// per job; the oldest rows go when a job's run ends.
struct JobHistoryLimits {
  int total_rows = 1000;
  int rows_per_job = 100;
};

class MsdbJobStore : public agent::JobStore {
 public:
  // `msdb_file`: msdb's primary file; `server_name`: @@SERVERNAME, for sysjobhistory.server.
  MsdbJobStore(std::string msdb_file, std::string server_name, JobHistoryLimits limits = {});

  // A read that fails (msdb locked past the time-out, or being restored) gives the jobs
  // of the last read that worked, so that a busy msdb never looks like "no jobs".
  std::vector<agent::AgentJob> LoadJobs() override;
  // A history row that cannot be written is lost; the job's run is not affected. The
  // rows of a job deleted while it ran are not written.
  void RecordHistory(const agent::HistoryRecord& record) override;

 private:
  std::vector<agent::AgentJob> ReadJobs();

  std::string msdb_file_;
  std::string server_name_;
  JobHistoryLimits limits_;
  std::mutex mutex_;  // guards last_jobs_
  std::vector<agent::AgentJob> last_jobs_;
};

}  // namespace standin::sql
