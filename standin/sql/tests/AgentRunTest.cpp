// SQL Server Agent inside the engine: jobs made with the console's statements, run by
// the scheduler at a time the test sets, with their history in msdb.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "standin/agent/AgentClock.h"
#include "standin/sql/Engine.h"
#include "standin/sql/tests/RecordingSink.h"
#include "standin/sql/tests/SaSessionTest.h"

namespace standin::sql {
namespace {

using Recorder = testing::RecordingSink;

// Doubles each single quote so the text can sit inside a '...' literal: it's becomes it''s.
std::string Quoted(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out;
}

class AgentRunTest : public testing::SaSessionTest {
 protected:
  // The agent runs on a manual clock that starts at 2024-01-15 08:00:00 (dates as YYYYMMDD, times
  // as HHMMSS) and only moves when a test sets it. The scheduler looks every 5 ms. All settings
  // are made here because gtest runs the constructor before SetUp.
  AgentRunTest() : clock_(std::make_shared<agent::ManualClock>(agent::ToLocalSeconds(20240115, 80000))) {
    settings_.machine_name = "HOST1";
    settings_.agent_clock = clock_;
    settings_.agent_tick_ms = 5;
  }
  void SetUp() override {
    SaSessionTest::SetUp();
    // When the base SetUp has already failed fatally, waiting for the agent would only add a
    // second failure.
    if (HasFatalFailure()) return;
    // Every test starts with the agent reported running, so neither sp_start_job nor scheduled
    // runs are refused.
    ASSERT_TRUE(Eventually([&] { return AgentState() == "Running."; }));
  }
  std::string Scalar(const std::string& query) {
    Recorder r = Run(query);
    // With no set or no row, the batch's whole text is returned after "(none) ". A comparison then
    // fails with readable output instead of indexing an empty set.
    return r.sets.empty() || r.sets[0].empty() ? "(none) " + r.AllText() : r.Text(0, 0, 0);
  }
  static bool Eventually(const std::function<bool()>& condition) {
    // Polls every 5 ms for up to 10 seconds. One more check after the deadline counts a condition
    // that became true during the last sleep.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
  }
  std::string AgentState() { return Scalar("exec master..xp_servicecontrol N'QUERYSTATE', N'SQLSERVERAGENT'"); }
  // Waits for the job's outcome row (step 0) and for the agent to see the run end.
  bool WaitForOutcome(const std::string& id, int runs = 1) {
    return Eventually([&] {
      // The count is of outcome rows (step 0) for this job, so a second run waits for 2. Column 25
      // of the JOB aspect is the current state, and 4 is idle.
      return Scalar("SELECT COUNT(*) FROM msdb..sysjobhistory WHERE step_id = 0 AND job_id = '" + id + "'") ==
                 std::to_string(runs) &&
             Scalar("exec msdb..sp_help_job @job_id = '" + id + "', @job_aspect = N'JOB'") != "" &&
             Run("exec msdb..sp_help_job @job_id = '" + id + "', @job_aspect = N'JOB'").Text(0, 0, 25) == "4";
    });
  }
  // Sets the clock to `date` `time` and returns once the scheduler has looked at that
  // moment: a job scheduled once for it has run to its end, and the tick that started it
  // weighed every other job at the same moment. The job is deleted with its history.
  bool TickAt(int date, int time) {
    // The clock moves first. The witness job made next runs once (freq_type 1) at exactly this
    // date and time, so its outcome row can only appear after a scheduler tick has reached this
    // moment.
    clock_->Set(agent::ToLocalSeconds(date, time));
    const std::string id = CreateJob("Witness", {{"w", "PRINT 'tick'", ""}},
                                     ", @freq_type = 1, @active_start_date = " + std::to_string(date) +
                                         ", @active_start_time = " + std::to_string(time));
    const bool ticked = WaitForOutcome(id);
    // Deleting the witness also deletes its history, so later counts of sysjobhistory see only the
    // test's jobs, and the name Witness is free for the next call.
    EXPECT_TRUE(Run("exec msdb..sp_delete_job @job_id = '" + id + "'").Errors().empty());
    return ticked;
  }
  // A job made with the console's statements: job, target server, optional schedule
  // parameters, and steps given as (name, command, extra sp_add_jobstep parameters).
  struct StepSpec {
    std::string name, command, extra;
  };
  std::string CreateJob(const std::string& name, const std::vector<StepSpec>& steps, const std::string& schedule = "") {
    Recorder r = Run("declare @P1 uniqueidentifier\r\nset @P1=NULL\r\nexec msdb..sp_add_job @job_name = N'" +
                     Quoted(name) + "', @enabled  = 1, @job_id = @P1 output\r\nselect @P1");
    EXPECT_TRUE(r.Errors().empty()) << r.AllText();
    std::string id = r.sets.empty() ? "" : r.Text(0, 0, 0);
    // The target server, the optional schedule and the steps are sent in one transaction after the
    // job exists and its id is known.
    std::string batch = "BEGIN TRAN\r\nexec msdb..sp_add_jobserver @job_id = '" + id + "'\r\n";
    // The schedule text is spliced straight after @name, so it must begin with a comma, as
    // kDailyAt0930 does.
    if (!schedule.empty())
      batch += "exec msdb..sp_add_jobschedule @job_id = '" + id + "', @name = N'Schedule 1'" + schedule + "\r\n";
    int step_id = 1;
    // Steps get ids 1, 2, 3 and so on, in the order given.
    for (const StepSpec& s : steps)
      batch += "exec msdb..sp_add_jobstep @job_id = '" + id + "', @step_id = " + std::to_string(step_id++) +
               ", @step_name = N'" + Quoted(s.name) + "', @command = '" + Quoted(s.command) + "'" +
               (s.extra.empty() ? ", @on_success_action = 1, @on_fail_action = 2" : s.extra) +
               ", @database_name = N'master', @retry_attempts = 0\r\n";
    r = Run(batch + "COMMIT");
    EXPECT_TRUE(r.Errors().empty()) << r.AllText();
    return id;
  }
  // The FULL history of a job, oldest first: "step_id|run_status|message" per row.
  std::vector<std::string> History(const std::string& id) {
    Recorder r = Run("exec msdb..sp_help_jobhistory @job_id = '" + id + "', @mode = 'FULL', @oldest_first = 1");
    std::vector<std::string> out;
    // Without a result set, the one element is the batch's text, so a size check fails and shows
    // why.
    if (r.sets.empty()) return {r.AllText()};
    for (size_t i = 0; i < r.sets[0].size(); ++i)
      out.push_back(r.Text(0, i, 3) + "|" + r.Text(0, i, 8) + "|" + r.Text(0, i, 7));
    return out;
  }

  // Shared with settings_.agent_clock, so Set and Advance move the time the scheduler sees.
  std::shared_ptr<agent::ManualClock> clock_;
};

// Every day (freq_type 4, interval 1) at 09:30:00 from 2024-01-01, with an end date of 9999-12-31.
const char* kDailyAt0930 =
    ", @active_start_date = 20240101, @active_end_date = 99991231, @active_start_time = 93000, "
    "@active_end_time = 235959, @freq_subday_type = 1, @freq_subday_interval = 0, @freq_type = 4, "
    "@freq_relative_interval = 0, @freq_recurrence_factor = 1, @freq_interval = 1";

TEST_F(AgentRunTest, ScheduledJobRunsWhenItsTimeComesAndWritesHistory) {
  std::string id = CreateJob("Nightly", {{"only step", "PRINT 'hello from the step'", ""}}, kDailyAt0930);
  // One second before the schedule, the witness proves that a tick weighed Nightly at 09:29:59 and
  // left it alone.
  ASSERT_TRUE(TickAt(20240115, 92959));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM msdb..sysjobhistory"), "0") << "a second early: nothing runs";
  EXPECT_EQ(Run("exec msdb..sp_help_job @job_id = '" + id + "', @job_aspect = N'JOB'").Text(0, 0, 25), "4")
      << "not started either";

  clock_->Set(agent::ToLocalSeconds(20240115, 93000));
  ASSERT_TRUE(WaitForOutcome(id));
  Recorder r = Run("SELECT step_id, step_name, run_status, run_date, run_time, run_duration, message, server "
                   "FROM msdb..sysjobhistory ORDER BY instance_id");
  // One run writes two rows: the step's row, then the job outcome row with step 0.
  ASSERT_EQ(r.sets.at(0).size(), 2u);
  EXPECT_EQ(r.Text(0, 0, 0) + "|" + r.Text(0, 0, 1) + "|" + r.Text(0, 0, 2), "1|only step|1");
  EXPECT_EQ(r.Text(0, 0, 3) + " " + r.Text(0, 0, 4), "20240115 93000") << "run_date and run_time as integers";
  // run_duration is 0 because the manual clock stands still while the step runs.
  EXPECT_EQ(r.Text(0, 0, 5), "0");
  EXPECT_NE(r.Text(0, 0, 6).find("hello from the step [SQLSTATE 01000] (Message 0)"), std::string::npos) << r.Text(0, 0, 6);
  EXPECT_EQ(r.Text(0, 1, 0) + "|" + r.Text(0, 1, 1) + "|" + r.Text(0, 1, 2), "0|(Job outcome)|1");
  EXPECT_NE(r.Text(0, 1, 6).find("invoked by Schedule"), std::string::npos) << r.Text(0, 1, 6);
  EXPECT_EQ(r.Text(0, 1, 7), "HOST1");

  // What the console reads back: last run on the step, next run tomorrow.
  r = Run("exec msdb..sp_help_jobstep @job_id = '" + id + "'");
  // Columns 17, 20 and 21 are the step's last outcome, date and time.
  EXPECT_EQ(r.Text(0, 0, 17) + " " + r.Text(0, 0, 20) + " " + r.Text(0, 0, 21), "1 20240115 93000");
  r = Run("exec msdb..sp_help_jobschedule @job_id = '" + id + "'");
  // The next run is the following day at 09:30, because today's has passed.
  EXPECT_EQ(r.Text(0, 0, 15) + " " + r.Text(0, 0, 16), "20240116 93000");
  r = Run("exec msdb..sp_help_job @job_id = '" + id + "', @job_aspect = N'JOB'");
  EXPECT_EQ(r.Text(0, 0, 19) + " " + r.Text(0, 0, 21), "20240115 1") << "last_run_date and last_run_outcome";

  // SUMMARY is one row per run; filters narrow the rows.
  EXPECT_EQ(Run("exec msdb..sp_help_jobhistory @job_name = N'Nightly'").sets.at(0).size(), 1u);
  EXPECT_EQ(Run("exec msdb..sp_help_jobhistory @mode = 'FULL', @step_id = 1").sets.at(0).size(), 1u);
  EXPECT_EQ(Run("exec msdb..sp_help_jobhistory @mode = 'FULL', @run_status = 0").sets.at(0).size(), 0u);
  EXPECT_EQ(Run("exec msdb..sp_help_jobhistory @mode = 'FULL', @start_run_date = 20240116").sets.at(0).size(), 0u);
  // BRIEF is not an accepted mode, so it is refused with 14266.
  EXPECT_EQ(Run("exec msdb..sp_help_jobhistory @mode = 'BRIEF'").Errors(), std::vector<int>{14266});

  // A job changed after it was loaded runs in its new form the next day.
  Run("exec msdb..sp_update_jobstep @job_id = '" + id + "', @step_id = 1, @command = 'RAISERROR (''changed'', 16, 1)'");
  clock_->Set(agent::ToLocalSeconds(20240116, 93000));
  ASSERT_TRUE(WaitForOutcome(id, 2));
  // Index 2 is the second run's step row, which comes after the first run's step and outcome rows.
  EXPECT_NE(History(id).at(2).find("changed"), std::string::npos);
}

TEST_F(AgentRunTest, FailingStepShowsItsRaiserrorTextAndFailsTheJob) {
  std::string id = CreateJob("Fails", {{"step one", "SELECT 1\r\nRAISERROR ('disk full on X:', 16, 1)", ""}});
  // The braced id is accepted here as well as the bare one.
  Recorder r = Run("exec msdb..sp_start_job @job_id = '{" + id + "}'");
  ASSERT_TRUE(r.Errors().empty()) << r.AllText();
  ASSERT_EQ(r.messages.size(), 1u);
  // Only the start confirmation comes back. The step's own output goes to history, not to this
  // batch.
  EXPECT_EQ(r.messages[0].text, "Job 'Fails' started successfully.");
  ASSERT_TRUE(WaitForOutcome(id));
  r = Run("SELECT step_id, run_status, sql_message_id, sql_severity, message FROM msdb..sysjobhistory "
          "ORDER BY instance_id");
  ASSERT_EQ(r.sets.at(0).size(), 2u);
  // RAISERROR with a message text raises error 50000 at the severity given, here 16.
  EXPECT_EQ(r.Text(0, 0, 0) + "|" + r.Text(0, 0, 1) + "|" + r.Text(0, 0, 2) + "|" + r.Text(0, 0, 3), "1|0|50000|16");
  EXPECT_NE(r.Text(0, 0, 4).find("disk full on X: [SQLSTATE 42000] (Error 50000)"), std::string::npos) << r.Text(0, 0, 4);
  EXPECT_NE(r.Text(0, 0, 4).find("The step failed."), std::string::npos);
  EXPECT_EQ(r.Text(0, 1, 1), "0") << "the job row is failed";
  // The job has no schedule, so its outcome names the user who started it.
  EXPECT_NE(r.Text(0, 1, 4).find("The job failed.  The Job was invoked by User sa."), std::string::npos) << r.Text(0, 1, 4);
}

TEST_F(AgentRunTest, StepActionsAndRetriesDecideTheNextStep) {
  // Step 1 fails and goes to step 3; step 2 is skipped; step 3 fails once, is retried a
  // minute later and then succeeds; the job succeeds.
  Run("CREATE TABLE master..attempts (n int)");
  // Every step runs in master (@database_name), which is where the attempts table was just made.
  // Step 1 fails and jumps to step 3 (action 4), skipping step 2. Step 3's first insert leaves a
  // count of 1, so it raises; the retry's insert makes the count 2, so the retry succeeds.
  std::string id = CreateJob(
      "Branches",
      {{"fails", "RAISERROR ('first', 16, 1)", ", @on_success_action = 3, @on_fail_action = 4, @on_fail_step_id = 3"},
       {"skipped", "PRINT 'never'", ", @on_success_action = 1, @on_fail_action = 2"},
       {"flaky",
        "INSERT INTO attempts VALUES (1)\r\nIF (SELECT COUNT(*) FROM attempts) < 2 RAISERROR ('not yet', 16, 1)",
        ", @on_success_action = 1, @on_fail_action = 2"}});
  // Step 3 gets one retry, due one minute after a failed attempt.
  ASSERT_TRUE(Run("exec msdb..sp_update_jobstep @job_id = '" + id + "', @step_id = 3, @retry_attempts = 1, "
                  "@retry_interval = 1").Errors().empty());
  ASSERT_TRUE(Run("exec msdb..sp_start_job @job_name = N'Branches'").Errors().empty());
  ASSERT_TRUE(Eventually([&] { return History(id).size() == 2; })) << "step 1, then step 3's first attempt";
  EXPECT_EQ(History(id).at(1).substr(0, 4), "3|2|") << "a failed attempt that will be retried";
  // The witness at 08:00:00 proves that a tick ran at the moment of the failure without starting
  // the retry.
  ASSERT_TRUE(TickAt(20240115, 80000));  // the clock stands where the attempt failed
  EXPECT_EQ(History(id).size(), 2u) << "the retry waits for its minute";
  // Sixty seconds later the retry is due.
  clock_->Advance(60);
  ASSERT_TRUE(WaitForOutcome(id));
  std::vector<std::string> h = History(id);
  // The rows are: step 1 failed, step 3 waiting for a retry, step 3 succeeded, and the outcome
  // succeeded because step 3 quits with success.
  ASSERT_EQ(h.size(), 4u);
  EXPECT_EQ(h[0].substr(0, 4), "1|0|");
  EXPECT_EQ(h[2].substr(0, 4), "3|1|");
  EXPECT_EQ(h[3].substr(0, 4), "0|1|");
  EXPECT_EQ(Scalar("SELECT last_run_retries FROM msdb..sysjobsteps WHERE step_id = 3"), "1");
}

TEST_F(AgentRunTest, StartAndStopALongStep) {
  std::string id = CreateJob("Long", {{"loop", "WHILE 1 = 1 BEGIN SELECT 1 END", ""}});
  // Stopping a job that is not running is refused with 22022.
  EXPECT_EQ(Run("exec msdb..sp_stop_job @job_id = '" + id + "'").Errors(), std::vector<int>{22022}) << "not running";
  ASSERT_TRUE(Run("exec msdb..sp_start_job @job_id = '" + id + "'").Errors().empty());
  // Column 25 reads 1 while the job executes, and column 26 names the running step as "1 (loop)".
  ASSERT_TRUE(Eventually([&] { return Run("exec msdb..sp_help_job @job_id = '" + id + "', @job_aspect = N'JOB'")
                                          .Text(0, 0, 25) == "1"; }))
      << "executing";
  EXPECT_TRUE(Eventually([&] { return Run("exec msdb..sp_help_job @job_id = '" + id + "', @job_aspect = N'JOB'")
                                          .Text(0, 0, 26) == "1 (loop)"; }))
      << "current_execution_step";
  // A second start of a running job is refused, and the message names who started it.
  Recorder again = Run("exec msdb..sp_start_job @job_id = '" + id + "'");
  ASSERT_EQ(again.Errors(), std::vector<int>{22022});
  EXPECT_NE(again.messages[0].text.find("refused because the job is already running from a request by User sa"),
            std::string::npos) << again.messages[0].text;

  Recorder stop = Run("exec msdb..sp_stop_job @job_name = N'Long'");
  ASSERT_TRUE(stop.Errors().empty()) << stop.AllText();
  EXPECT_EQ(stop.messages.at(0).text, "Job 'Long' stopped successfully.");
  ASSERT_TRUE(WaitForOutcome(id));
  std::vector<std::string> h = History(id);
  ASSERT_EQ(h.size(), 2u);
  // run_status 3 marks both the step and the job as cancelled.
  EXPECT_EQ(h[0].substr(0, 4), "1|3|") << "the step was cancelled";
  EXPECT_NE(h[1].find("0|3|The job was stopped prior to completion by User sa."), std::string::npos) << h[1];
}

TEST_F(AgentRunTest, DeletingARunningJobStopsItAndLeavesNoHistory) {
  Run("CREATE TABLE master..ticks (n int)\r\nINSERT INTO master..ticks VALUES (0)");
  std::string id = CreateJob("Deleted", {{"count", "WHILE 1 = 1 UPDATE ticks SET n = n + 1", ""}});
  ASSERT_TRUE(Run("exec msdb..sp_start_job @job_id = '" + id + "'").Errors().empty());
  // Waiting for a nonzero count makes sure the step is running when the job is deleted.
  ASSERT_TRUE(Eventually([&] { return Scalar("SELECT n FROM master..ticks") != "0"; }));
  ASSERT_TRUE(Run("exec msdb..sp_delete_job @job_id = '" + id + "'").Errors().empty());
  // Each try samples the counter 30 ms apart. The wait ends once a sample shows no change.
  ASSERT_TRUE(Eventually([&] {
    std::string before = Scalar("SELECT n FROM master..ticks");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return Scalar("SELECT n FROM master..ticks") == before;
  })) << "the step stops counting";
  // Nothing of the deleted job's run is left in history, not even its outcome.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM msdb..sysjobhistory"), "0");
}

// One service-control call: its reply (the state) or its error, with the text.
struct ServiceCase {
  std::string batch;
  std::string state;  // the reply, or empty for an error
  int error;
  std::string text;   // the error's text, when it matters
};

// A case whose error is 0 expects one result set whose first cell equals state. Otherwise it
// expects exactly that one error, and text, when not empty, must appear in the batch's output.
void ExpectServiceCases(const std::function<Recorder(const std::string&)>& run, const std::vector<ServiceCase>& cases) {
  for (const ServiceCase& c : cases) {
    Recorder r = run(c.batch);
    if (c.error) {
      EXPECT_EQ(r.Errors(), std::vector<int>{c.error}) << c.batch;
      if (!c.text.empty()) {
        EXPECT_NE(r.AllText().find(c.text), std::string::npos) << c.batch << r.AllText();
      }
    } else {
      ASSERT_EQ(r.sets.size(), 1u) << c.batch << r.AllText();
      EXPECT_EQ(r.Text(0, 0, 0), c.state) << c.batch;
    }
  }
}

// SQL Server's refusal of sp_start_job while the agent is stopped.
const char* kAgentNotRunningText = "SQLServerAgent is not currently running so it cannot be notified of this action.";

// Five seconds after kDailyAt0930, so a witness due at 09:30:05 shows that a tick came after
// Timed's time.
const char* kDailyAt093005 =
    ", @active_start_date = 20240101, @active_end_date = 99991231, @active_start_time = 93005, "
    "@active_end_time = 235959, @freq_subday_type = 1, @freq_subday_interval = 0, @freq_type = 4, "
    "@freq_relative_interval = 0, @freq_recurrence_factor = 1, @freq_interval = 1";

TEST_F(AgentRunTest, ServiceControlStopsAndStartsTheAgent) {
  std::string id = CreateJob("Timed", {{"s", "PRINT 'ran'", ""}}, kDailyAt0930);
  std::string witness = CreateJob("Witness", {{"s", "PRINT 'witness'", ""}}, kDailyAt093005);
  // The cases run in order against an agent that the first case stops. Service names match in any
  // case. A second STOP fails with 22003, MSSQLSERVER stays Running, an unknown agent name fails,
  // PAUSE is refused with 15600, and starting a job is refused while the agent is stopped.
  ExpectServiceCases([&](const std::string& b) { return Run(b); },
                     {
                         {"exec master..xp_servicecontrol N'STOP', N'sqlserveragent'", "Stopped.", 0, ""},
                         {"exec master..xp_servicecontrol N'STOP', N'SQLSERVERAGENT'", "", 22003, "error 1062"},
                         {"exec master..xp_servicecontrol N'QUERYSTATE', N'SQLSERVERAGENT'", "Stopped.", 0, ""},
                         {"exec master..xp_servicecontrol N'QUERYSTATE', N'MSSQLSERVER'", "Running.", 0, ""},
                         {"exec master..xp_servicecontrol N'QUERYSTATE', N'SQLAgent$OTHER'", "", 22003, "error 1060"},
                         {"exec master..xp_servicecontrol N'PAUSE', N'SQLSERVERAGENT'", "", 15600, ""},
                         {"exec msdb..sp_start_job @job_id = '" + id + "'", "", 22022, kAgentNotRunningText},
                     });
  clock_->Set(agent::ToLocalSeconds(20240115, 93001));  // Timed's time passes while the agent is stopped

  Recorder start = Run("exec master..xp_servicecontrol N'START', N'SQLSERVERAGENT'");
  ASSERT_TRUE(start.Errors().empty()) << start.AllText();
  // START replies Starting. at once; Running. comes later, hence the wait below.
  EXPECT_EQ(start.Text(0, 0, 0), "Starting.");
  ASSERT_TRUE(Eventually([&] { return AgentState() == "Running."; }));
  // Starting an agent that is already running fails with 22003.
  EXPECT_EQ(Run("exec master..xp_servicecontrol N'START', N'SQLSERVERAGENT'").Errors(), std::vector<int>{22003});
  // The witness fires at the restarted agent's tick; the time missed while stopped does not.
  clock_->Set(agent::ToLocalSeconds(20240115, 93005));
  ASSERT_TRUE(WaitForOutcome(witness));
  // Timed's 09:30 passed while the agent was stopped, and it is not run after the restart.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM msdb..sysjobhistory WHERE job_id = '" + id + "'"), "0");
  clock_->Set(agent::ToLocalSeconds(20240116, 93000));
  // Timed runs again the next day at 09:30.
  EXPECT_TRUE(WaitForOutcome(id)) << "the next time after the restart fires";
}

// A named instance's agent answers to its own service name and to the generic one.
class NamedInstanceAgentRunTest : public AgentRunTest {
 protected:
  // Set in the constructor, so the agent started in SetUp already belongs to the instance S1.
  NamedInstanceAgentRunTest() { settings_.instance_name = "S1"; }
};

TEST_F(NamedInstanceAgentRunTest, TheAgentAnswersToItsServiceNameAndToTheGenericOne) {
  std::string id = CreateJob("Named", {{"s", "PRINT 'ran'", ""}});
  // The agent answers to SQLAgent$S1 in any case and to SQLServerAgent, and the engine answers to
  // MSSQL$S1 and MSSQLSERVER. Another instance's agent is unknown. After the stop, starting a job
  // is refused until START goes through the generic name.
  ExpectServiceCases([&](const std::string& b) { return Run(b); },
                     {
                         {"exec master..xp_servicecontrol N'QUERYSTATE', N'SQLAgent$S1'", "Running.", 0, ""},
                         {"exec master..xp_servicecontrol N'STOP', N'sqlagent$s1'", "Stopped.", 0, ""},
                         {"exec master..xp_servicecontrol N'QUERYSTATE', N'SQLServerAgent'", "Stopped.", 0, ""},
                         {"exec master..xp_servicecontrol N'QUERYSTATE', N'SQLAgent$S2'", "", 22003, "error 1060"},
                         {"exec master..xp_servicecontrol N'QUERYSTATE', N'MSSQL$S1'", "Running.", 0, ""},
                         {"exec master..xp_servicecontrol N'QUERYSTATE', N'MSSQLSERVER'", "Running.", 0, ""},
                         {"exec msdb..sp_start_job @job_id = '" + id + "'", "", 22022, kAgentNotRunningText},
                         {"exec master..xp_servicecontrol N'START', N'SQLServerAgent'", "Starting.", 0, ""},
                     });
  ASSERT_TRUE(Eventually([&] { return AgentState() == "Running."; }));
  ASSERT_TRUE(Run("exec msdb..sp_start_job @job_id = '" + id + "'").Errors().empty());
  EXPECT_TRUE(WaitForOutcome(id));
}

TEST_F(AgentRunTest, AStepThatStopsTheAgentEndsItsOwnJobWithoutHanging) {
  // The step's first statement stops the agent that is running it, so the PRINT after it never
  // runs.
  std::string id = CreateJob("Stops the agent", {{"stop", "exec master..xp_servicecontrol N'STOP', N'SQLSERVERAGENT'\r\n"
                                                           "PRINT 'not reached'", ""}});
  ASSERT_TRUE(Run("exec msdb..sp_start_job @job_id = '" + id + "'").Errors().empty());
  ASSERT_TRUE(WaitForOutcome(id));
  // The agent stays stopped after the job ends.
  EXPECT_EQ(AgentState(), "Stopped.");
  std::vector<std::string> h = History(id);
  ASSERT_EQ(h.size(), 2u);
  // The outcome row is marked cancelled (3) because the job ended with the agent.
  EXPECT_EQ(h[1].substr(0, 4), "0|3|") << "stopped with the agent";
  EXPECT_EQ(h[0].find("not reached"), std::string::npos) << h[0];
}

TEST_F(AgentRunTest, JobStepCallsARegisteredExtendedProcedure) {
  // Registers xp_command from the library named by XP_TEST_LIBRARY so the step can call it.
  ASSERT_TRUE(Run(std::string("exec sp_addextendedproc 'xp_command', '") + XP_TEST_LIBRARY + "'").Errors().empty());
  // The console's step, calling the test procedure: it answers code 7 and a text, so
  // the step raises the text as its error.
  const std::string step =
      "DECLARE @returncode int\r\nDECLARE @returninfo varchar(8000)\r\n"
      "EXECUTE master..xp_command 'backup \"0A0B\"', @returncode OUT, @returninfo OUT\r\n"
      "IF @returncode <> 0\r\nBEGIN\r\nRAISERROR (@returninfo, 16, 1)\r\nEND\r\n";
  std::string id = CreateJob("Through a procedure", {{"execute master..xp_command", step, ""}});
  ASSERT_TRUE(Run("exec msdb..sp_start_job @job_id = '" + id + "'").Errors().empty());
  ASSERT_TRUE(WaitForOutcome(id));
  std::vector<std::string> h = History(id);
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].substr(0, 4), "1|0|");
  // The procedure's informational text is kept in the step's message with SQLSTATE 01000.
  EXPECT_NE(h[0].find("command done [SQLSTATE 01000]"), std::string::npos) << h[0];
  // The text that the procedure returns is raised by the step's RAISERROR as error 50000.
  EXPECT_NE(h[0].find("MSSQLSERVER|backup \"0A0B\" [SQLSTATE 42000] (Error 50000)"), std::string::npos) << h[0];
}

TEST_F(AgentRunTest, StopWhileAStepIsInsideAnExtendedProcedureEndsTheStepWhenTheCallReturns) {
  // An extended procedure cannot be interrupted: the stop is taken at once, the job goes
  // on running until the call returns, and then nothing more of the step runs.
  ASSERT_TRUE(Run(std::string("exec sp_addextendedproc 'xp_rendezvous', '") + XP_TEST_LIBRARY + "'").Errors().empty());
  ASSERT_TRUE(Run(std::string("exec sp_addextendedproc 'xp_arrived', '") + XP_TEST_LIBRARY + "'").Errors().empty());
  std::string id = CreateJob("Blocked", {{"call", "EXEC master..xp_rendezvous\r\nPRINT 'after the call'", ""}});
  ASSERT_TRUE(Run("exec msdb..sp_start_job @job_id = '" + id + "'").Errors().empty());
  // The step's call to xp_rendezvous waits until the test's own call below. xp_arrived returning 1
  // is taken as the step being inside that call.
  ASSERT_TRUE(Eventually([&] { return Scalar("DECLARE @n int\r\nEXEC @n = master..xp_arrived\r\nSELECT @n") == "1"; }))
      << "inside the call";

  // The stop returns at once, although the job keeps executing until the call returns.
  EXPECT_TRUE(Run("exec msdb..sp_stop_job @job_id = '" + id + "'").Errors().empty()) << "the stop does not wait";
  EXPECT_EQ(Run("exec msdb..sp_help_job @job_id = '" + id + "', @job_aspect = N'JOB'").Text(0, 0, 25), "1")
      << "still executing: the call has not returned";
  EXPECT_EQ(Run("exec msdb..sp_stop_job @job_id = '" + id + "'").Errors(), std::vector<int>()) << "a second stop is taken too";
  // This call releases the step's blocked call. Only then does the step end.
  Run("EXEC master..xp_rendezvous");  // lets both calls return
  ASSERT_TRUE(WaitForOutcome(id));
  std::vector<std::string> h = History(id);
  ASSERT_EQ(h.size(), 2u);
  // The step is cancelled (3) and its PRINT never ran, so the stop took effect as soon as the call
  // returned.
  EXPECT_EQ(h[0].substr(0, 4), "1|3|");
  EXPECT_EQ(h[0].find("after the call"), std::string::npos) << h[0];
  EXPECT_EQ(h[1].substr(0, 4), "0|3|");
}

TEST_F(AgentRunTest, AStopTheStepsLastStatementRanThroughRecordsWhatTheStepDidAndStartsNoLaterStep) {
  for (const char* name : {"xp_enter_until_attention", "xp_entered"})
    ASSERT_TRUE(Run(std::string("exec sp_addextendedproc '") + name + "', '" + XP_TEST_LIBRARY + "'").Errors().empty());
  const std::string call = "EXEC master..xp_enter_until_attention";
  // goOn sends success on to the next step (3) and quits reporting failure (2) on failure.
  const std::string goOn = ", @on_success_action = 3, @on_fail_action = 2";
  struct Case {
    const char* job;
    std::vector<StepSpec> steps;
    const char* outcome;  // the job's run_status
  } cases[] = {
      {"Last step", {{"call", call, ""}}, "1"},
      {"Step before another", {{"call", call, goOn}, {"second", "PRINT 'second ran'", ""}}, "3"},
  };
  for (const Case& c : cases) {
    const std::string id = CreateJob(c.job, c.steps);
    const std::string entered = "DECLARE @n int\r\nEXEC @n = master..xp_entered\r\nSELECT @n";
    // The entry count is read before the start, so a change shows that this job's step has entered
    // the call, even in the second case after the first.
    const std::string before = Scalar(entered);
    ASSERT_TRUE(Run("exec msdb..sp_start_job @job_id = '" + id + "'").Errors().empty());
    ASSERT_TRUE(Eventually([&] { return Scalar(entered) != before; })) << c.job << ": inside the call";
    ASSERT_TRUE(Run("exec msdb..sp_stop_job @job_id = '" + id + "'").Errors().empty());
    ASSERT_TRUE(WaitForOutcome(id)) << c.job;
    std::vector<std::string> h = History(id);
    ASSERT_EQ(h.size(), 2u) << c.job << ": no later step ran";
    // The call returns success, so the stopped step is recorded as succeeded (1) with the note
    // checked below.
    EXPECT_EQ(h[0].substr(0, 4), "1|1|") << c.job << ": the call returned success, the step did its work";
    EXPECT_NE(h[0].find("The stop job request came after the step had done all its work."), std::string::npos) << h[0];
    // With no later step, the job reports success (1). When another step was due, it is not
    // started and the job reports cancelled (3).
    EXPECT_EQ(h[1].substr(0, 4), std::string("0|") + c.outcome + "|") << c.job << ": " << h[1];
  }
}

}  // namespace
}  // namespace standin::sql
