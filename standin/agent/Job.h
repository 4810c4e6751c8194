#pragma once
// SQL Server Agent jobs as the scheduler sees them, and the store it reads them from
// and writes their history to (the engine implements it over msdb: sysjobs,
// sysjobsteps, sysschedules, sysjobhistory).
#include <string>
#include <vector>

#include "standin/agent/Schedule.h"

namespace standin::agent {

enum StepAction : int { kQuitWithSuccess = 1, kQuitWithFailure = 2, kGoToNextStep = 3, kGoToStep = 4 };
enum RunStatus : int { kRunFailed = 0, kRunSucceeded = 1, kRunRetry = 2, kRunCanceled = 3, kRunInProgress = 4 };

struct JobStep {
  int step_id = 1;
  std::string step_name;
  std::string subsystem = "TSQL";
  std::string command;
  std::string database_name = "master";
  int on_success_action = kQuitWithSuccess;
  int on_success_step_id = 0;
  int on_fail_action = kQuitWithFailure;
  int on_fail_step_id = 0;
  int retry_attempts = 0;
  int retry_interval = 0;  // minutes
};

struct JobSchedule {
  int schedule_id = 0;
  std::string name;
  AgentSchedule schedule;
};

struct AgentJob {
  std::string job_id;  // as msdb shows it: upper case, no braces
  std::string name;
  bool enabled = true;
  std::string owner;  // the login the steps run as
  int start_step_id = 1;
  std::vector<JobStep> steps;
  std::vector<JobSchedule> schedules;
};

// One sysjobhistory row: a step's outcome, or the job's (step_id 0, "(Job outcome)").
struct HistoryRecord {
  std::string job_id;
  int step_id = 0;
  std::string step_name;
  int sql_message_id = 0;
  int sql_severity = 0;
  std::string message;
  int run_status = kRunSucceeded;
  int run_date = 0;      // yyyymmdd, when the step or job started
  int run_time = 0;      // hhmmss
  int run_duration = 0;  // hhmmss
  int retries_attempted = 0;
};

class JobStore {
 public:
  virtual ~JobStore() = default;
  // The jobs this server runs (those with the local server as a target), enabled or
  // not. Called by the scheduler's threads; must be thread-safe.
  virtual std::vector<AgentJob> LoadJobs() = 0;
  // Called from job threads, in the order the rows happen; must be thread-safe.
  virtual void RecordHistory(const HistoryRecord& record) = 0;
};

}  // namespace standin::agent
