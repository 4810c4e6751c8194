// The server routines of the installation against a real stand-in: files written through
// the OLE Automation stream, commands run through xp_cmdshell, and the options switched
// back exactly as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "jobs/sql/SQLModule.h"
#include "jobs/sql/tests/integration/StandinFixture.h"
#include "jobs/tasks/ServerInstall.h"
#include "jobs/tasks/TaskSteps.h"

namespace jobs {
namespace {

constexpr const char* kVersion = "9.00.5000";

class ServerInstallStandin : public StandinTest {
 protected:
  // The base setup runs first, and then each test gets its own worker connection for the routines
  // and the option checks.
  void SetUp() override {
    StandinTest::SetUp();
    connection_ = std::make_unique<TWorkerConnection>(Login(), 0);
  }
  // Reads config_value from the one-row result of sp_configure. An advanced option such as
  // xp_cmdshell shows only while 'show advanced options' is 1.
  int Option(const std::string& Name) {
    RunSQLTemplate(connection_->Query, "EXEC master..sp_configure '" + Name + "'", true);
    return connection_->Query.FieldByName("config_value").AsInteger();
  }
  void Set(const std::string& Name, int Value) {
    RunSQLTemplate(connection_->Query, "EXEC master..sp_configure '" + Name + "', " + std::to_string(Value) +
                                   " RECONFIGURE WITH OVERRIDE", false);
  }
  std::unique_ptr<TWorkerConnection> connection_;
};

TEST_F(ServerInstallStandin, ACommandRunsWithItsExitCodeAndLeavesTheOptionsAsTheyWere) {
  std::string error;
  EXPECT_TRUE(RunServerCommand(kVersion, connection_->Query, "true", error)) << error;
  EXPECT_FALSE(RunServerCommand(kVersion, connection_->Query, "echo it broke; exit 3", error));
  // A nonzero exit fails the command, and the error holds a fixed line followed by the command's
  // output.
  EXPECT_EQ(error, "Command execution failed.\r\nit broke");
  // Switched on here only so that xp_cmdshell can be read. It is 0 again after the commands.
  Set("show advanced options", 1);
  EXPECT_EQ(Option("xp_cmdshell"), 0);
  EXPECT_EQ(Option("show advanced options"), 1);

  Set("xp_cmdshell", 1);  // switched on by someone else: it stays on
  EXPECT_TRUE(RunServerCommand(kVersion, connection_->Query, "true", error)) << error;
  EXPECT_EQ(Option("xp_cmdshell"), 1);
}

TEST_F(ServerInstallStandin, AnUploadWritesTheBytesAndAFailedSaveIsReported) {
  const std::string folder = Server().root() + "/upload";
  std::filesystem::create_directories(folder);
  // The zero and 0xff bytes show that no byte is lost or changed on the way, and the apostrophe in
  // the file name has to survive the quoting.
  const std::string bytes = std::string("\x00\x01\xfe\xff", 4) + std::string(300, 'x');
  const auto read = [](const std::string& File) {
    std::ifstream in(File, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  std::string error;
  ASSERT_TRUE(UploadBytes(kVersion, connection_->Query, bytes, error, folder + "/it's.bin")) << error;
  EXPECT_EQ(read(folder + "/it's.bin"), bytes);
  // In 100-byte pieces, as for SQL Server 2000 (whose automation needs no switch).
  Set("show advanced options", 1);
  // The test switches the automation procedures on by itself and switches them back off after this
  // upload.
  Set("Ole Automation Procedures", 1);
  ASSERT_TRUE(UploadBytes("8.00.2039", connection_->Query, bytes, error, folder + "/pieces.bin")) << error;
  EXPECT_EQ(read(folder + "/pieces.bin"), bytes);
  Set("Ole Automation Procedures", 0);
  Set("show advanced options", 0);
  // A save into a folder that does not exist fails with a reason.
  EXPECT_FALSE(UploadBytes(kVersion, connection_->Query, bytes, error, folder + "/missing/x.bin"));
  EXPECT_NE(error.find("could not be written"), std::string::npos) << error;
  // A missing local file fails with this exact text.
  EXPECT_FALSE(UploadFile(kVersion, connection_->Query, folder + "/no-such-setup", error, folder + "/y"));
  EXPECT_EQ(error, "Can't found Server component install file. (" + folder + "/no-such-setup)");
  // Shown again so that both advanced options can be read: neither is left on by the uploads.
  Set("show advanced options", 1);
  EXPECT_EQ(Option("Ole Automation Procedures"), 0);
  EXPECT_EQ(Option("xp_cmdshell"), 0);
}

// A setup of 41 MB, as a build with debug information has: more than one batch may carry.
// It arrives whole, and the progress reports count up to its size.
TEST_F(ServerInstallStandin, ALargeFileArrivesWholeWithProgress) {
  const std::string folder = Server().root() + "/upload";
  std::filesystem::create_directories(folder);
  // 41u << 20 is 42991616 bytes, each filled from the top byte of a 32-bit linear congruential
  // state.
  std::string bytes(41u << 20, '\0');
  std::uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  std::vector<std::uint64_t> sent;
  std::string error;
  ASSERT_TRUE(UploadBytes(kVersion, connection_->Query, bytes, error, folder + "/large.bin",
                          [&](std::uint64_t Sent, std::uint64_t Total) {
                            // Every report gives the full size as its total.
                            EXPECT_EQ(Total, bytes.size());
                            sent.push_back(Sent);
                          }))
      << error;
  std::ifstream in(folder + "/large.bin", std::ios::binary);
  const std::string arrived((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(arrived.size(), bytes.size());
  EXPECT_TRUE(arrived == bytes);
  // More than one report, never going down and ending at the full size, shows the upload moved in
  // several steps.
  ASSERT_GT(sent.size(), 1u);
  EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
  EXPECT_EQ(sent.back(), bytes.size());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1)
      << "the pieces are removed";
}

}  // namespace
}  // namespace jobs
