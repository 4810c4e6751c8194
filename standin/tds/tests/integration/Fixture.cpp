/*
 * Test fixture that starts a TDS server on the fake engine for each test. It points FreeTDS at its
 * own configuration file in a fresh temporary folder and runs command-line clients against the
 * server. SetUp must succeed before the connection-string and Run helpers are useful, because both
 * rely on the port it records and the folder it creates. TearDown stops the server and deletes the
 * folder.
 */
#include "standin/tds/tests/integration/Fixture.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "jobs/sql/OdbcConnectionText.h"

namespace standin::tds::testing {

void FrontEndTest::SetUp() {
  // mkdtemp replaces the Xs in place, so the buffer must be writable and afterwards holds the
  // folder's real name.
  char pattern[] = "/tmp/arkwell-tds-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  folder_ = pattern;
  // FreeTDS reads this file instead of the machine's: TDS 7.4, UTF-8 on the client side.
  std::ofstream(folder_ + "/freetds.conf") << "[global]\n\ttds version = 7.4\n\tclient charset = UTF-8\n";
  ::setenv("FREETDSCONF", (folder_ + "/freetds.conf").c_str(), 1);
  ServerOptions options;
  // The limit is 32 MiB (33554432 bytes). The over-limit case in the wire behaviour tests sends 33
  // MiB to cross it.
  options.limits.max_message = 32u << 20;
  // A short login timeout lets the tests for clients that never log in see the disconnect within
  // their three-second wait.
  options.limits.login_timeout_ms = 500;
  server_ = std::make_unique<Server>(engine_, options);
  std::string error;
  ASSERT_TRUE(server_->Start(&error)) << error;
  // Read only after Start succeeds, since the server picks the port itself.
  port_ = server_->port();
}

void FrontEndTest::TearDown() {
  // server_ can be null if an assertion in SetUp returned before it was created.
  if (server_) server_->Stop();
  std::filesystem::remove_all(folder_);
}

std::string FrontEndTest::OdbcConnectionString(const std::string& password) const {
  // The driver as the product finds it: by its registration with unixODBC.
  return "DRIVER={" + jobs::TdsOdbcDriverLibrary() + "};SERVER=127.0.0.1;PORT=" + std::to_string(port_) +
         ";UID=sa;PWD=" + password + ";TDS_Version=7.4;ClientCharset=UTF-8";
}

std::string FrontEndTest::Run(const std::string& command, const std::string& input) const {
  // Input goes through a file in the test's own folder rather than a pipe, so Run only has to read
  // the command's output.
  std::string in = folder_ + "/stdin.txt";
  std::ofstream(in) << input;
  // timeout stops a hung client after 30 seconds, and 2>&1 merges error output into what the test
  // searches.
  std::string full = "timeout 30 " + command + " < " + in + " 2>&1";
  FILE* pipe = ::popen(full.c_str(), "r");
  // Tests treat this text as client output, so their searches fail and show it.
  if (!pipe) return "popen failed";
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

}  // namespace standin::tds::testing
