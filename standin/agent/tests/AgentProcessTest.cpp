// SQL Server Agent in the real stand-in process, through ODBC as the console reaches it:
// the console's state query for a named instance, and a job that fires on its own.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "standin/testing/OdbcSession.h"
#include "standin/testing/StandinServer.h"

namespace standin::testing {
namespace {

// The first row of the last result set of `sql`, or the error.
std::string LastValue(OdbcSession& db, const std::string& sql) {
  if (!db.Execute(sql)) return "error: " + db.error();
  auto sets = db.AllResultSets();
  return sets.empty() || sets.back().empty() ? "(no rows)" : sets.back().front();
}

// Local date and time `seconds` from now, as msdb's integers yyyymmdd and hhmmss.
std::pair<int, int> LocalAhead(int seconds) {
  std::time_t t = std::time(nullptr) + seconds;
  std::tm local{};
  localtime_r(&t, &local);
  return {(local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday,
          local.tm_hour * 10000 + local.tm_min * 100 + local.tm_sec};
}

TEST(AgentProcessTest, NamedInstanceAgentRunsAJobAtItsTime) {
  StandinOptions options;
  options.instance_name = "INST1";
  StandinServer server(options);
  server.Start();
  OdbcSession db(server.odbc_connection_string());
  ASSERT_TRUE(db.connected()) << db.error();

  // The console's service-name rule: SQLAgent$<instance> when @@SERVERNAME has a backslash.
  const std::string service =
      "DECLARE @service nvarchar(100)\r\n"
      "IF CHARINDEX('\\', @@SERVERNAME) > 0 SET @service = N'SQLAgent$' + @@SERVICENAME "
      "ELSE SET @service = N'SQLSERVERAGENT'\r\n";
  EXPECT_EQ(LastValue(db, service + "exec master..xp_servicecontrol  N'QUERYSTATE', @service"), "Running.");

  std::string id = LastValue(db, "declare @P1 uniqueidentifier\r\nset @P1=NULL\r\nexec msdb..sp_add_job @job_name = "
                                 "N'Soon', @enabled  = 1, @job_id = @P1 output\r\nselect @P1");
  ASSERT_EQ(id.size(), 36u) << id;
  auto [date, time] = LocalAhead(4);
  std::string schedule = ", @active_start_date = " + std::to_string(date) + ", @active_end_date = 99991231, "
                         "@active_start_time = " + std::to_string(time) + ", @active_end_time = 235959, "
                         "@freq_subday_type = 1, @freq_subday_interval = 0, @freq_type = 1, "
                         "@freq_relative_interval = 0, @freq_recurrence_factor = 0, @freq_interval = 0";
  ASSERT_TRUE(db.Execute("exec msdb..sp_add_jobserver @job_id = '" + id + "'")) << db.error();
  ASSERT_TRUE(db.Execute("exec msdb..sp_add_jobschedule @job_id = '" + id + "', @name = N'Schedule 1'" + schedule))
      << db.error();
  ASSERT_TRUE(db.Execute("exec msdb..sp_add_jobstep @job_id = '" + id + "', @step_id = 1, @step_name = N'fail', "
                         "@command = 'RAISERROR (''from the step'', 16, 1)', @on_success_action = 1, "
                         "@on_fail_action = 2, @database_name = N'master', @retry_attempts = 0"))
      << db.error();

  std::string outcome;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    outcome = LastValue(db, "SELECT COUNT(*) FROM msdb..sysjobhistory WHERE step_id = 0");
    if (outcome == "1") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_EQ(outcome, "1") << "the job ran on its own";
  std::string message = LastValue(db, "SELECT message FROM msdb..sysjobhistory WHERE step_id = 1");
  EXPECT_NE(message.find("from the step [SQLSTATE 42000] (Error 50000)"), std::string::npos) << message;
  EXPECT_EQ(LastValue(db, "SELECT run_status FROM msdb..sysjobhistory WHERE step_id = 0"), "0");
}

}  // namespace
}  // namespace standin::testing
