/*
 * Exercises msdb's agent job procedures through batches run by the fixture. A job built with the
 * console's own statements is read back by sp_help_job, sp_help_jobstep and sp_help_jobschedule,
 * then updated and deleted, and the msdb tables are checked after each change. CreateJob adds a
 * bare enabled job and returns the GUID text that sp_add_job hands back through its OUTPUT
 * parameter. The other tests check the error number each bad call raises, that a rolled-back
 * transaction leaves no msdb rows, and that each schedule's OUTPUT id matches its own row.
 */
#include <gtest/gtest.h>

#include "standin/sql/Engine.h"
#include "standin/sql/tests/RecordingSink.h"
#include "standin/sql/tests/SaSessionTest.h"

namespace standin::sql {
namespace {

using Recorder = testing::RecordingSink;

class AgentJobsTest : public testing::SaSessionTest {
 protected:
  // The machine name is set in the constructor, which gtest runs before SetUp; the target-server
  // row later reads HOST1.
  AgentJobsTest() { settings_.machine_name = "HOST1"; }
  // Creates a job as the console does and returns its id.
  std::string CreateJob(const std::string& name) {
    std::string quoted;
    // Each single quote is doubled so the name fits inside N'...': Nightly 'full' becomes Nightly
    // ''full''.
    for (char c : name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    // @P1 starts as NULL, and sp_add_job fills it as an OUTPUT parameter. The final select returns
    // it as a one-row, one-column set.
    Recorder r = Run("declare @P1 uniqueidentifier\r\nset @P1=NULL\r\nexec msdb..sp_add_job @job_name = N'" + quoted +
                     "', @enabled  = 1, @job_id = @P1 output\r\nselect @P1");
    EXPECT_TRUE(r.Errors().empty()) << (r.messages.empty() ? "" : r.messages[0].text);
    // With no result set an empty id comes back, so the callers' checks (such as the 36-character
    // size) fail instead of reading a missing set.
    return r.sets.empty() ? "" : r.Text(0, 0, 0);
  }
};

TEST_F(AgentJobsTest, ConsoleStatementsCreateAJobThatReadsBack) {
  std::string id = CreateJob("Nightly 'full'");
  // 36 characters is the GUID text with its four hyphens.
  ASSERT_EQ(id.size(), 36u);
  // The quotes are doubled here because the command is spliced into a '...' literal below. Once
  // stored, the step reads 'backup "ABCD"', which a later check looks for.
  const std::string command =
      "DECLARE @returncode int\r\nDECLARE @returninfo varchar(8000)\r\n"
      "EXECUTE master..backupcommand ''backup \"ABCD\"'', @returncode OUT, @returninfo OUT\r\n"
      "IF @returncode <> 0\r\nBEGIN\r\nRAISERROR (@returninfo, 16, 1)\r\nEND\r\n";
  // The target server, the schedule and the step go in one transaction. The schedule gets the id
  // in braces, so both the braced and the bare GUID forms are accepted. freq_type 4 with
  // freq_interval 1 means every day, and 230000 means 23:00:00.
  Recorder r = Run("BEGIN TRAN\r\nexec msdb..sp_add_jobserver @job_id = '" + id + "'\r\n"
                   "exec msdb..sp_add_jobschedule @job_id = '{" + id + "}', @name = N'Schedule 1', @active_start_date = "
                   "20240101, @active_end_date = 99991231, @active_start_time = 230000, @active_end_time = 235959, "
                   "@freq_subday_type = 1, @freq_subday_interval = 0, @freq_type = 4, @freq_relative_interval = 0, "
                   "@freq_recurrence_factor = 1, @freq_interval = 1\r\n"
                   "exec msdb..sp_add_jobstep @job_id = '" + id + "', @step_id = 1, @step_name = N'execute "
                   "master..backupcommand', @command = '" + command + "', @on_success_action = 1, @on_fail_action = 2, "
                   "@database_name = N'master', @retry_attempts = 0\r\nCOMMIT");
  ASSERT_TRUE(r.Errors().empty()) << r.messages[0].text;

  r = Run("exec msdb..sp_help_job @job_name = N'Nightly ''full'''");
  // One job named: the job, then its steps, schedules and target servers.
  ASSERT_EQ(r.sets.size(), 4u);
  EXPECT_EQ(r.Text(0, 0, 0), id);
  EXPECT_EQ(r.Text(0, 0, 2), "Nightly 'full'");
  // The next run time comes straight from @active_start_time, since 23:00 has not passed on the
  // start date.
  EXPECT_EQ(r.Text(0, 0, 23), "230000") << "next_run_time";
  EXPECT_EQ(r.Text(0, 0, 25), "4") << "idle";
  EXPECT_EQ(r.Text(1, 0, 1), "execute master..backupcommand");
  EXPECT_EQ(r.Text(2, 0, 14), "Every day at 23:00:00") << "schedules come with their descriptions";
  ASSERT_EQ(r.sets[3].size(), 1u);
  EXPECT_EQ(r.Text(3, 0, 1), "HOST1") << "the local server is the target";
  // Asking for the STEPS aspect alone returns just that one set.
  EXPECT_EQ(Run("exec msdb..sp_help_job @job_id = '" + id + "', @job_aspect = N'STEPS'").sets.size(), 1u);
  EXPECT_EQ(Run("exec msdb..sp_help_job").sets.size(), 1u) << "all jobs: the job rows alone";
  r = Run("exec msdb..sp_help_jobstep @job_id = '" + id + "'");
  ASSERT_EQ(r.sets.at(0).size(), 1u);
  EXPECT_EQ(r.Text(0, 0, 1), "execute master..backupcommand");
  EXPECT_NE(r.Text(0, 0, 3).find("'backup \"ABCD\"', @returncode OUT"), std::string::npos) << "quotes survive once undoubled";
  EXPECT_EQ(r.Text(0, 0, 11), "master");
  r = Run("exec msdb..sp_help_jobschedule @job_id = '" + id + "'");
  ASSERT_EQ(r.sets.at(0).size(), 1u);
  EXPECT_EQ(r.Text(0, 0, 1), "Schedule 1");
  EXPECT_EQ(r.Text(0, 0, 16), "230000") << "a daily 23:00 schedule next runs at 23:00";

  // The update sequence: rename, replace the schedule, replace the step.
  r = Run("exec msdb..sp_update_job @job_id = '" + id + "', @new_name = N'Renamed', @enabled  = 1\r\n"
          "exec msdb..sp_delete_jobschedule @job_id = '" + id + "', @name = N'Schedule 1'\r\n"
          "exec msdb..sp_update_jobstep @job_id = '" + id + "', @step_id = 1, @command = 'SELECT 1'");
  ASSERT_TRUE(r.Errors().empty()) << r.messages[0].text;
  EXPECT_EQ(Run("exec msdb..sp_help_job @job_id = '" + id + "'").Text(0, 0, 2), "Renamed");
  EXPECT_TRUE(Run("exec msdb..sp_help_jobschedule @job_id = '" + id + "'").sets.at(0).empty());
  EXPECT_EQ(Run("exec msdb..sp_help_jobstep @job_id = '" + id + "'").Text(0, 0, 3), "SELECT 1");
  // Deleting the job's only schedule also removes the schedule row, since no job uses it any more.
  EXPECT_EQ(Run("SELECT COUNT(*) FROM msdb..sysschedules").Text(0, 0, 0), "0") << "an unused schedule goes";

  EXPECT_TRUE(Run("exec msdb..sp_delete_job @job_id = '" + id + "'").Errors().empty());
  // The three counts are added together, so one "0" proves that all three tables are empty.
  EXPECT_EQ(Run("SELECT (SELECT COUNT(*) FROM msdb..sysjobs) + (SELECT COUNT(*) FROM msdb..sysjobsteps)"
                " + (SELECT COUNT(*) FROM msdb..sysjobservers)").Text(0, 0, 0), "0");
}

TEST_F(AgentJobsTest, ValidationErrors) {
  std::string id = CreateJob("J");
  // Each batch has exactly one wrong input. J already exists from CreateJob. The required
  // @job_name is missing. The GUID names no job or is not a GUID. Both id and name are given. A
  // step id skips step 1, or an action is out of range. The database, the schedule, or step 1 of
  // the stepless job J does not exist. freq_type 3 is no schedule type. @bogus is no parameter.
  struct Case {
    std::string batch;
    int error;
  } cases[] = {
      {"exec msdb..sp_add_job @job_name = N'J'", 14261},
      {"exec msdb..sp_add_job @enabled = 1", 201},
      {"exec msdb..sp_add_jobserver @job_id = '00000000-0000-0000-0000-000000000001'", 14262},
      {"exec msdb..sp_add_jobserver @job_id = 'not a guid'", 8169},
      {"exec msdb..sp_add_jobserver @job_id = '" + id + "', @job_name = N'J'", 14294},
      {"exec msdb..sp_add_jobstep @job_id = '" + id + "', @step_id = 2, @step_name = N's'", 14266},
      {"exec msdb..sp_add_jobstep @job_id = '" + id + "', @step_name = N's', @on_fail_action = 5", 14266},
      {"exec msdb..sp_add_jobstep @job_id = '" + id + "', @step_name = N's', @database_name = N'nodb'", 14262},
      {"exec msdb..sp_update_jobstep @job_id = '" + id + "', @step_id = 1, @command = 'x'", 14262},
      {"exec msdb..sp_add_jobschedule @job_id = '" + id + "', @name = N'S', @freq_type = 3", 14278},
      {"exec msdb..sp_delete_jobschedule @job_id = '" + id + "', @name = N'none'", 14262},
      {"exec msdb..sp_add_job @job_name = N'K', @bogus = 1", 8145},
  };
  // The comparison with a one-element vector requires that error and no other from the batch.
  for (const Case& c : cases) EXPECT_EQ(Run(c.batch).Errors(), std::vector<int>{c.error}) << c.batch;
}

TEST_F(AgentJobsTest, RolledBackJobLeavesNothing) {
  // Both msdb calls run inside the caller's transaction, so the ROLLBACK must undo the job and its
  // server row. @P1 is still NULL after its declare.
  Recorder r = Run("BEGIN TRAN\r\ndeclare @P1 uniqueidentifier\r\nexec msdb..sp_add_job @job_name = N'Gone', "
                   "@job_id = @P1 output\r\nexec msdb..sp_add_jobserver @job_id = @P1\r\nROLLBACK");
  ASSERT_TRUE(r.Errors().empty()) << r.messages[0].text;
  EXPECT_EQ(Run("SELECT COUNT(*) FROM msdb..sysjobs").Text(0, 0, 0), "0");
  EXPECT_EQ(Run("SELECT COUNT(*) FROM msdb..sysjobservers").Text(0, 0, 0), "0");
}

// Each schedule's OUTPUT id is its own row's, not the last one added before it.
TEST_F(AgentJobsTest, ScheduleIdComesBackAsOutput) {
  std::string id = CreateJob("Twice a day");
  // 60000 and 180000 are 06:00:00 and 18:00:00. Subtracting each OUTPUT value from its row's id
  // must give 0, and the two ids must differ.
  Recorder r = Run("declare @first int, @second int\r\n"
                   "exec msdb..sp_add_jobschedule @job_id = '" + id + "', @name = N'Morning', @freq_type = 4, "
                   "@active_start_time = 60000, @schedule_id = @first output\r\n"
                   "exec msdb..sp_add_jobschedule @job_id = '" + id + "', @name = N'Evening', @freq_type = 4, "
                   "@active_start_time = 180000, @schedule_id = @second output\r\n"
                   "select (select schedule_id from msdb..sysschedules where name = N'Morning') - @first, "
                   "(select schedule_id from msdb..sysschedules where name = N'Evening') - @second, @second - @first");
  ASSERT_TRUE(r.Errors().empty()) << r.messages[0].text;
  ASSERT_EQ(r.sets.size(), 1u);
  EXPECT_EQ(r.Text(0, 0, 0), "0");
  EXPECT_EQ(r.Text(0, 0, 1), "0");
  EXPECT_NE(r.Text(0, 0, 2), "0");
}

}  // namespace
}  // namespace standin::sql
