// xp_cmdshell and ADODB.Stream through the real process, with the batches the console
// sends to copy and run its setup program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "standin/testing/OdbcSession.h"
#include "standin/testing/StandinServer.h"

namespace standin::testing {
namespace {

void SwitchOn(OdbcSession& db) {
  for (const char* sql : {"EXEC master..sp_configure 'show advanced options', 1", "RECONFIGURE WITH OVERRIDE",
                          "EXEC master..sp_configure 'xp_cmdshell', 1",
                          "EXEC master..sp_configure 'Ole Automation Procedures', 1", "RECONFIGURE WITH OVERRIDE"})
    ASSERT_TRUE(db.Execute(sql)) << sql << ": " << db.error();
}

std::string LowerHex(const std::string& bytes) {
  static const char* const kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

class AutomationTest : public ::testing::Test {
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

StandinServer* AutomationTest::server_ = nullptr;

TEST(AutomationOffTest, BothAreRefusedUntilSwitchedOn) {
  StandinServer server;
  server.Start();
  OdbcSession db(server.odbc_connection_string());
  ASSERT_TRUE(db.connected()) << db.error();
  for (const char* sql : {"EXEC master..xp_cmdshell 'true'",
                          "DECLARE @s int; EXEC sp_OACreate 'ADODB.Stream', @s OUT"}) {
    EXPECT_FALSE(db.Execute(sql)) << sql;
    EXPECT_NE(db.error().find("15281"), std::string::npos) << db.error();
  }
  // Set but not yet RECONFIGUREd is still off.
  ASSERT_TRUE(db.Execute("EXEC sp_configure 'show advanced options', 1; RECONFIGURE")) << db.error();
  ASSERT_TRUE(db.Execute("EXEC sp_configure 'xp_cmdshell', 1")) << db.error();
  EXPECT_FALSE(db.Execute("EXEC master..xp_cmdshell 'true'"));
}

TEST_F(AutomationTest, ALoginOutsideSysadminRunsNeitherEvenWhenBothAreOn) {
  OdbcSession sa(server_->odbc_connection_string());
  ASSERT_TRUE(sa.connected()) << sa.error();
  SwitchOn(sa);
  ASSERT_TRUE(sa.Execute("IF SUSER_ID('clerk') IS NULL CREATE LOGIN clerk WITH PASSWORD = 'Clerk#pass1'")) << sa.error();
  OdbcSession clerk(server_->odbc_connection_string("", "clerk", "Clerk#pass1"));
  ASSERT_TRUE(clerk.connected()) << clerk.error();
  const std::string target = server_->root() + "/by-clerk.bin";
  for (const std::string& sql :
       {std::string("EXEC master..xp_cmdshell 'touch ") + target + "'",
        std::string("DECLARE @s int; EXEC sp_OACreate 'ADODB.Stream', @s OUT"),
        std::string("EXEC sp_OAMethod 1, 'SaveToFile', null, '") + target + "', 2",
        std::string("EXEC sp_OASetProperty 1, 'Type', 1"), std::string("EXEC sp_OAGetProperty 1, 'Type'"),
        std::string("EXEC sp_OADestroy 1"), std::string("EXEC sp_OAGetErrorInfo 1")}) {
    EXPECT_FALSE(clerk.Execute(sql)) << sql;
    EXPECT_NE(clerk.error().find("15247"), std::string::npos) << sql << ": " << clerk.error();
  }
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(AutomationTest, CmdShellRowsAndReturnStatus) {
  OdbcSession db(server_->odbc_connection_string());
  ASSERT_TRUE(db.connected()) << db.error();
  SwitchOn(db);
  struct Case {
    const char* command;
    std::vector<std::string> output;
    const char* result;
  } cases[] = {
      {"printf \"%s\\n\\nb\" \"a''s\"", {"a's", "NULL", "b"}, "0"},
      {"exit 3", {"NULL"}, "1"},
  };
  for (const Case& c : cases) {
    std::string batch = std::string("DECLARE @result int EXEC @result = master..xp_cmdshell '") + c.command +
                        "' select @result as result";
    ASSERT_TRUE(db.Execute(batch)) << batch << ": " << db.error();
    auto sets = db.AllResultSets();
    ASSERT_EQ(sets.size(), 2u) << batch;
    EXPECT_EQ(sets[0], c.output) << batch;
    EXPECT_EQ(sets[1], std::vector<std::string>{c.result}) << batch;
  }
}

TEST_F(AutomationTest, AnUploadThroughAStreamArrivesByteForByte) {
  OdbcSession db(server_->odbc_connection_string());
  ASSERT_TRUE(db.connected()) << db.error();
  SwitchOn(db);
  std::string data(3 * 1000 * 1000 + 17, '\0');
  std::mt19937 random(7);
  for (char& c : data) c = static_cast<char>(random());
  std::string target = server_->root() + "/uploaded's.bin";
  std::ostringstream batch;
  batch << "DECLARE @hr INT\nDECLARE @stream INT\n"
        << "exec @hr = sp_OACreate 'ADODB.Stream', @stream out\n"
        << "if @hr = 0 exec @hr = sp_OAMethod @stream, 'Open'\n"
        << "if @hr = 0 exec @hr = sp_OASetProperty @stream, 'Type', 1\n";
  const size_t kChunk = 1000 * 1000;
  for (size_t at = 0; at < data.size(); at += kChunk)
    batch << "if @hr = 0 exec sp_OAMethod @stream, 'Write', null, 0x" << LowerHex(data.substr(at, kChunk)) << "\n";
  std::string quoted = server_->root() + "/uploaded''s.bin";
  batch << "if @hr = 0 exec @hr = sp_OAMethod @stream, 'SaveToFile', null, '" << quoted << "', 2\n"
        << "exec sp_OADestroy @stream\nselect @hr as result";
  // Twice: the second upload overwrites the first (option 2).
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(db.Execute(batch.str())) << db.error();
    EXPECT_EQ(db.Rows(), std::vector<std::string>{"0"});
  }
  std::ifstream in(target, std::ios::binary);
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written.size(), data.size());
  EXPECT_TRUE(written == data);
}

TEST_F(AutomationTest, AStaleTokenGivesAnHresultNotAnError) {
  OdbcSession db(server_->odbc_connection_string());
  ASSERT_TRUE(db.connected()) << db.error();
  SwitchOn(db);
  ASSERT_TRUE(db.Execute("DECLARE @hr int, @s int; EXEC sp_OACreate 'ADODB.Stream', @s OUT; EXEC sp_OADestroy @s; "
                         "EXEC @hr = sp_OAMethod @s, 'Open'; SELECT @hr"))
      << db.error();
  EXPECT_EQ(db.Rows(), std::vector<std::string>{std::to_string(static_cast<int32_t>(0x80070006))});
}

}  // namespace
}  // namespace standin::testing
