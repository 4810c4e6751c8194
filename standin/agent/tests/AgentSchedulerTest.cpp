// The job runner against a store in memory, fake sessions and a clock the test sets.
#include <gtest/gtest.h>

#include <thread>

#include "standin/agent/AgentScheduler.h"
#include "standin/agent/Messages.h"
#include "standin/agent/tests/FakeAgentParts.h"

namespace standin::agent {
namespace {

using test::Behaviour;
using test::Error;
using test::FakeSession;
using test::MemoryJobStore;

constexpr const char* kJobId = "1A2B3C4D-0000-4000-8000-00000000000A";

// The job step the console creates for a scheduled backup.
const std::string kBackupStep =
    "DECLARE @returncode int\r\nDECLARE @returninfo varchar(8000)\r\n"
    "EXECUTE master..backupcommand 'backup \"0A0B\"', @returncode OUT, @returninfo OUT\r\n"
    "IF @returncode <> 0\r\nBEGIN\r\nRAISERROR (@returninfo, 16, 1)\r\nEND\r\n";

AgentJob BackupJob() {
  AgentJob job;
  job.job_id = kJobId;
  job.name = "Backup O'Brien";
  job.owner = "sa";
  JobStep step;
  step.step_name = "execute master..backupcommand";
  step.command = kBackupStep;
  job.steps.push_back(step);
  JobSchedule daily;
  daily.schedule_id = 7;
  daily.name = "Schedule 1";
  daily.schedule.freq_type = kDaily;
  daily.schedule.freq_interval = 1;
  daily.schedule.active_start_date = 20240101;
  daily.schedule.active_start_time = 220000;
  job.schedules.push_back(daily);
  return job;
}

JobStep Step(int id, std::string command, int on_success, int on_fail) {
  JobStep s;
  s.step_id = id;
  s.step_name = "step " + std::to_string(id);
  s.command = std::move(command);
  s.on_success_action = on_success;
  s.on_fail_action = on_fail;
  return s;
}

class AgentSchedulerTest : public ::testing::Test {
 protected:
  // Batches: "ok", "print", "fail" (RAISERROR severity 16), "block" (until cancelled),
  // "flaky" (fails until it has run three times); anything else succeeds quietly.
  std::unique_ptr<sql::Session> Open(const std::string& login, const std::string& database, std::string* error) {
    std::lock_guard lock(mutex_);
    logins_.push_back(login + "@" + database);
    if (refuse_sessions_) {
      *error = "Login failed for user 'nobody'.";
      return nullptr;
    }
    return std::make_unique<FakeSession>([this](const std::string& command, sql::ResultSink& sink,
                                                const std::atomic<bool>& cancelled) {
      {
        std::lock_guard command_lock(mutex_);
        commands_.push_back(command);
      }
      if (command == "print") sink.Message(Error(0, 0, "hello"));
      if (command == "fail") sink.Message(Error(50000, 16, "PIPE does not exist."));
      if (command == "flaky" && ++flaky_runs_ < 3) sink.Message(Error(50000, 16, "not yet"));
      if (command == "block") {
        blocked_ = true;
        while (!cancelled) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }

  std::vector<HistoryRecord> RunToEnd() {
    scheduler_.WaitForJobs();
    return store_.History();
  }

  MemoryJobStore store_;
  ManualClock clock_{ToLocalSeconds(20240110, 215959)};
  std::mutex mutex_;
  std::vector<std::string> logins_, commands_;
  bool refuse_sessions_ = false;
  std::atomic<int> flaky_runs_{0};
  std::atomic<bool> blocked_{false};
  AgentScheduler scheduler_{store_, [this](auto& l, auto& d, auto* e) { return Open(l, d, e); }, clock_};
};

TEST_F(AgentSchedulerTest, ScheduledJobRunsOnTimeAndWritesItsHistory) {
  store_.jobs = {BackupJob()};
  scheduler_.OnAgentStart();
  scheduler_.Tick();  // 21:59:59
  EXPECT_TRUE(RunToEnd().empty());
  clock_.Advance(1);
  scheduler_.Tick();  // 22:00:00
  auto history = RunToEnd();
  scheduler_.Tick();  // the same second again: no second run
  ASSERT_EQ(RunToEnd().size(), 2u);
  EXPECT_EQ(commands_, std::vector<std::string>{kBackupStep});
  EXPECT_EQ(logins_, std::vector<std::string>{"sa@master"});

  const HistoryRecord& step = history[0];
  EXPECT_EQ(step.step_id, 1);
  EXPECT_EQ(step.run_status, kRunSucceeded);
  EXPECT_EQ(step.message, "Executed as user: sa. The step succeeded.");
  EXPECT_EQ(step.run_date, 20240110);
  EXPECT_EQ(step.run_time, 220000);
  const HistoryRecord& outcome = history[1];
  EXPECT_EQ(outcome.step_id, 0);
  EXPECT_EQ(outcome.step_name, "(Job outcome)");
  EXPECT_EQ(outcome.run_status, kRunSucceeded);
  EXPECT_EQ(outcome.message,
            "The job succeeded.  The Job was invoked by Schedule 7 (Schedule 1).  "
            "The last step to run was step 1 (execute master..backupcommand).");
  EXPECT_EQ(outcome.job_id, kJobId);

  auto next = scheduler_.NextRun(std::string("{") + kJobId + "}");
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(DatePart(*next), 20240111);
  EXPECT_EQ(TimePart(*next), 220000);
}

TEST_F(AgentSchedulerTest, RaiserrorOfSeverity11OrMoreFailsTheStepWithItsText) {
  AgentJob job = BackupJob();
  job.steps = {Step(1, "print", kGoToNextStep, kQuitWithFailure), Step(2, "fail", kQuitWithSuccess, kQuitWithFailure)};
  store_.jobs = {job};
  ASSERT_EQ(scheduler_.StartJob(kJobId, "sa"), AgentScheduler::StartResult::Started);
  auto history = RunToEnd();
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0].run_status, kRunSucceeded);  // severity 0 is information
  EXPECT_EQ(history[0].message, "Executed as user: sa. hello [SQLSTATE 01000] (Message 0).  The step succeeded.");
  EXPECT_EQ(history[1].run_status, kRunFailed);
  EXPECT_EQ(history[1].message,
            "Executed as user: sa. PIPE does not exist. [SQLSTATE 42000] (Error 50000).  The step failed.");
  EXPECT_EQ(history[1].sql_message_id, 50000);
  EXPECT_EQ(history[1].sql_severity, 16);
  EXPECT_EQ(history[2].run_status, kRunFailed);
  EXPECT_EQ(history[2].message,
            "The job failed.  The Job was invoked by User sa.  The last step to run was step 2 (step 2).");
}

TEST_F(AgentSchedulerTest, StepActionsDecideWhereTheJobGoes) {
  struct Case {
    const char* what;
    std::vector<JobStep> steps;
    std::vector<std::string> commands;
    int outcome;
  };
  JobStep jump = Step(1, "fail", kQuitWithSuccess, kGoToStep);
  jump.on_fail_step_id = 3;
  std::vector<Case> cases{
      {"on fail go to step 3", {jump, Step(2, "skipped", 1, 2), Step(3, "ok", kQuitWithSuccess, kQuitWithFailure)},
       {"fail", "ok"}, kRunSucceeded},
      {"failure may quit with success", {Step(1, "fail", 2, kQuitWithSuccess), Step(2, "never", 1, 2)}, {"fail"}, kRunSucceeded},
      {"success may quit with failure", {Step(1, "ok", kQuitWithFailure, 2), Step(2, "never", 1, 2)}, {"ok"}, kRunFailed},
      {"next after the last step ends as it did", {Step(1, "ok", kGoToNextStep, 2), Step(2, "fail", 1, kGoToNextStep)},
       {"ok", "fail"}, kRunFailed},
      {"next step is the next higher id", {Step(5, "second", 1, 2), Step(1, "first", kGoToNextStep, 2)}, {"first", "second"},
       kRunSucceeded},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    AgentJob job = BackupJob();
    job.steps = c.steps;
    job.start_step_id = 1;
    store_.jobs = {job};
    scheduler_.JobsChanged();
    commands_.clear();
    store_.history.clear();
    ASSERT_EQ(scheduler_.StartJob(kJobId, "sa"), AgentScheduler::StartResult::Started);
    auto history = RunToEnd();
    EXPECT_EQ(commands_, c.commands);
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.back().step_id, 0);
    EXPECT_EQ(history.back().run_status, c.outcome);
  }
}

TEST_F(AgentSchedulerTest, FailedStepIsRetriedAfterItsInterval) {
  AgentJob job = BackupJob();
  JobStep flaky = Step(1, "flaky", kQuitWithSuccess, kQuitWithFailure);
  flaky.retry_attempts = 3;
  flaky.retry_interval = 2;
  job.steps = {flaky};
  store_.jobs = {job};
  ASSERT_EQ(scheduler_.StartJob(kJobId, "sa"), AgentScheduler::StartResult::Started);
  LocalSeconds begun = clock_.Now();
  while (scheduler_.IsRunning(kJobId)) {
    clock_.Advance(30);
    scheduler_.Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto history = store_.History();
  ASSERT_EQ(history.size(), 4u);
  EXPECT_EQ(history[0].run_status, kRunRetry);
  EXPECT_EQ(history[1].run_status, kRunRetry);
  EXPECT_EQ(history[2].run_status, kRunSucceeded);
  EXPECT_EQ(history[2].retries_attempted, 2);
  EXPECT_EQ(history[3].run_status, kRunSucceeded);
  EXPECT_EQ(flaky_runs_.load(), 3);
  EXPECT_GE(ToLocalSeconds(history[2].run_date, history[2].run_time) - begun, 2 * 120);
}

TEST_F(AgentSchedulerTest, StopJobCancelsTheRunningStep) {
  AgentJob job = BackupJob();
  job.steps = {Step(1, "block", kGoToNextStep, kGoToNextStep), Step(2, "never", 1, 2)};
  store_.jobs = {job};
  std::string lower_braced = "{1a2b3c4d-0000-4000-8000-00000000000a}";
  ASSERT_EQ(scheduler_.StartJob(lower_braced, "sa"), AgentScheduler::StartResult::Started);
  std::string running_by;
  EXPECT_EQ(scheduler_.StartJob(kJobId, "bob", &running_by), AgentScheduler::StartResult::AlreadyRunning);
  EXPECT_EQ(running_by, "User sa");
  while (!blocked_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(scheduler_.StopJob(kJobId, "admin"), AgentScheduler::StopResult::StopRequested);
  auto history = RunToEnd();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].run_status, kRunCanceled);
  EXPECT_EQ(history[0].message, std::string("Executed as user: sa. ") + messages::kStepCanceled);
  EXPECT_EQ(history[1].run_status, kRunCanceled);
  EXPECT_EQ(history[1].message,
            "The job was stopped prior to completion by User admin.  The Job was invoked by User sa.  "
            "The last step to run was step 1 (step 1).");
  EXPECT_EQ(scheduler_.StopJob(kJobId, "admin"), AgentScheduler::StopResult::NotRunning);
  EXPECT_EQ(scheduler_.StartJob("00000000-0000-0000-0000-000000000000", "sa"), AgentScheduler::StartResult::NoSuchJob);
}

TEST_F(AgentSchedulerTest, AgentStartAndIdleSchedulesFireOnTheirEvents) {
  AgentJob at_start = BackupJob();
  at_start.schedules[0].schedule.freq_type = kAgentStart;
  AgentJob on_idle = BackupJob();
  on_idle.job_id = "22222222-0000-4000-8000-000000000000";
  on_idle.schedules[0].schedule.freq_type = kIdle;
  store_.jobs = {at_start, on_idle};
  scheduler_.OnAgentStart();
  EXPECT_EQ(RunToEnd().size(), 2u);
  clock_.Advance(1);  // 22:00, which a daily schedule would take
  scheduler_.Tick();
  EXPECT_EQ(RunToEnd().size(), 2u);
  scheduler_.SetIdle(true);
  EXPECT_EQ(RunToEnd().size(), 4u);
  EXPECT_EQ(RunToEnd()[3].job_id, on_idle.job_id);
  scheduler_.SetIdle(true);  // still the same idle period
  EXPECT_EQ(RunToEnd().size(), 4u);
  scheduler_.SetIdle(false);
  scheduler_.SetIdle(true);
  EXPECT_EQ(RunToEnd().size(), 6u);
}

TEST_F(AgentSchedulerTest, DisabledJobsAndSchedulesWaitForAManualStart) {
  AgentJob job = BackupJob();
  job.enabled = false;
  AgentJob other = BackupJob();
  other.job_id = "33333333-0000-4000-8000-000000000000";
  other.schedules[0].schedule.enabled = false;
  store_.jobs = {job, other};
  scheduler_.OnAgentStart();
  clock_.Advance(1);
  scheduler_.Tick();
  EXPECT_TRUE(RunToEnd().empty());
  EXPECT_FALSE(scheduler_.NextRun(other.job_id).has_value());
  EXPECT_EQ(scheduler_.StartJob(kJobId, "sa"), AgentScheduler::StartResult::Started);
  EXPECT_EQ(RunToEnd().size(), 2u);
}

TEST_F(AgentSchedulerTest, ChangedJobsAreReloadedAndKeepTheirFiredTimes) {
  store_.jobs = {BackupJob()};
  scheduler_.OnAgentStart();
  clock_.Advance(1);
  scheduler_.Tick();
  EXPECT_EQ(RunToEnd().size(), 2u);
  // A change in the same second reloads without firing the same time twice.
  scheduler_.JobsChanged();
  scheduler_.Tick();
  EXPECT_EQ(RunToEnd().size(), 2u);
  AgentJob job = BackupJob();
  job.schedules[0].schedule.active_start_time = 220100;
  store_.jobs = {job};
  scheduler_.JobsChanged();
  clock_.Advance(60);
  scheduler_.Tick();
  EXPECT_EQ(RunToEnd().size(), 4u);
}

TEST_F(AgentSchedulerTest, StepFailsWhenItsSessionCannotBeOpened) {
  refuse_sessions_ = true;
  store_.jobs = {BackupJob()};
  scheduler_.StartJob(kJobId, "sa");
  auto history = RunToEnd();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].run_status, kRunFailed);
  EXPECT_EQ(history[0].message, "Executed as user: sa. Login failed for user 'nobody'.  The step failed.");
  EXPECT_EQ(history[1].run_status, kRunFailed);
}

}  // namespace
}  // namespace standin::agent
