// The client against a real stand-in: local names, refused logins, a server that dies under
// a statement, INFO messages of a long batch, and a cancel from another thread.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <future>
#include <thread>

#include "StandinFixture.h"
#include "jobs/sql/SQLExecuteThread.h"
#include "jobs/sql/SqlConnection.h"

namespace jobs {
namespace {

// A batch that runs until it is canceled or its server goes away.
constexpr const char* kEndlessBatch = "DECLARE @i int SET @i = 0 WHILE 1 = 1 SET @i = @i + 1";

std::string FirstValue(SqlConnection& connection, const std::string& sql) {
  SqlQuery query(connection);
  query.SetSQL(sql);
  query.Open();
  return query.Field(0).AsString();
}

class SqlClientStandin : public StandinTest {
 protected:
  void SetUp() override {}  // each test starts the server it needs
};

TEST_F(SqlClientStandin, LocalNamesFindTheRegisteredPort) {
  StartServer({});
  for (const char* name : {"(local)", ".", "localhost"}) {
    SqlConnection connection(Login(name));
    EXPECT_EQ(FirstValue(connection, "SELECT SUSER_SNAME()"), "sa") << name;
  }
}

TEST_F(SqlClientStandin, NamedInstanceFindsItsOwnPort) {
  standin::testing::StandinOptions options;
  options.instance_name = "INST";
  StartServer(options);
  SqlConnection connection(Login("(local)\\inst"));  // instance names compare without case
  EXPECT_EQ(FirstValue(connection, "SELECT @@SERVICENAME"), "INST");
}

TEST_F(SqlClientStandin, WrongPasswordIsAClearLoginError) {
  StartServer({});
  TConnectionProperties login = Login();
  login.Password = "wrong";
  SqlConnection connection(login);
  try {
    connection.Open();
    FAIL() << "a wrong password was accepted";
  } catch (const SqlError& e) {
    EXPECT_EQ(e.kind(), SqlError::Kind::Connect);
    EXPECT_NE(std::string(e.what()).find("Login failed for user 'sa'"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(connection.Connected());
}

TEST_F(SqlClientStandin, ServerKilledMidStatementEndsItWithConnectionLost) {
  StartServer({});
  SqlConnection connection(Login());
  connection.Open();
  auto running = std::async(std::launch::async, [&] {
    SqlQuery query(connection);
    query.SetSQL(kEndlessBatch);
    query.Execute();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(Server().pid(), SIGKILL);
  try {
    running.get();
    FAIL() << "the statement outlived its server";
  } catch (const SqlError& e) {
    EXPECT_EQ(e.kind(), SqlError::Kind::ConnectionLost) << e.what();
    EXPECT_EQ(std::string(e.what()).rfind("The connection to SQL Server was lost: ", 0), 0u) << e.what();
  }
  Server().Stop();
  // The next statement reports that nobody answers, not a stale handle.
  connection.Close();
  EXPECT_THROW(FirstValue(connection, "SELECT 1"), SqlError);
}

// The driver files some server errors under connection states (911, a database that does
// not exist, under 08004): the server's answer is still an error of the statement, and the
// connection goes on serving.
TEST_F(SqlClientStandin, AServerErrorFiledUnderAConnectionStateIsNotALostConnection) {
  StartServer({});
  SqlConnection connection(Login());
  connection.Open();
  try {
    connection.RunBatch("BACKUP DATABASE no_such_database TO DISK = '" + Server().data_dir() + "/none.bak'", 0);
    FAIL() << "a backup of a missing database succeeded";
  } catch (const SqlError& e) {
    EXPECT_EQ(e.kind(), SqlError::Kind::Server) << e.what();
    EXPECT_NE(std::string(e.what()).find(
                  "Database 'no_such_database' does not exist. Make sure that the name is entered correctly."),
              std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(connection.Connected());
  EXPECT_EQ(FirstValue(connection, "SELECT 'still served'"), "still served");
}

TEST_F(SqlClientStandin, StatementThreadCollectsTheMessagesOfALongBatchInOrder) {
  StartServer({});
  TSQLExecuteThread thread(Login(), true);
  // Progress as a BACKUP reports it: INFO messages of one kind between long stretches of work.
  thread.Query().SetSQL(
      "DECLARE @percent int, @i int SET @percent = 20\n"
      "WHILE @percent <= 100 BEGIN\n"
      "  SET @i = 0 WHILE @i < 2000 SET @i = @i + 1\n"
      "  RAISERROR('%d percent processed.', 10, 1, @percent) WITH NOWAIT\n"
      "  SET @percent = @percent + 20\n"
      "END");
  thread.Start();
  thread.WaitFor();
  EXPECT_TRUE(thread.Succeeded()) << thread.Messages();
  EXPECT_EQ(thread.Messages(),
            "20 percent processed.\r\n40 percent processed.\r\n60 percent processed.\r\n"
            "80 percent processed.\r\n100 percent processed.\r\n");
}

TEST_F(SqlClientStandin, CancelFromAnotherThreadEndsTheStatementAndKeepsTheConnection) {
  StartServer({});
  SqlConnection connection(Login());
  connection.Open();
  auto running = std::async(std::launch::async, [&] {
    SqlQuery query(connection);
    query.SetSQL(kEndlessBatch);
    query.Execute();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto canceled = std::chrono::steady_clock::now();
  connection.Cancel();
  try {
    running.get();
    FAIL() << "the statement ran on after the cancel";
  } catch (const SqlError& e) {
    EXPECT_EQ(e.kind(), SqlError::Kind::Canceled) << e.what();
    EXPECT_EQ(std::string(e.what()), "The statement was canceled.");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - canceled, std::chrono::seconds(5));
  EXPECT_EQ(FirstValue(connection, "SELECT 42"), "42");
}

TEST_F(SqlClientStandin, DestroyingARunningStatementThreadCancelsIt) {
  StartServer({});
  const auto start = std::chrono::steady_clock::now();
  {
    TSQLExecuteThread thread(Login(), true);
    thread.Query().SetSQL(kEndlessBatch);
    thread.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace jobs
