// How a task reads the agent's reply, on result sets of a real server.
#include <gtest/gtest.h>

#include "jobs/sql/SQLModule.h"
#include "jobs/sql/tests/integration/StandinFixture.h"
#include "jobs/tasks/TaskSteps.h"

namespace jobs {
namespace {

class AgentReplyStandin : public StandinTest {
 protected:
  // Runs Sql on a new worker connection and reads the agent reply from the result it leaves in the
  // query.
  TAgentReply Reply(const std::string& Sql) {
    TWorkerConnection sql(Login(), 0);
    RunSQLTemplate(sql.Query, Sql, true);
    return ReadAgentReply(sql.Query);
  }
};

TEST_F(AgentReplyStandin, TheFirstRowDecidesAndEveryRowAddsItsText) {
  // Only the first row's code counts, so the -1 in the second row does not turn the reply into a
  // failure. The texts join in row order with nothing between them, and the column names match in
  // either case.
  const TAgentReply table = Reply("SELECT 0 AS returncode, 'Backing up ' AS returninfo UNION ALL SELECT -1, 'done'");
  EXPECT_TRUE(table.Success);
  EXPECT_EQ(table.Report, "Backing up done");
  const TAgentReply refused = Reply("SELECT -1 AS ReturnCode, 'Service not started' AS ReturnInfo");
  EXPECT_FALSE(refused.Success);
  EXPECT_EQ(refused.Report, "Service not started");
}

TEST_F(AgentReplyStandin, AReplyWithoutRowsIsAFailureWithItsOwnText) {
  const TAgentReply empty = Reply("SELECT 0 AS ReturnCode, 'x' AS ReturnInfo WHERE 1 = 0");
  EXPECT_FALSE(empty.Success);
  EXPECT_EQ(empty.Report, "The agent's reply holds no rows.");
  EXPECT_THROW(Reply("SELECT 0 AS other"), SqlError);
}

}  // namespace
}  // namespace jobs
