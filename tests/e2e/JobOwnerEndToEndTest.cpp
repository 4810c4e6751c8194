// SQL Server Agent keeps to its jobs' owners: a login outside sysadmin makes, changes and
// starts only jobs of its own, and their steps run as that login, so backupcommand is
// refused to them as it is to the login itself. The jobs sa owns (the console's
// scheduled backups) stay out of its reach, and go on running as sa.
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/e2e/EndToEndFixture.h"
#include "tests/e2e/JobDocuments.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kOperator = "jobmaker";
constexpr const char* kOperatorPassword = "J0b-maker-pw";

class JobOwnerEndToEnd : public EndToEndFixture {
 protected:
  // The first value of the last result set of Batch on Session; "" when there is none.
  static std::string Value(standin::testing::OdbcSession& Session, const std::string& Batch) {
    if (!Session.Execute(Batch)) return "error: " + Session.error();
    const auto sets = Session.AllResultSets();
    return sets.empty() || sets.back().empty() ? "" : sets.back().front();
  }
  std::string Value(const std::string& Batch) { return Value(Server().Client(), Batch); }

  // A local job Name with one T-SQL step Command, made by Session.
  static bool MakeJob(standin::testing::OdbcSession& Session, const std::string& Name, const std::string& Command) {
    return Session.Execute("EXEC msdb..sp_add_job @job_name = N'" + Name + "'\r\n"
                           "EXEC msdb..sp_add_jobserver @job_name = N'" + Name + "'\r\n"
                           "EXEC msdb..sp_add_jobstep @job_name = N'" + Name + "', @step_name = N'only', "
                           "@command = " + SqlLiteral(Command));
  }

  // The job's outcome row (step 0) as "run_status|step 1's message", waiting for it.
  std::string Outcome(const std::string& Name) {
    const std::string query =
        "SELECT CAST(o.run_status AS varchar(10)) + '|' + s.message FROM msdb..sysjobhistory o "
        "JOIN msdb..sysjobs j ON j.job_id = o.job_id JOIN msdb..sysjobhistory s ON s.job_id = o.job_id "
        "AND s.step_id = 1 WHERE j.name = N'" + Name + "' AND o.step_id = 0";
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::string row;
    while ((row = Value(query)).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(100ms);
    return row;
  }
};

TEST_F(JobOwnerEndToEnd, ALoginOutsideSysadminRunsOnlyItsOwnJobsAndAsItself) {
  ASSERT_TRUE(Server().Sql(std::string("CREATE LOGIN ") + kOperator + " WITH PASSWORD = '" + kOperatorPassword + "'"))
      << Server().Error();
  const std::string consoleCommand = "PRINT 'the console''s job'";
  ASSERT_TRUE(MakeJob(Server().Client(), "Console job", consoleCommand)) << Server().Error();
  standin::testing::OdbcSession login(Server().ConnectionString(kOperator, kOperatorPassword));
  ASSERT_TRUE(login.connected()) << login.error();

  const std::string made = Folder("made-by-the-agent");
  const std::string backupcommand = "EXEC master..backupcommand " + SqlLiteral(VerbCommand("MakeDir", {made}));
  const struct {
    std::string batch;
    const char* error;
  } refused[] = {
      {"EXEC msdb..sp_add_job @job_name = N'As sa', @owner_login_name = N'sa'", "14515"},
      {"EXEC msdb..sp_update_jobstep @job_name = N'Console job', @step_id = 1, @command = " +
           SqlLiteral(backupcommand), "14262"},
      {"EXEC msdb..sp_update_job @job_name = N'Console job', @owner_login_name = N'" + std::string(kOperator) + "'",
       "14262"},
      {"EXEC msdb..sp_start_job @job_name = N'Console job'", "14262"},
      {"EXEC msdb..sp_delete_job @job_name = N'Console job'", "14262"},
      {"UPDATE msdb..sysjobsteps SET command = " + SqlLiteral(backupcommand), "229"},
      {"UPDATE msdb.dbo.sysjobs SET owner_sid = N'sa'", "229"},
      {"INSERT INTO msdb..sysjobservers (job_id, server_id) SELECT job_id, 0 FROM msdb..sysjobs", "229"},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(login.Execute(c.batch)) << c.batch;
    EXPECT_NE(login.error().find(c.error), std::string::npos) << c.batch << ": " << login.error();
  }
  EXPECT_EQ(Value("SELECT COUNT(*) FROM msdb..sysjobs WHERE name = N'As sa'"), "0");
  EXPECT_EQ(Value("SELECT command FROM msdb..sysjobsteps"), consoleCommand);

  ASSERT_TRUE(MakeJob(login, "Own job", backupcommand)) << login.error();
  ASSERT_TRUE(login.Execute("EXEC msdb..sp_help_job")) << login.error();
  const auto listed = login.AllResultSets();
  ASSERT_FALSE(listed.empty());
  ASSERT_EQ(listed.front().size(), 1u) << "the login sees its own job only";
  EXPECT_NE(listed.front().front().find("|Own job|"), std::string::npos) << listed.front().front();
  ASSERT_TRUE(login.Execute("EXEC msdb..sp_start_job @job_name = N'Own job'")) << login.error();
  const std::string own = Outcome("Own job");
  EXPECT_EQ(own.substr(0, 2), "0|") << own;
  EXPECT_NE(own.find(std::string("Executed as user: ") + kOperator + "."), std::string::npos) << own;
  EXPECT_NE(own.find("(Error 229)"), std::string::npos) << own;
  EXPECT_FALSE(fs::exists(made));
  EXPECT_EQ(Server().AgentState(), platform::ServiceState::Stopped) << "the agent was reached";

  ASSERT_TRUE(Server().Sql("EXEC msdb..sp_start_job @job_name = N'Console job'")) << Server().Error();
  const std::string console = Outcome("Console job");
  EXPECT_EQ(console.substr(0, 2), "1|") << console;
  EXPECT_NE(console.find("Executed as user: sa."), std::string::npos) << console;
}

}  // namespace
}  // namespace e2e
