#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/KeyStore.h"
#include "standin/testing/OdbcSession.h"
#include "standin/testing/StandinServer.h"

namespace standin::testing {
namespace {

StandinOptions Fake() {
  StandinOptions o;
  o.executable = FAKE_STANDIN;
  o.sa_password = "Secret#1";  // the fake engine's only password
  return o;
}

bool Connects(const std::string& connection_string) { return OdbcSession(connection_string).connected(); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Shell(const std::string& command) {
  FILE* p = ::popen(("{ " + command + "; } 2>&1").c_str(), "r");
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  ::pclose(p);
  return out;
}

// Start-up time is measured in bench/standin-queries, not here: a loaded machine is slow.
TEST(StandinServerTest, StartsAcceptsLoginsLogsAndStopsCleanly) {
  StandinServer server(Fake());
  server.Start();
  EXPECT_GT(server.port(), 0);
  EXPECT_TRUE(Connects(server.odbc_connection_string()));
  EXPECT_FALSE(Connects(server.odbc_connection_string("", "sa", "wrong")));
  std::string root = server.root();
  std::string log_file = server.log_file();
  EXPECT_NE(ReadAll(log_file).find("SQL Server is now ready for client connections."), std::string::npos);
  platform::KeyStore registry(server.registry_dir() + "/machine");
  auto names = registry.OpenKey("SOFTWARE\\Microsoft\\Microsoft SQL Server\\Instance Names\\SQL", false);
  ASSERT_TRUE(names);
  EXPECT_EQ(names->ReadString("MSSQLSERVER"), "MSSQL.1");

  EXPECT_EQ(server.Stop(), 0);
  EXPECT_FALSE(std::filesystem::exists(root));
}

TEST(StandinServerTest, TsqlCommandReachesTheServer) {
  StandinServer server(Fake());
  server.Start();
  std::string out = Shell("echo 'PRINT hello\ngo\nexit' | " + server.tsql_command());
  EXPECT_NE(out.find("hello"), std::string::npos) << out;
}

TEST(StandinServerTest, TwoServersRunSideBySide) {
  StandinServer a(Fake()), b(Fake());
  a.Start();
  b.Start();
  EXPECT_NE(a.port(), b.port());
  EXPECT_NE(a.root(), b.root());
  EXPECT_TRUE(Connects(b.odbc_connection_string()));
}

TEST(StandinServerTest, SwitchesToTheAccountItRunsAs) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can change the account";
  StandinOptions o = Fake();
  o.run_as = "nobody";
  StandinServer server(o);
  server.Start();
  std::string status = ReadAll("/proc/" + std::to_string(server.pid()) + "/status");
  EXPECT_NE(status.find("\nUid:\t65534\t65534\t65534\t65534"), std::string::npos) << status;
  EXPECT_TRUE(Connects(server.odbc_connection_string()));
  EXPECT_EQ(server.Stop(), 0);
}

TEST(StandinServerTest, StartFailureThrowsWithTheLog) {
  // A port already taken: the process logs why and exits.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t length = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  StandinOptions o = Fake();
  o.extra_args = {"--port", std::to_string(ntohs(addr.sin_port))};
  StandinServer server(o);
  try {
    server.Start();
    ADD_FAILURE() << "started on a taken port";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot listen"), std::string::npos) << e.what();
  }
  ::close(fd);
}

TEST(StandinServerTest, TheProcessRefusesToStartWithoutAPassword) {
  std::string dir = ::testing::TempDir() + "/standin-nopw";
  std::string out = Shell("env -u ARKWELL_SA_PASSWORD " + std::string(FAKE_STANDIN) + " --data-dir " + dir +
                          " --port 0; echo exit=$?");
  EXPECT_NE(out.find("no sa password"), std::string::npos) << out;
  EXPECT_NE(out.find("exit=2"), std::string::npos) << out;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace standin::testing
