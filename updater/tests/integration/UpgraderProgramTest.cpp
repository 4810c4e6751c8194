// The real arkwell-upgrader ending, updating and restarting a real program in a private
// program folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ProgramFolderTesting.h"
#include "TempFolder.h"
#include "updater/UpdateList.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ReadFile;
using testing::Spawn;
using testing::WaitForExit;

class UpgraderProgramTest : public ::testing::Test {
 protected:
  std::string Upgrader() const { return folder_.Path("~arkwell-upgrader"); }

  // The new program file and version, and the list naming them (program first).
  void PrepareUpdate() const {
    std::ofstream(folder_.Program() + kNewSuffix, std::ios::binary) << testing::ProgramFolder::NewProgramBytes();
    fs::permissions(folder_.Program() + kNewSuffix, fs::perms::owner_all);
    std::ofstream(folder_.Path("version.txt") + kNewSuffix) << "v2";
    SaveUpdateList(folder_.Path(kListFileName), {{"0", folder_.Program()}, {"0", folder_.Path("version.txt")}});
  }

  int RunUpgrader(const std::vector<std::string>& arguments) const {
    std::vector<std::string> args{Upgrader()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    const int status = WaitForExit(Spawn(args));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  platform::testing::TempFolder temp_;
  testing::ProgramFolder folder_{temp_ / "program", "~arkwell-upgrader"};
};

TEST_F(UpgraderProgramTest, EndsTheProgramSwapsTheFilesInAndStartsItAgain) {
  PrepareUpdate();
  const pid_t old = folder_.StartProgram();

  EXPECT_EQ(RunUpgrader({"arkwell-manager", std::to_string(old)}), 0);

  const int status = WaitForExit(old);
  EXPECT_TRUE(WIFEXITED(status) && folder_.Saved(old)) << "SIGTERM let the program save and end";
  EXPECT_EQ(folder_.RestartedVersion(old), "v2");
  EXPECT_EQ(ReadFile(folder_.Program()), testing::ProgramFolder::NewProgramBytes());
  for (const char* name : {kListFileName, "arkwell-manager.~bf", "version.txt.~bf", "arkwell-manager.~up"})
    EXPECT_FALSE(fs::exists(folder_.Path(name))) << name;
  EXPECT_FALSE(fs::exists(Upgrader())) << "the updater removes itself";
}

TEST_F(UpgraderProgramTest, AFailedSwapRestoresEveryFileAndStartsTheOldProgram) {
  PrepareUpdate();
  const std::string original = ReadFile(folder_.Program());
  // The program swaps in first; then moving the old version aside fails, as a non-empty
  // folder sits where its ".~bf" copy goes.
  fs::create_directories(folder_.Path("version.txt.~bf/blocker"));
  const pid_t old = folder_.StartProgram();

  EXPECT_EQ(RunUpgrader({"arkwell-manager", std::to_string(old)}), 0);

  WaitForExit(old);
  EXPECT_EQ(folder_.RestartedVersion(old), "v1");
  EXPECT_EQ(ReadFile(folder_.Program()), original);
  EXPECT_EQ(ReadFile(folder_.Path("version.txt")), "v1");
  for (const char* name : {kListFileName, "arkwell-manager.~bf", "arkwell-manager.~up", "version.txt.~up"})
    EXPECT_FALSE(fs::exists(folder_.Path(name))) << name;
}

TEST_F(UpgraderProgramTest, AProcessIdOfAnotherProgramIsNotSignalled) {
  PrepareUpdate();
  const pid_t other = Spawn({"/bin/sleep", "30"});
  testing::WaitFor([&] { return platform::ProgramOfProcess(other).value_or("").ends_with("sleep"); });

  EXPECT_EQ(RunUpgrader({"arkwell-manager", std::to_string(other)}), 0);

  EXPECT_EQ(::waitpid(other, nullptr, WNOHANG), 0) << "the other program still runs";
  EXPECT_EQ(folder_.RestartedVersion(0), "v2") << "its end was not needed for the swap";
  ::kill(other, SIGKILL);
  WaitForExit(other);
}

TEST_F(UpgraderProgramTest, WithoutArgumentsALeftoverListIsRolledBackAndNothingStarts) {
  PrepareUpdate();
  const std::string original = ReadFile(folder_.Program());

  EXPECT_EQ(RunUpgrader({}), 0);

  EXPECT_EQ(ReadFile(folder_.Program()), original);
  EXPECT_FALSE(fs::exists(folder_.Program() + kNewSuffix));
  EXPECT_FALSE(fs::exists(folder_.Path("version.txt") + kNewSuffix));
  EXPECT_FALSE(fs::exists(Upgrader()));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(folder_.Starts().empty()) << "no program was named, none started";
}

TEST_F(UpgraderProgramTest, TheInstalledUpdaterIsNotRemovedWhenRunItself) {
  const std::string installed = folder_.Path("arkwell-upgrader");
  fs::copy_file(UPGRADER_EXECUTABLE, installed);
  EXPECT_EQ(WaitForExit(Spawn({installed})), 0);
  EXPECT_TRUE(fs::exists(installed));
}

TEST_F(UpgraderProgramTest, AProgramThatIgnoresSigtermIsKilledAfterTheGrace) {
  std::ofstream(folder_.Path("ignore-term"));
  const pid_t pid = folder_.StartProgram();
  EXPECT_EQ(platform::EndProgramProcess(pid, Upgrader(), 100ms, 1s), platform::EndOutcome::OtherProgram);
  EXPECT_EQ(platform::EndProgramProcess(pid, folder_.Program(), 200ms, 5s), platform::EndOutcome::Ended);
  const int status = WaitForExit(pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(platform::EndProgramProcess(pid, folder_.Program(), 100ms, 1s), platform::EndOutcome::NotRunning);
}

}  // namespace
}  // namespace updater
