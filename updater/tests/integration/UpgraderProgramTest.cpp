// The real arkwell-upgrader ending, updating and restarting a real program in a private
// program folder.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "TempFolder.h"
#include "platform/Processes.h"
#include "updater/UpdateList.h"

extern char** environ;

namespace updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0) << args[0];
  return pid;
}

int WaitForExit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

class UpgraderProgramTest : public ::testing::Test {
 protected:
  UpgraderProgramTest() {
    fs::create_directories(folder_);
    fs::copy_file(CHILD_EXECUTABLE, Program());
    fs::copy_file(UPGRADER_EXECUTABLE, Upgrader());
    std::ofstream(folder_ + "/version.txt") << "v1";
  }
  ~UpgraderProgramTest() override {
    // Restarted programs are no children of ours; end them by the ids they logged.
    for (const auto& [pid, version] : Starts())
      if (platform::ProgramOfProcess(pid) == fs::canonical(Program()).string()) ::kill(pid, SIGKILL);
  }

  std::string Program() const { return folder_ + "/arkwell-manager"; }
  std::string Upgrader() const { return folder_ + "/~arkwell-upgrader"; }

  // Starts the program as our child and returns once it is ready.
  pid_t StartProgram() {
    const pid_t pid = Spawn({Program()});
    EXPECT_TRUE(WaitFor([&] { return Starts().count(pid) > 0; })) << "the program did not start";
    return pid;
  }

  // The new program file and version, and the list naming them (program first).
  void PrepareUpdate() {
    std::ofstream(Program() + kNewSuffix, std::ios::binary) << ReadFile(CHILD_EXECUTABLE) << kTrailer;
    fs::permissions(Program() + kNewSuffix, fs::perms::owner_all);
    std::ofstream(folder_ + "/version.txt" + kNewSuffix) << "v2";
    SaveUpdateList(folder_ + "/" + kListFileName, {{"0", Program()}, {"0", folder_ + "/version.txt"}});
  }

  int RunUpgrader(const std::vector<std::string>& arguments) {
    std::vector<std::string> args{Upgrader()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    const int status = WaitForExit(Spawn(args));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The "start" lines of runs.log: pid and version.
  std::map<int, std::string> Starts() const {
    std::map<int, std::string> starts;
    std::ifstream in(folder_ + "/runs.log");
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      int pid = 0;
      std::string word, version;
      fields >> pid >> word >> version;
      if (word == "start") starts[pid] = version;
    }
    return starts;
  }
  bool Saved(pid_t pid) const { return ReadFile(folder_ + "/runs.log").find(std::to_string(pid) + " saved") != std::string::npos; }

  // The version started by a process other than `old`, once one has started.
  std::string RestartedVersion(pid_t old) const {
    std::string version = "<not restarted>";
    WaitFor([&] {
      for (const auto& [pid, v] : Starts())
        if (pid != old) version = v;
      return version != "<not restarted>";
    });
    return version;
  }

  template <typename Condition>
  static bool WaitFor(Condition condition, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  static constexpr const char* kTrailer = "\nversion two";
  platform::testing::TempFolder temp_;
  std::string folder_ = temp_ / "program";
};

TEST_F(UpgraderProgramTest, EndsTheProgramSwapsTheFilesInAndStartsItAgain) {
  PrepareUpdate();
  const pid_t old = StartProgram();

  EXPECT_EQ(RunUpgrader({"arkwell-manager", std::to_string(old)}), 0);

  const int status = WaitForExit(old);
  EXPECT_TRUE(WIFEXITED(status) && Saved(old)) << "SIGTERM let the program save and end";
  EXPECT_EQ(RestartedVersion(old), "v2");
  EXPECT_TRUE(ReadFile(Program()).ends_with(kTrailer));
  for (const char* name : {kListFileName, "arkwell-manager.~bf", "version.txt.~bf", "arkwell-manager.~up"})
    EXPECT_FALSE(fs::exists(folder_ + "/" + name)) << name;
  EXPECT_FALSE(fs::exists(Upgrader())) << "the updater removes itself";
}

TEST_F(UpgraderProgramTest, AFailedSwapRestoresEveryFileAndStartsTheOldProgram) {
  PrepareUpdate();
  const std::string original = ReadFile(Program());
  // The program swaps in first; then moving the old version aside fails, as a non-empty
  // folder sits where its ".~bf" copy goes.
  fs::create_directories(folder_ + "/version.txt.~bf/blocker");
  const pid_t old = StartProgram();

  EXPECT_EQ(RunUpgrader({"arkwell-manager", std::to_string(old)}), 0);

  WaitForExit(old);
  EXPECT_EQ(RestartedVersion(old), "v1");
  EXPECT_EQ(ReadFile(Program()), original);
  EXPECT_EQ(ReadFile(folder_ + "/version.txt"), "v1");
  for (const char* name : {kListFileName, "arkwell-manager.~bf", "arkwell-manager.~up", "version.txt.~up"})
    EXPECT_FALSE(fs::exists(folder_ + "/" + name)) << name;
}

TEST_F(UpgraderProgramTest, AProcessIdOfAnotherProgramIsNotSignalled) {
  PrepareUpdate();
  const pid_t other = Spawn({"/bin/sleep", "30"});
  WaitFor([&] { return platform::ProgramOfProcess(other).has_value() && platform::ProgramOfProcess(other)->ends_with("sleep"); });

  EXPECT_EQ(RunUpgrader({"arkwell-manager", std::to_string(other)}), 0);

  EXPECT_EQ(::waitpid(other, nullptr, WNOHANG), 0) << "the other program still runs";
  EXPECT_EQ(RestartedVersion(0), "v2") << "its end was not needed for the swap";
  ::kill(other, SIGKILL);
  WaitForExit(other);
}

TEST_F(UpgraderProgramTest, WithoutArgumentsALeftoverListIsRolledBackAndNothingStarts) {
  PrepareUpdate();
  const std::string original = ReadFile(Program());

  EXPECT_EQ(RunUpgrader({}), 0);

  EXPECT_EQ(ReadFile(Program()), original);
  EXPECT_FALSE(fs::exists(Program() + kNewSuffix));
  EXPECT_FALSE(fs::exists(folder_ + "/version.txt" + kNewSuffix));
  EXPECT_FALSE(fs::exists(Upgrader()));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(Starts().empty()) << "no program was named, none started";
}

TEST_F(UpgraderProgramTest, AProgramThatIgnoresSigtermIsKilledAfterTheGrace) {
  std::ofstream(folder_ + "/ignore-term");
  const pid_t pid = StartProgram();
  EXPECT_EQ(platform::EndProgramProcess(pid, Upgrader(), 100ms, 1s), platform::EndOutcome::OtherProgram);
  EXPECT_EQ(platform::EndProgramProcess(pid, Program(), 200ms, 5s), platform::EndOutcome::Ended);
  const int status = WaitForExit(pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(platform::EndProgramProcess(pid, Program(), 100ms, 1s), platform::EndOutcome::NotRunning);
}

}  // namespace
}  // namespace updater
