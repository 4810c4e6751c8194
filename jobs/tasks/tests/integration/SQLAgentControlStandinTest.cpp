// Starting SQL Server Agent on a real stand-in, where its worker's bounds and failures show.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "jobs/server/ServerInfo.h"
#include "jobs/sql/SQLModule.h"
#include "jobs/sql/tests/integration/StandinFixture.h"
#include "jobs/tasks/SQLAgentControl.h"

namespace jobs {
namespace {

struct Row {
  TProgressState state = psPending;
  std::string detail;
};

class SQLAgentControlStandin : public StandinTest {
 protected:
  // Runs the worker on this thread and returns its rows.
  std::vector<Row> Run(TSQLAgentControl& Control) {
    std::vector<Row> rows(2);
    TSQLAgentThread worker(Control);
    worker.SetOnProgress([&](const void*, int Step, TProgressState State, const std::string& Text) {
      rows.at(static_cast<size_t>(Step)) = {State, Text};
    });
    worker.Execute();
    return rows;
  }
};

TEST_F(SQLAgentControlStandin, TheWaitForAStartingAgentIsBoundedAndTheJobsAreReloadedAllTheSame) {
  TServerInfo server;
  server.SetConnectionProperties(Login());
  ASSERT_TRUE(server.Refresh(rkAll)) << server.FErrorText;
  RunSQLTemplate(server.Query(), "exec master..xp_servicecontrol N'STOP', N'SQLSERVERAGENT'", true);
  TSQLAgentControl control;
  control.FServer = &server;
  control.FMaxPolls = 0;  // no poll allowed: the state is never seen to leave "starting"
  const std::vector<Row> rows = Run(control);
  EXPECT_EQ(rows[0].state, psFailed);
  EXPECT_NE(rows[0].detail.find("still starting after 0 seconds"), std::string::npos) << rows[0].detail;
  EXPECT_EQ(rows[1].state, psSuccessful) << rows[1].detail;
}

TEST_F(SQLAgentControlStandin, AStartThatCannotReachTheServerFailsTheFirstRowAndStillReloads) {
  TServerInfo server;
  TConnectionProperties login = Login();
  server.SetConnectionProperties(login);
  ASSERT_TRUE(server.Refresh(rkAll)) << server.FErrorText;
  TSQLAgentControl control;
  control.FServer = &server;
  control.FPollInterval = std::chrono::milliseconds(50);
  login.Password = "wrong";
  server.SetConnectionProperties(login);  // the worker's own connection cannot log in
  const std::vector<Row> rows = Run(control);
  EXPECT_EQ(rows[0].state, psFailed);
  EXPECT_EQ(rows[0].detail.rfind("This operation failed with errors.\r\n\r\n", 0), 0u);
  EXPECT_EQ(rows[1].state, psFailed);  // the reload ran and met the same refusal
  EXPECT_NE(rows[1].detail.find("E0:"), std::string::npos) << rows[1].detail;
}

}  // namespace
}  // namespace jobs
