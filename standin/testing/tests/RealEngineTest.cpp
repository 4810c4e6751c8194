// The real stand-in process, engine and wire together, through the clients the system
// uses. Built only when this build has the engine.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "standin/testing/OdbcSession.h"
#include "standin/testing/StandinServer.h"

namespace standin::testing {
namespace {

class RealEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new StandinServer();
    server_->Start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static StandinServer* server_;
};

StandinServer* RealEngineTest::server_ = nullptr;

TEST_F(RealEngineTest, WrongPasswordIsRefusedWithLoginFailed) {
  OdbcSession db(server_->odbc_connection_string("", "sa", "not the password"));
  EXPECT_FALSE(db.connected());
  EXPECT_NE(db.error().find("18456"), std::string::npos) << db.error();
  EXPECT_NE(db.error().find("Login failed for user 'sa'."), std::string::npos) << db.error();
}

TEST_F(RealEngineTest, SeveralResultSetsAndTheSessionsOwnSpid) {
  OdbcSession db(server_->odbc_connection_string());
  ASSERT_TRUE(db.connected()) << db.error();
  ASSERT_TRUE(db.Execute("SELECT 1 AS a; SELECT N'x' AS b, CAST(NULL AS int) AS c")) << db.error();
  auto sets = db.AllResultSets();
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0], std::vector<std::string>{"1"});
  EXPECT_EQ(sets[1], std::vector<std::string>{"x|NULL"});
  ASSERT_TRUE(db.Execute("SELECT @@SPID")) << db.error();
  auto rows = db.Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_GE(std::stoi(rows[0]), 1);
}

TEST_F(RealEngineTest, UseChangesTheCatalogTheDriverSees) {
  OdbcSession db(server_->odbc_connection_string());
  ASSERT_TRUE(db.connected()) << db.error();
  ASSERT_TRUE(db.Execute("USE tempdb")) << db.error();
  char catalog[256] = "";
  SQLINTEGER length = 0;
  SQLGetConnectAttr(db.dbc(), SQL_ATTR_CURRENT_CATALOG, catalog, sizeof catalog, &length);
  EXPECT_STREQ(catalog, "tempdb");
}

TEST_F(RealEngineTest, PreparedStatementRunsWithNewValues) {
  OdbcSession db(server_->odbc_connection_string());
  ASSERT_TRUE(db.connected()) << db.error();
  SQLINTEGER value = 0;
  SQLLEN length = 0;
  ASSERT_TRUE(db.Check(SQLBindParameter(db.stmt(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0,
                                        &length)));
  ASSERT_TRUE(db.Check(SQLPrepare(db.stmt(), reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT ? + 1")), SQL_NTS)));
  for (int v : {1, 41}) {
    value = v;
    ASSERT_TRUE(db.Check(SQLExecute(db.stmt()))) << db.error();
    EXPECT_EQ(db.Rows(), std::vector<std::string>{std::to_string(v + 1)});
    SQLFreeStmt(db.stmt(), SQL_CLOSE);
  }
}

// A procedure made with CREATE PROCEDURE, called through the driver's RPC: its result,
// the OUTPUT value and the RETURN value come back.
TEST_F(RealEngineTest, UserProcedureAnswersTheDriversRpc) {
  OdbcSession db(server_->odbc_connection_string());
  ASSERT_TRUE(db.connected()) << db.error();
  ASSERT_TRUE(db.Execute("CREATE PROCEDURE dbo.scale_it @value int, @factor int = 10, @result int OUTPUT AS\n"
                         "  SET @result = @value * @factor\n"
                         "  SELECT @result AS scaled\n"
                         "  RETURN @factor"))
      << db.error();
  SQLFreeStmt(db.stmt(), SQL_CLOSE);
  SQLINTEGER status = 0, value = 4, factor = 5, result = 0;
  SQLLEN lengths[4] = {0, 0, 0, 0};
  ASSERT_TRUE(db.Check(SQLBindParameter(db.stmt(), 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &status, 0,
                                        &lengths[0])));
  ASSERT_TRUE(db.Check(SQLBindParameter(db.stmt(), 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0,
                                        &lengths[1])));
  ASSERT_TRUE(db.Check(SQLBindParameter(db.stmt(), 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &factor, 0,
                                        &lengths[2])));
  ASSERT_TRUE(db.Check(SQLBindParameter(db.stmt(), 4, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &result,
                                        0, &lengths[3])));
  ASSERT_TRUE(db.Execute("{? = call scale_it(?, ?, ?)}")) << db.error();
  EXPECT_EQ(db.Rows(), std::vector<std::string>{"20"});
  while (SQL_SUCCEEDED(SQLMoreResults(db.stmt()))) {
  }
  EXPECT_EQ(status, 5);
  EXPECT_EQ(result, 20);
}

TEST_F(RealEngineTest, CancelStopsALoopAndTheSessionGoesOn) {
  OdbcSession db(server_->odbc_connection_string());
  ASSERT_TRUE(db.connected()) << db.error();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    SQLCancel(db.stmt());
  });
  auto start = std::chrono::steady_clock::now();
  bool ok = db.Execute("DECLARE @i int; SET @i = 0; WHILE 1 = 1 SET @i = @i + 1");
  canceller.join();
  EXPECT_FALSE(ok);
  EXPECT_NE(db.error().find("HY008"), std::string::npos) << db.error();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  ASSERT_TRUE(db.Execute("SELECT 2")) << db.error();
  EXPECT_EQ(db.Rows(), std::vector<std::string>{"2"});
}

TEST_F(RealEngineTest, FiftySessionsReadWhileOneWrites) {
  OdbcSession setup(server_->odbc_connection_string());
  ASSERT_TRUE(setup.connected()) << setup.error();
  ASSERT_TRUE(setup.Execute("CREATE TABLE dbo.fifty (id int)")) << setup.error();
  std::atomic<int> good_readers{0};
  std::atomic<bool> writer_ok{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    OdbcSession db(server_->odbc_connection_string());
    for (int i = 0; i < 100; ++i) {
      if (!db.Execute("INSERT INTO dbo.fifty (id) VALUES (" + std::to_string(i) + ")")) return;
    }
    writer_ok = true;
  });
  for (int t = 0; t < 50; ++t) {
    threads.emplace_back([&] {
      OdbcSession db(server_->odbc_connection_string());
      if (!db.connected()) return;
      for (int i = 0; i < 10; ++i) {
        if (!db.Execute("SELECT COUNT(*) FROM dbo.fifty") || db.Rows().size() != 1) return;
      }
      ++good_readers;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_TRUE(writer_ok);
  EXPECT_EQ(good_readers, 50);
  ASSERT_TRUE(setup.Execute("SELECT COUNT(*) FROM dbo.fifty")) << setup.error();
  EXPECT_EQ(setup.Rows(), std::vector<std::string>{"100"});
}

TEST_F(RealEngineTest, ABatchWithAMultiMegabyteLiteralRoundTrips) {
  OdbcSession db(server_->odbc_connection_string());
  ASSERT_TRUE(db.connected()) << db.error();
  std::string hex(6u << 20, 'A');  // 3 MB of 0xAA
  ASSERT_TRUE(db.Execute("SELECT DATALENGTH(0x" + hex + ") AS n, 0x" + hex + " AS b")) << db.error().substr(0, 300);
  std::vector<std::string> rows = db.Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].substr(0, 8), "3145728|");
  EXPECT_EQ(rows[0].size(), 8 + hex.size());
}

TEST_F(RealEngineTest, TsqlShowsResultsAndMessages) {
  std::string command = "printf 'SELECT name FROM master.dbo.sysdatabases ORDER BY name\\ngo\\n"
                        "PRINT N''hello''\\ngo\\nSELECT * FROM no_such_table\\ngo\\nexit\\n' | " +
                        server_->tsql_command() + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  EXPECT_NE(out.find("msdb"), std::string::npos) << out;
  EXPECT_NE(out.find("hello"), std::string::npos) << out;
  EXPECT_NE(out.find("Msg 208"), std::string::npos) << out;
}

}  // namespace
}  // namespace standin::testing

namespace standin::testing {
namespace {

// A server started with a settable clock: a step moves what GETDATE and SYSDATETIME read
// from the next statement on, and the clock goes on running from there.
TEST(SettableClockTest, AStepMovesTheTimesTheEngineReads) {
  StandinOptions options;
  options.settable_clock = true;
  StandinServer server(options);
  server.Start();
  OdbcSession db(server.odbc_connection_string());
  ASSERT_TRUE(db.connected()) << db.error();
  const auto minutes = [&] {
    EXPECT_TRUE(db.Execute("SELECT DATEDIFF(minute, '2000-01-01', GETDATE()), DATEDIFF(minute, '2000-01-01', SYSDATETIME())"))
        << db.error();
    const std::vector<std::string> rows = db.Rows();
    EXPECT_EQ(rows.size(), 1u);
    const std::string row = rows.empty() ? "0|0" : rows[0];
    return std::pair<long, long>{std::stol(row), std::stol(row.substr(row.find('|') + 1))};
  };
  const auto before = minutes();
  server.AdvanceClock(24 * 3600);
  const auto after = minutes();
  EXPECT_NEAR(after.first - before.first, 24 * 60, 1);
  EXPECT_NEAR(after.second - before.second, 24 * 60, 1);
}

// Database files hold every row: the server makes them for its own account alone. A server
// that runs as root makes them only where the account owning its data folder could.
TEST(DatabaseFilesTest, AreTheServersAloneAndGoOnlyWhereItsAccountMayWrite) {
  StandinServer server;
  server.Start();
  OdbcSession db(server.odbc_connection_string());
  ASSERT_TRUE(db.connected()) << db.error();
  ASSERT_TRUE(db.Execute("CREATE DATABASE Files ON (NAME = Files, FILENAME = '" + server.data_dir() +
                         "/Files.mdf') LOG ON (NAME = Files_log, FILENAME = '" + server.data_dir() + "/Files.ldf')"))
      << db.error();
  ASSERT_TRUE(db.Execute("CREATE TABLE Files..t (a int); INSERT INTO Files..t VALUES (1)")) << db.error();
  const std::string backup = server.root() + "/files.bak";
  ASSERT_TRUE(db.Execute("BACKUP DATABASE Files TO DISK = '" + backup + "'")) << db.error();
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(server.data_dir())) {
    const std::string name = entry.path().filename();
    const bool database_file = name.find(".mdf") != std::string::npos || name.find(".ldf") != std::string::npos;
    if (!entry.is_regular_file() || !database_file) continue;  // with their -wal and -shm files
    ++files;
    EXPECT_EQ(static_cast<unsigned>(entry.status().permissions()) & 0777, 0600u) << entry.path();
  }
  EXPECT_GT(files, 4u);

  if (::geteuid() != 0) return;  // what follows is about a server running as root
  const std::string rootOnly = server.root() + "/root-only";
  std::filesystem::create_directories(rootOnly);
  ASSERT_EQ(::chmod(rootOnly.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(server.root().c_str(), 0711), 0);
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(::chown(server.data_dir().c_str(), kNobody, kNobody), 0);  // the account it is meant to run as
  const struct {
    std::string batch;
    const char* error;
  } refused[] = {
      {"CREATE DATABASE Placed ON (NAME = Placed, FILENAME = '" + rootOnly + "/placed.mdf') LOG ON (NAME = "
       "Placed_log, FILENAME = '" + rootOnly + "/placed.ldf')", "5123"},
      {"RESTORE DATABASE Copy FROM DISK = '" + backup + "' WITH MOVE 'Files' TO '" + rootOnly +
       "/copy.mdf', MOVE 'Files_log' TO '" + rootOnly + "/copy.ldf'", "5123"},
      {"RESTORE DATABASE Copy FROM DISK = '" + backup + "' WITH MOVE 'Files' TO '" + rootOnly +
       "/new/copy.mdf', MOVE 'Files_log' TO '" + server.data_dir() + "/copy.ldf'", "5123"},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(db.Execute(c.batch)) << c.batch;
    EXPECT_NE(db.error().find(c.error), std::string::npos) << c.batch << ": " << db.error();
  }
  EXPECT_TRUE(std::filesystem::is_empty(rootOnly));
  EXPECT_TRUE(db.Execute("RESTORE DATABASE Copy FROM DISK = '" + backup + "' WITH MOVE 'Files' TO '" +
                         server.data_dir() + "/copy.mdf', MOVE 'Files_log' TO '" + server.data_dir() + "/copy.ldf'"))
      << db.error();
}

}  // namespace
}  // namespace standin::testing
