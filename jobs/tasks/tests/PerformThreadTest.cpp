/*
 * Checks the T-SQL that sets up an agent job around master..backupcommand. JobStepCommand builds
 * the step's script: it runs the command with its quoted argument and raises the returned text at
 * severity 16 when the return code is not 0. CreateJobStatements gives the jobserver line first,
 * then one schedule per list entry, then the step, which carries that same script inside a quoted
 * literal.
 */
#include "jobs/tasks/PerformThread.h"

#include <gtest/gtest.h>

namespace jobs {
namespace {

TEST(JobStep, TheCommandCallsTheAgentAndRaisesItsTextOnAFailure) {
  EXPECT_EQ(JobStepCommand("backup", "0A1B"),
            "DECLARE @returncode int\r\n"
            "DECLARE @returninfo varchar(8000)\r\n"
            "EXECUTE master..backupcommand 'backup \"0A1B\"', @returncode OUT, @returninfo OUT\r\n"
            "IF @returncode <> 0\r\n"
            "BEGIN\r\n"
            "RAISERROR (@returninfo, 16, 1)\r\n"
            "END\r\n");
}

TEST(JobStep, TheStatementsQuoteNamesAndTheCommandAndNumberTheSchedules) {
  // The apostrophe in the job name is doubled inside N'...', so the name stays one literal.
  EXPECT_EQ(AddJobStatement("Sam's full"),
            "declare @P1 uniqueidentifier\r\nset @P1=NULL\r\nexec msdb..sp_add_job @job_name = N'Sam''s full', "
            "@enabled  = 1, @job_id = @P1 output\r\nselect @P1");
  TScheduleList slot;
  slot.Add()->FKind = skAgentStart;
  slot.Add()->FKind = skCPUIdle;
  // Schedules are named by their position from 1; here skAgentStart maps to @freq_type 64 and
  // skCPUIdle to 128.
  const std::vector<std::string> statements = CreateJobStatements(slot, "{J}", "restore", "0A");
  ASSERT_EQ(statements.size(), 4u);
  EXPECT_EQ(statements[0], "exec msdb..sp_add_jobserver @job_id = '{J}'");
  EXPECT_EQ(statements[1], "exec msdb..sp_add_jobschedule @job_id = '{J}', @name = N'Schedule 1', @freq_type = 64");
  EXPECT_EQ(statements[2], "exec msdb..sp_add_jobschedule @job_id = '{J}', @name = N'Schedule 2', @freq_type = 128");
  // The script sits inside one quoted literal, so its own quotes are doubled, as in ''restore
  // "0A"''.
  EXPECT_EQ(statements[3],
            "exec msdb..sp_add_jobstep @job_id = '{J}', @step_id = 1, @step_name = N'execute master..backupcommand', "
            "@command = 'DECLARE @returncode int\r\nDECLARE @returninfo varchar(8000)\r\nEXECUTE "
            "master..backupcommand ''restore \"0A\"'', @returncode OUT, @returninfo OUT\r\nIF @returncode <> "
            "0\r\nBEGIN\r\nRAISERROR (@returninfo, 16, 1)\r\nEND\r\n', @on_success_action = 1, @on_fail_action = 2, "
            "@database_name = N'master', @retry_attempts = 0");
  EXPECT_EQ(CreateJobStatements(TScheduleList(), "{J}", "backup", "0A").size(), 2u);  // no schedules: job and step
}

}  // namespace
}  // namespace jobs
