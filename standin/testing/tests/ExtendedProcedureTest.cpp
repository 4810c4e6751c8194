// Extended procedures in the real stand-in process: registration that outlives a
// restart, and every form of call the system makes, against the ODS test library.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "standin/testing/OdbcSession.h"
#include "standin/testing/StandinServer.h"

namespace standin::testing {
namespace {

std::string Register(const std::string& name) {
  return "EXEC sp_addextendedproc N'" + name + "', N'" XP_TEST_LIBRARY "'";
}

class ExtendedProcedureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new StandinServer();
    server_->Start();
    OdbcSession db(server_->odbc_connection_string());
    ASSERT_TRUE(db.connected()) << db.error();
    for (const char* name : {"xp_command", "xp_params", "xp_fail"}) ASSERT_TRUE(db.Execute(Register(name))) << db.error();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static StandinServer* server_;
};

StandinServer* ExtendedProcedureTest::server_ = nullptr;

TEST_F(ExtendedProcedureTest, EveryFormOfCallReachesTheProcedure) {
  struct Case {
    const char* batch;
    const char* row;
  } cases[] = {
      {"xp_command 'bare'", "7|MSSQLSERVER|bare"},
      {"EXEC xp_command 'exec'", "7|MSSQLSERVER|exec"},
      {"EXECUTE master..xp_command 'qualified'", "7|MSSQLSERVER|qualified"},
      {"EXEC master.dbo.xp_command @command = 'named'", "7|MSSQLSERVER|named"},
  };
  OdbcSession db(server_->odbc_connection_string());
  ASSERT_TRUE(db.connected()) << db.error();
  for (const Case& c : cases) {
    ASSERT_TRUE(db.Execute(c.batch)) << c.batch << ": " << db.error();
    EXPECT_EQ(db.Rows(), std::vector<std::string>{c.row}) << c.batch;
  }
}

TEST_F(ExtendedProcedureTest, OutputParametersAndReturnStatusReachTheBatch) {
  OdbcSession db(server_->odbc_connection_string());
  ASSERT_TRUE(db.connected()) << db.error();
  ASSERT_TRUE(db.Execute("SET NOCOUNT ON; DECLARE @rc int, @code int, @info varchar(8000); "
                         "EXEC @rc = master..xp_command 'out', @code OUTPUT, @info OUT; "
                         "SELECT @rc, @code, @info"))
      << db.error();
  auto sets = db.AllResultSets();
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[1], std::vector<std::string>{"0|7|MSSQLSERVER|out"});
}

TEST_F(ExtendedProcedureTest, ParametersKeepTheirDeclaredTypes) {
  OdbcSession db(server_->odbc_connection_string());
  ASSERT_TRUE(db.connected()) << db.error();
  // ordinal|type|max_len|actual_len|is_null|status|data; status 1 marks an OUTPUT one.
  ASSERT_TRUE(db.Execute("SET NOCOUNT ON; DECLARE @v varchar(10), @n int; SET @v = 'ab'; "
                         "EXEC xp_params @v, @n OUTPUT, 0x0102"))
      << db.error();
  auto rows = db.Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], "1|167|10|2|0|0|6162");
  EXPECT_EQ(rows[1].substr(0, 4), "2|38");
  EXPECT_NE(rows[1].find("|1|1|"), std::string::npos) << rows[1];
  EXPECT_EQ(rows[2], "3|165|2|2|0|0|0102");
}

TEST_F(ExtendedProcedureTest, AProcedureErrorReachesTheClient) {
  OdbcSession db(server_->odbc_connection_string());
  ASSERT_TRUE(db.connected()) << db.error();
  // The driver reads the procedure's number 20003 as its own timeout code, so only the
  // failure itself is checked here.
  EXPECT_FALSE(db.Execute("EXEC xp_fail"));
  EXPECT_FALSE(db.error().empty());
}

TEST_F(ExtendedProcedureTest, RegistrationErrorsAsSqlServerReportsThem) {
  OdbcSession db(server_->odbc_connection_string());
  ASSERT_TRUE(db.connected()) << db.error();
  EXPECT_FALSE(db.Execute(Register("xp_command")));
  EXPECT_NE(db.error().find("2714"), std::string::npos) << db.error();
  EXPECT_FALSE(db.Execute("EXEC sp_dropextendedproc 'xp_never_added'"));
  EXPECT_NE(db.error().find("3701"), std::string::npos) << db.error();
  EXPECT_FALSE(db.Execute("EXEC sp_addextendedproc 'xp_missing_library', 'no_such_library.dll'"
                          "; EXEC xp_missing_library"));
  EXPECT_NE(db.error().find("17750"), std::string::npos) << db.error();
}

TEST_F(ExtendedProcedureTest, ARegisteredProcedureIsAnObjectOfMaster) {
  OdbcSession db(server_->odbc_connection_string());
  ASSERT_TRUE(db.connected()) << db.error();
  ASSERT_TRUE(db.Execute("SELECT ISNULL(OBJECT_ID(N'master..xp_params'), 0), ISNULL(OBJECT_ID('master.dbo.XP_PARAMS'), 0), "
                         "ISNULL(OBJECT_ID('master..xp_never_added'), 0), ISNULL(OBJECT_ID('msdb..xp_params'), 0)"))
      << db.error();
  const auto rows = db.Rows();
  ASSERT_EQ(rows.size(), 1u);
  const std::string row = rows[0];
  const std::string first = row.substr(0, row.find('|'));
  EXPECT_NE(first, "0") << row;
  EXPECT_EQ(row, first + "|" + first + "|0|0");
}

TEST(ExtendedProcedureRestartTest, RegistrationOutlivesARestartAndDropEndsIt) {
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("xp-restart-" + std::to_string(std::random_device{}()));
  StandinOptions options;
  options.root = root.string();
  options.sa_password = "Restart#1";
  {
    StandinServer server(options);
    server.Start();
    OdbcSession db(server.odbc_connection_string());
    ASSERT_TRUE(db.Execute(Register("xp_command"))) << db.error();
  }
  {
    StandinServer server(options);
    server.Start();
    OdbcSession db(server.odbc_connection_string());
    ASSERT_TRUE(db.Execute("EXEC xp_command 'again'")) << db.error();
    EXPECT_EQ(db.Rows(), std::vector<std::string>{"7|MSSQLSERVER|again"});
    ASSERT_TRUE(db.Execute("EXEC sp_dropextendedproc 'XP_COMMAND'")) << db.error();
    EXPECT_FALSE(db.Execute("EXEC xp_command 'gone'"));
    EXPECT_NE(db.error().find("2812"), std::string::npos) << db.error();
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace standin::testing
