// The README's demo command against this build tree: it must back the sample database up,
// restore it under another name with the same rows, and leave nothing running.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "jobs/util/tests/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Standard output and error of Command, and its exit status.
int RunCommand(const std::string& Command, std::string& Output) {
  FILE* pipe = ::popen((Command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) Output.append(buffer, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// scripts/demo.sh of this build tree with Flags, in the folder Work; its exit status.
int RunDemo(const std::string& Work, const std::string& Flags, std::string& Output) {
  return RunCommand("env -u ARKWELL_CONFIG_DIR -u ARKWELL_DATA_DIR ARKWELL_BUILD_DIR=" ARKWELL_BUILD_TREE
                    " ARKWELL_DEMO_DIR=" + Work + " " ARKWELL_SOURCE_TREE "/scripts/demo.sh --no-build " + Flags,
                    Output);
}

bool Listening(int Port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(Port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// Told a zstd mode, which it checks in the file it wrote.
TEST(DemoScript, BacksUpRestoresUnderAnotherNameAndStopsWhatItStarted) {
  if (fs::exists("/run/systemd/system")) GTEST_SKIP() << "the demo needs the launcher";
  TempFolder folder;
  const std::string work = folder / "demo";
  std::string output;
  ASSERT_EQ(RunDemo(work, "--mode 12", output), 0) << output;
  EXPECT_NE(output.find("the demo succeeded"), std::string::npos) << output;
  EXPECT_NE(output.find("Backing up Sample ("), std::string::npos) << output;
  EXPECT_NE(output.find("Restoring SampleCopy ("), std::string::npos) << output;
  EXPECT_NE(output.find(work + "/backups/sample_full.akb: compression mode 12"), std::string::npos) << output;
  EXPECT_TRUE(fs::exists(work + "/backups/sample_full.akb"));

  int port = 0;
  std::ifstream(work + "/port") >> port;
  ASSERT_GT(port, 0);
  EXPECT_FALSE(Listening(port));  // the stand-in ended
  EXPECT_FALSE(fs::exists(work + "/config/services/ArkwellServiceDEMO.service"));  // the agent is uninstalled
}

// The same job through the command line: the server added, trusted, backed up and
// restored with `arkwell`.
TEST(DemoScript, RunsTheJobThroughTheCommandLine) {
  if (fs::exists("/run/systemd/system")) GTEST_SKIP() << "the demo needs the launcher";
  TempFolder folder;
  const std::string work = folder / "demo";
  std::string output;
  ASSERT_EQ(RunDemo(work, "--cli --mode 11", output), 0) << output;
  EXPECT_NE(output.find("trusted: demo SHA-256 "), std::string::npos) << output;
  EXPECT_NE(output.find("Backing up Sample ("), std::string::npos) << output;
  EXPECT_NE(output.find("compression: zstd 3"), std::string::npos) << output;
  EXPECT_NE(output.find("Restoring SampleCopy ("), std::string::npos) << output;
  EXPECT_NE(output.find("the demo succeeded"), std::string::npos) << output;
  EXPECT_TRUE(fs::exists(work + "/config/Server.xml"));
  EXPECT_TRUE(fs::exists(work + "/restored/SampleCopy.mdf"));
}

}  // namespace
