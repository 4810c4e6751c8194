// A scheduled backup as the console makes it: a SQL Server Agent job whose one step hands
// the job document to master..backupcommand and raises the agent's text when the code is
// not 0. The stand-in's SQL Server Agent runs the jobs on their own at the time set; the
// step's call starts the agent, and the job history records success, or the failure.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "tests/e2e/EndToEndFixture.h"
#include "tests/e2e/JobDocuments.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The seven lines SQL Server Agent runs in master.
std::string JobStepCommand(const std::string& Payload) {
  return "DECLARE @returncode int\r\n"
         "DECLARE @returninfo varchar(8000)\r\n"
         "EXECUTE master..backupcommand 'backup \"" + Payload + "\"', @returncode OUT, @returninfo OUT\r\n"
         "IF @returncode <> 0\r\n"
         "BEGIN\r\n"
         "RAISERROR (@returninfo, 16, 1)\r\n"
         "END\r\n";
}

// Local date and time Seconds from now, as msdb's integers yyyymmdd and hhmmss.
std::pair<int, int> LocalAhead(int Seconds) {
  const std::time_t t = std::time(nullptr) + Seconds;
  std::tm local{};
  localtime_r(&t, &local);
  return {(local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday,
          local.tm_hour * 10000 + local.tm_min * 100 + local.tm_sec};
}

class AgentJobEndToEnd : public EndToEndFixture {
 protected:
  // The first value of the last result set of Sql; "" when there is none.
  std::string Value(const std::string& Sql) {
    if (!Server().Client().Execute(Sql)) return "error: " + Server().Error();
    const auto sets = Server().Client().AllResultSets();
    return sets.empty() || sets.back().empty() ? "" : sets.back().front();
  }

  // The console's statements for one job slot: the job, its server, a one-time schedule
  // Seconds ahead and the step. Returns the job id.
  std::string CreateJob(const std::string& Name, const std::string& Payload, int Seconds) {
    const std::string id = Value("declare @P1 uniqueidentifier\r\nset @P1=NULL\r\nexec msdb..sp_add_job @job_name = N'" +
                                 Name + "', @enabled  = 1, @job_id = @P1 output\r\nselect @P1");
    EXPECT_EQ(id.size(), 36u) << id;
    const auto [date, time] = LocalAhead(Seconds);
    EXPECT_TRUE(Server().Sql("exec msdb..sp_add_jobserver @job_id = '" + id + "'")) << Server().Error();
    EXPECT_TRUE(Server().Sql("exec msdb..sp_add_jobschedule @job_id = '" + id + "', @name = N'Schedule 1'" +
                             ", @freq_type = 1, @freq_interval = 0, @freq_subday_type = 1, @freq_subday_interval = 0"
                             ", @freq_relative_interval = 0, @freq_recurrence_factor = 0, @active_start_date = " +
                             std::to_string(date) + ", @active_end_date = 99991231, @active_start_time = " +
                             std::to_string(time) + ", @active_end_time = 235959"))
        << Server().Error();
    EXPECT_TRUE(Server().Sql("exec msdb..sp_add_jobstep @job_id = '" + id +
                             "', @step_id = 1, @step_name = N'execute master..backupcommand', @command = " +
                             SqlLiteral(JobStepCommand(Payload)) +
                             ", @on_success_action = 1, @on_fail_action = 2, @database_name = N'master', "
                             "@retry_attempts = 0"))
        << Server().Error();
    return id;
  }

  // The job's outcome row (step 0) as "run_status|message", waiting for it to be written.
  std::string Outcome(const std::string& Name, std::chrono::seconds Limit) {
    const std::string query = "SELECT CAST(h.run_status AS varchar(10)) + '|' + h.message FROM msdb..sysjobhistory h "
                              "JOIN msdb..sysjobs j ON j.job_id = h.job_id WHERE j.name = N'" + Name +
                              "' AND h.step_id = 0";
    const auto deadline = std::chrono::steady_clock::now() + Limit;
    std::string row;
    while ((row = Value(query)).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(200ms);
    return row;
  }

  std::string StepMessage(const std::string& Name) {
    return Value("SELECT h.message FROM msdb..sysjobhistory h JOIN msdb..sysjobs j ON j.job_id = h.job_id "
                 "WHERE j.name = N'" + Name + "' AND h.step_id = 1");
  }
};

TEST_F(AgentJobEndToEnd, ScheduledJobsRunOnTheirOwnAndTheHistoryTellsSuccessFromFailure) {
  const std::string backups = Folder("backups");
  ASSERT_EQ(Server().AgentState(), platform::ServiceState::Stopped);
  CreateJob("Sample full", FullBackupPayload(kSampleDatabase, backups, "scheduled"), 3);
  // A document the agent cannot read answers with its text, which the step raises.
  CreateJob("Broken document", "XYZ", 3);
  // A backup the server refuses: the job's report, which the agent answers as a table,
  // is what the step raises, so the history says why.
  CreateJob("Missing database", FullBackupPayload("Missing", backups, "missing"), 3);

  const std::string good = Outcome("Sample full", 90s);
  ASSERT_FALSE(good.empty()) << "the job did not run on its own";
  EXPECT_EQ(good.substr(0, 2), "1|") << good << "\nstep: " << StepMessage("Sample full");
  EXPECT_TRUE(fs::exists(backups + "/scheduled.akb"));
  EXPECT_EQ(Server().AgentState(), platform::ServiceState::Running);

  const std::string bad = Outcome("Broken document", 30s);
  ASSERT_FALSE(bad.empty()) << "the job did not run on its own";
  EXPECT_EQ(bad.substr(0, 2), "0|") << bad;
  const std::string step = StepMessage("Broken document");
  EXPECT_NE(step.find("(Error 50000)"), std::string::npos) << step;
  EXPECT_GT(step.find("(Error 50000)"), 0u) << "the agent's text is the message: " << step;

  const std::string refused = Outcome("Missing database", 30s);
  ASSERT_FALSE(refused.empty()) << "the job did not run on its own";
  EXPECT_EQ(refused.substr(0, 2), "0|") << refused;
  const std::string reason = StepMessage("Missing database");
  EXPECT_NE(reason.find("Database 'Missing' does not exist."), std::string::npos) << reason;
}

}  // namespace
}  // namespace e2e
