// libtapster.so against a server side running in another process, as SQL Server does.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "vdevice/tapster/Tapster.h"
#include "vdevice/tests/ServerDriver.h"
#include "vdevice/tests/TestRuntimeDir.h"

// environ hands the test's own environment to the spawned driver unchanged.
extern char** environ;

namespace vdevice {
namespace {

// The same name goes to the library call and, as the driver's third argument, to the driver, so
// the two processes meet on it.
const std::string kName = "{5E0C3B8A-9D41-4C27-B6F3-2A8E7D1C4F90}";

// One driver process; its standard output is collected by Finish.
class DriverProcess {
 public:
  // Starts the driver with an empty second argument, kName, the step script and a seed, its
  // standard output sent into a pipe; on a failed assertion it returns early and pid_ stays -1.
  void Spawn(const std::string& steps, const std::string& seed) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string args[] = {SERVER_DRIVER_PATH, "", kName, steps, seed};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(),
                    args[4].data(), nullptr};
    ASSERT_EQ(::posix_spawn(&pid_, SERVER_DRIVER_PATH, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // Because the parent's copy of the write end is closed first, Finish reads end of file once
    // the child's copies close.
    output_ = out[0];
  }
  // SIGKILL ends the driver at once, without any steps of its own; Finish still reaps it.
  void Kill() { ::kill(pid_, SIGKILL); }
  // Waits for the process; returns its output, `*status` its wait status.
  std::string Finish(int* status) {
    // Draining the pipe before waitpid keeps a child with much output from blocking on a full pipe
    // while the parent waits for it.
    std::string text;
    char chunk[256];
    ssize_t n;
    while ((n = ::read(output_, chunk, sizeof(chunk))) > 0) text.append(chunk, n);
    ::close(output_);
    ::waitpid(pid_, status, 0);
    return text;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

// Passed to the library as the context and handed back to both callbacks.
struct Session {
  DriverProcess driver;
  std::string steps;
  bool killOnData = false;
  // A copy of the first buffer given to OnData, taken before it is overwritten.
  std::vector<std::uint8_t> firstBlock;
};

std::int32_t OnReady(void* context) {
  auto* session = static_cast<Session*>(context);
  // The driver starts only once the library reports ready; seed "9" is the one the first test
  // checks with PatternByte.
  session->driver.Spawn(session->steps, "9");
  return 0;
}

std::int32_t OnData(void* context, void* buffer, std::int32_t size) {
  auto* session = static_cast<Session*>(context);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  if (session->firstBlock.empty()) session->firstBlock.assign(bytes, bytes + size);
  // Overwrites the buffer with the low byte of each index, so byte 300 gets 44; returning size
  // reports the whole buffer as handled.
  for (std::int32_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  if (session->killOnData) session->driver.Kill();
  return size;
}

class ServerProcessTest : public testing::RuntimeDirTest {
 protected:
  void SetUp() override {
    RuntimeDirTest::SetUp();
    // RTLD_NOW resolves every symbol at load, so a broken library fails here rather than mid-test.
    library_ = ::dlopen(TAPSTER_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << ::dlerror();
    command_ = reinterpret_cast<TTapsterCommandProc>(::dlsym(library_, kTapsterCommandName));
    ASSERT_NE(command_, nullptr);
  }
  void TearDown() override {
    // SetUp may have stopped at its assertion, leaving library_ null.
    if (library_) ::dlclose(library_);
    RuntimeDirTest::TearDown();
  }
  void* library_ = nullptr;
  TTapsterCommandProc command_ = nullptr;
};

TEST_F(ServerProcessTest, DataCrossesBetweenProcessesAndCloseEndsWithSuccess) {
  Session session;
  // The expected output has one line after "open 0" for each step.
  session.steps = "w:65536 r:1000 close";
  EXPECT_EQ(command_(&session, OnData, OnReady, kName.c_str(), 1), 0);
  int status = 0;
  const std::string output = session.driver.Finish(&status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_EQ(output, "open 0\n0 0 65536\n0 0 1000\n0 0 0\n");
  ASSERT_EQ(session.firstBlock.size(), 65536u);
  for (std::size_t i = 0; i < session.firstBlock.size(); ++i)
    ASSERT_EQ(session.firstBlock[i], testing::PatternByte(i, 9)) << i;
}

TEST_F(ServerProcessTest, VanishingServerEndsWithAborted) {
  Session session;
  // The long idle would hold the call for a minute; OnData kills the driver on the first block, so
  // the call must end with vdAborted within ten seconds.
  session.steps = "w:100 idle:60000";
  session.killOnData = true;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(command_(&session, OnData, OnReady, kName.c_str(), 1), vdAborted);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  int status = 0;
  session.driver.Finish(&status);
  // A signal, not an exit, shows the driver died from Kill.
  EXPECT_TRUE(WIFSIGNALED(status));
}

}  // namespace
}  // namespace vdevice
