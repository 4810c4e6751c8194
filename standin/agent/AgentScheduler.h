#pragma once
// SQL Server Agent's job runner: fires the schedules of the jobs in a JobStore on time,
// runs each job on a thread of its own step by step (T-SQL in a new session of the
// job's owner), honours the steps' on-success and on-fail actions and retries, writes
// step and job history, and stops a running job on request.
//
// Thread-safe. Tick() is what moves time on: the agent service calls it every second;
// tests call it after setting their clock. Job ids are compared without case and braces.
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "standin/agent/AgentClock.h"
#include "standin/agent/Job.h"
#include "standin/sql/Engine.h"

namespace standin::agent {

// Opens a session of `login` in `database`; nullptr with `error` set when it cannot.
using SessionFactory =
    std::function<std::unique_ptr<sql::Session>(const std::string& login, const std::string& database, std::string* error)>;

class AgentScheduler {
 public:
  AgentScheduler(JobStore& store, SessionFactory sessions, const AgentClock& clock);
  ~AgentScheduler();  // stops running jobs and waits for their threads
  AgentScheduler(const AgentScheduler&) = delete;
  AgentScheduler& operator=(const AgentScheduler&) = delete;

  // Loads the jobs and fires the schedules of freq_type 64 (the agent's start).
  void OnAgentStart();
  // Reloads changed jobs, fires every schedule that is due, wakes waiting retries.
  void Tick();
  // The jobs, steps or schedules changed in the store: reload before the next use. A
  // running job that is no longer in the store is stopped when the reload finds it gone.
  void JobsChanged();
  // Becoming idle fires the schedules of freq_type 128 (once per idle period).
  void SetIdle(bool idle);

  enum class StartResult { Started, AlreadyRunning, NoSuchJob };
  // sp_start_job. `running_by` receives who started a run already going ("User sa");
  // `start_step_id` other than 0 starts at that step instead of the job's first.
  StartResult StartJob(const std::string& job_id, const std::string& user, std::string* running_by = nullptr,
                       int start_step_id = 0);
  enum class StopResult { StopRequested, NotRunning };
  // sp_stop_job: the running step's batch is cancelled and the job ends as stopped, no
  // later step starting. A step whose batch ran to its end all the same (its last statement
  // took no notice) is recorded as it ended, with a note that the stop came too late; a
  // job whose last step was so ends as that step did.
  StopResult StopJob(const std::string& job_id, const std::string& user);
  void StopAll(const std::string& user);

  bool IsRunning(const std::string& job_id) const;
  // The step a running job is at (sp_help_job current_execution_step); nullopt when idle.
  struct StepProgress {
    int step_id = 0;
    std::string step_name;
    int retry_attempt = 0;
  };
  std::optional<StepProgress> CurrentStep(const std::string& job_id) const;
  // Blocks until no job runs (called on a job's own thread: until no other job runs).
  void WaitForJobs();
  // The earliest next run over the job's schedules (sp_help_job next_run_date/time).
  std::optional<LocalSeconds> NextRun(const std::string& job_id) const;
  // When the schedule last fired while the agent ran; a next run is due after it.
  std::optional<LocalSeconds> LastFired(const std::string& job_id, int schedule_id) const;

 private:
  struct Run;
  struct StepResult;

  void ReloadIfChanged();
  const AgentJob* FindJob(const std::string& normalized_id) const;
  void Launch(const AgentJob& job, std::string invoked_by);  // REQUIRES: mutex_ held
  void RunJob(AgentJob job, std::string invoked_by, std::shared_ptr<Run> run);
  StepResult RunStep(const AgentJob& job, const JobStep& step, Run& run);
  bool WaitUntil(LocalSeconds due, Run& run);  // false when stopped first
  static bool StopRequested(Run& run);
  void ReapFinished();

  JobStore& store_;
  SessionFactory sessions_;
  const AgentClock& clock_;

  std::mutex reload_mutex_;  // taken before mutex_, never while holding it
  mutable std::mutex mutex_;
  std::condition_variable changed_;  // ticks, stops and job ends
  std::vector<AgentJob> jobs_;
  bool loaded_ = false;
  bool dirty_ = true;
  bool idle_ = false;
  std::map<std::pair<std::string, int>, std::optional<LocalSeconds>> next_runs_;  // by job, schedule
  std::map<std::pair<std::string, int>, LocalSeconds> last_fired_;
  std::map<std::string, std::shared_ptr<Run>> running_;
  std::vector<std::thread> finished_;
};

}  // namespace standin::agent
