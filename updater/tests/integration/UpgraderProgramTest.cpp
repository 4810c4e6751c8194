// The real arkwell-upgrader ending, updating and restarting a real program in a private
// program folder.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Each test gets a fresh program folder holding the test program as "arkwell-manager", a
// "version.txt" with "v1" and the updater copied as "~arkwell-upgrader".
class UpgraderProgramTest : public ::testing::Test {
 protected:
  // The updater copy with the leading "~"; a run of it is expected to remove it, unlike the
  // installed "arkwell-upgrader" of a later test.
  std::string Upgrader() const { return folder_.Path("~arkwell-upgrader"); }

  // The new program file and version, and the list naming them (program first).
  void PrepareUpdate() const {
    // The new program is the old one with a trailer, so it still runs and logs its starts but
    // reads back as other bytes; it is written under kNewSuffix, the name the swap takes new files
    // from.
    std::ofstream(folder_.Program() + kNewSuffix, std::ios::binary) << testing::ProgramFolder::NewProgramBytes();
    // Owner read, write and execute, so the program swapped in can be started; a file made by
    // ofstream is not executable.
    fs::permissions(folder_.Program() + kNewSuffix, fs::perms::owner_all);
    std::ofstream(folder_.Path("version.txt") + kNewSuffix) << "v2";
    SaveUpdateList(folder_.Path(kListFileName), {{"0", folder_.Program()}, {"0", folder_.Path("version.txt")}});
  }

  int RunUpgrader(const std::vector<std::string>& arguments) const {
    std::vector<std::string> args{Upgrader()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    const int status = WaitForExit(Spawn(args));
    // A run ended by a signal gives -1 rather than an exit code, so a comparison with 0 fails on
    // it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A process id that no process has: a child of ours that has ended and been reaped.
  static pid_t EndedProcessId() { return Spawn({"/bin/true"}) > 0 ? ::wait(nullptr) : 0; }

  platform::testing::TempFolder temp_;
  // Initialised after temp_, which is declared before it, so it lies inside the temporary folder.
  testing::ProgramFolder folder_{temp_ / "program", "~arkwell-upgrader"};
};

TEST_F(UpgraderProgramTest, EndsTheProgramSwapsTheFilesInAndStartsItAgain) {
  PrepareUpdate();
  // Started as our child so that its exit status can be waited for.
  const pid_t old = folder_.StartProgram();

  // The updater gets the program's name in the folder and the id of the running program it must
  // end.
  EXPECT_EQ(RunUpgrader({"arkwell-manager", std::to_string(old)}), 0);

  const int status = WaitForExit(old);
  // An exit with "saved" logged shows the program ended through its SIGTERM handler, not by
  // SIGKILL.
  EXPECT_TRUE(WIFEXITED(status) && folder_.Saved(old)) << "SIGTERM let the program save and end";
  // RestartedVersion waits for a start by another process; "v2" shows the restart read the new
  // version.txt.
  EXPECT_EQ(folder_.RestartedVersion(old), "v2");
  EXPECT_EQ(ReadFile(folder_.Program()), testing::ProgramFolder::NewProgramBytes());
  for (const char* name : {kListFileName, "arkwell-manager.~bf", "version.txt.~bf", "arkwell-manager.~up"})
    EXPECT_FALSE(fs::exists(folder_.Path(name))) << name;
  EXPECT_FALSE(fs::exists(Upgrader())) << "the updater removes itself";
}

TEST_F(UpgraderProgramTest, AFailedSwapRestoresEveryFileRemovesTheNewOnesAndStartsTheOldProgram) {
  PrepareUpdate();
  const std::string original = ReadFile(folder_.Program());
  // The program and a new file in a new folder swap in first; then keeping the old version
  // aside fails, as a non-empty folder sits where its ".~bf" copy goes.
  fs::create_directories(folder_.Path("help"));
  std::ofstream(folder_.Path("help/index.html") + kNewSuffix) << "new help";
  // "help/" is a folder the list creates, so the rollback must remove it along with its new file.
  SaveUpdateList(folder_.Path(kListFileName), {{"1", folder_.Path("help/")},
                                               {"0", folder_.Program()},
                                               {"0", folder_.Path("help/index.html")},
                                               {"0", folder_.Path("version.txt")}});
  fs::create_directories(folder_.Path("version.txt.~bf/blocker"));
  const pid_t old = folder_.StartProgram();

  // Exit code 0 though the swap failed: a rolled-back update still ends with the program started.
  EXPECT_EQ(RunUpgrader({"arkwell-manager", std::to_string(old)}), 0);

  WaitForExit(old);
  // The program started again is the old one, and it reads the old "v1".
  EXPECT_EQ(folder_.RestartedVersion(old), "v1");
  EXPECT_EQ(ReadFile(folder_.Program()), original);
  EXPECT_EQ(ReadFile(folder_.Path("version.txt")), "v1");
  for (const char* name : {kListFileName, "arkwell-manager.~bf", "arkwell-manager.~up", "version.txt.~up", "help"})
    EXPECT_FALSE(fs::exists(folder_.Path(name))) << name;
}

// Runs `args` as the user `account`, as a console of that user starts the updater.
pid_t SpawnAs(const passwd& account, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Supplementary groups, then group, then user: after setuid the child could no longer change its
  // groups.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // On any failed step or a failed execv the child leaves with 127, never returning into test
    // code as the other user.
    if (::setgroups(0, nullptr) == 0 && ::setgid(account.pw_gid) == 0 && ::setuid(account.pw_uid) == 0)
      ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // The parent gets the child's id, or -1 when fork failed.
  return pid;
}

TEST_F(UpgraderProgramTest, ARollbackInAReadOnlyFolderLeavesNoNewFileThereAndKeepsItsMode) {
  const passwd* nobody = ::getpwnam("nobody");
  // Changing owners and running as another user both need root.
  if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
  PrepareUpdate();
  const std::string original = ReadFile(folder_.Program());
  fs::create_directories(folder_.Path("lib"));
  std::ofstream(folder_.Path("lib/x.so")) << "old lib";
  std::ofstream(folder_.Path("lib/x.so") + kNewSuffix) << "new lib";
  SaveUpdateList(folder_.Path(kListFileName),
                 {{"0", folder_.Program()}, {"0", folder_.Path("version.txt")}, {"0", folder_.Path("lib/x.so")}});
  // The console's user owns the program folder; "lib" became read-only after the download.
  for (const auto& entry : fs::recursive_directory_iterator(folder_.Path("")))
    ASSERT_EQ(::lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  // The iterator above does not visit the folder itself, so its owner is changed here.
  ASSERT_EQ(::chown(folder_.Path("").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  // Mode 0555 leaves "lib" without write permission, even for its owner; the test expects that
  // mode back after the run.
  ASSERT_EQ(::chmod(folder_.Path("lib").c_str(), 0555), 0);

  // An id no process has means no program to end; the updater runs as "nobody", the owner of the
  // folder.
  const int status = WaitForExit(SpawnAs(*nobody, {Upgrader(), "arkwell-manager", std::to_string(EndedProcessId())}));

  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // No start was logged before, so any start counts as the restart.
  EXPECT_EQ(folder_.RestartedVersion(0), "v1");
  EXPECT_EQ(ReadFile(folder_.Program()), original);
  EXPECT_EQ(ReadFile(folder_.Path("version.txt")), "v1");
  EXPECT_EQ(ReadFile(folder_.Path("lib/x.so")), "old lib");
  for (const char* name : {"lib/x.so.~up", "lib/x.so.~bf", "version.txt.~up", "arkwell-manager.~bf", kListFileName})
    EXPECT_FALSE(fs::exists(folder_.Path(name))) << name;
  struct stat lib {};
  ASSERT_EQ(::stat(folder_.Path("lib").c_str(), &lib), 0);
  // Only the permission bits are compared; the file-type bits are masked off.
  EXPECT_EQ(lib.st_mode & 07777, 0555u);
}

// Runs `args` with `variable` added to this process's environment.
pid_t SpawnWith(const std::string& variable, const std::vector<std::string>& args) {
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The child gets this process's whole environment with `variable` appended.
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  // As with Spawn, -1 when posix_spawn fails.
  return ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
}

TEST(UpgraderKilledTest, AnUpdaterKilledAfterAnyChangeLeavesAStartableProgramAndTheNextRunCompletesIt) {
  // Replaced files in two folders and a new file in a new folder: seven renames and links,
  // then the removals of the copies and of the list.
  platform::testing::TempFolder temp;
  const std::string newProgram = testing::ProgramFolder::NewProgramBytes();
  // Each round kills the updater after that many name changes, one more than the round before.
  int changes = 1;
  // The loop stops at the first run that ends by itself, once the count lies past the updater's
  // last counted change; 40 bounds it.
  for (bool completed = false; !completed && changes < 40; ++changes) {
    SCOPED_TRACE("killed after change " + std::to_string(changes));
    // A fresh folder for each round, so no round sees another's leftovers.
    testing::ProgramFolder folder(temp / ("program" + std::to_string(changes)), "~arkwell-upgrader");
    const auto path = [&](const std::string& name) { return folder.Path(name); };
    std::ofstream(path("arkwell-manager") + kNewSuffix, std::ios::binary) << newProgram;
    fs::permissions(path("arkwell-manager") + kNewSuffix, fs::perms::owner_all);
    std::ofstream(path("version.txt") + kNewSuffix) << "v2";
    fs::create_directories(path("lib"));
    std::ofstream(path("lib/x.so")) << "old lib";
    std::ofstream(path("lib/x.so") + kNewSuffix) << "new lib";
    fs::create_directories(path("help"));
    std::ofstream(path("help/index.html") + kNewSuffix) << "new help";
    SaveUpdateList(path(kListFileName), {{"1", path("help/")},
                                         {"0", path("arkwell-manager")},
                                         {"0", path("version.txt")},
                                         {"0", path("help/index.html")},
                                         {"0", path("lib/x.so")}});
    const pid_t console = folder.StartProgram();

    // The variable makes this updater raise SIGKILL after that many renames, links and removals in
    // the program folder.
    const int status = WaitForExit(SpawnWith("ARKWELL_UPGRADER_KILL_AFTER=" + std::to_string(changes),
                                             {path("~arkwell-upgrader"), "arkwell-manager", std::to_string(console)}));
    // Reaps the console before the folder is checked.
    WaitForExit(console);

    completed = WIFEXITED(status);
    if (!completed) {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      // At any kill point the program path names an executable file, old or new.
      EXPECT_EQ(::access(path("arkwell-manager").c_str(), X_OK), 0) << "the program can start";
      const std::string program = ReadFile(path("arkwell-manager"));
      EXPECT_TRUE(program == newProgram || program == ReadFile(CHILD_EXECUTABLE));
      EXPECT_NE(ReadFile(path("version.txt")), "<missing>");
      EXPECT_NE(ReadFile(path("lib/x.so")), "<missing>");
      // The next start of the console finds the list and starts the updater over it; killed
      // after its last change, the updater had completed the update and the console starts.
      if (fs::exists(path(kListFileName))) {
        // Spawn passes this process's environment, which lacks the kill variable, so this second
        // run goes to its end and must exit with 0.
        ASSERT_EQ(WaitForExit(Spawn({path("~arkwell-upgrader"), "arkwell-manager", std::to_string(console)})), 0);
      } else {
        folder.StartProgram();
        fs::remove(path("~arkwell-upgrader"));  // the killed copy; the next update window removes it
      }
    }
    // In every round the update ends complete, with the new version running.
    EXPECT_EQ(folder.RestartedVersion(console), "v2");
    EXPECT_EQ(ReadFile(path("arkwell-manager")), newProgram);
    EXPECT_EQ(ReadFile(path("lib/x.so")) + "|" + ReadFile(path("help/index.html")), "new lib|new help");
    for (const char* name : {kListFileName, "~arkwell-upgrader", "arkwell-manager.~bf", "arkwell-manager.~up",
                             "version.txt.~bf", "version.txt.~up", "lib/x.so.~bf", "lib/x.so.~up",
                             "help/index.html.~up", "help/index.html.~bf"})
      EXPECT_FALSE(fs::exists(path(name))) << name;
  }
  // changes ends one past the round that completed, so passing means at least seven rounds were
  // killed before a run ended by itself.
  EXPECT_GT(changes, 8) << "every rename and link was a point to be killed at";
}

TEST_F(UpgraderProgramTest, AProcessIdOfAnotherProgramIsNotSignalled) {
  PrepareUpdate();
  const pid_t other = Spawn({"/bin/sleep", "30"});
  // Waits until the id is seen running "sleep", so the updater meets another program under that
  // id.
  testing::WaitFor([&] { return platform::ProgramOfProcess(other).value_or("").ends_with("sleep"); });

  EXPECT_EQ(RunUpgrader({"arkwell-manager", std::to_string(other)}), 0);

  // WNOHANG returns 0 while the child still runs: the updater did not end it.
  EXPECT_EQ(::waitpid(other, nullptr, WNOHANG), 0) << "the other program still runs";
  EXPECT_EQ(folder_.RestartedVersion(0), "v2") << "its end was not needed for the swap";
  ::kill(other, SIGKILL);
  WaitForExit(other);
}

TEST_F(UpgraderProgramTest, WithoutArgumentsALeftoverListIsRolledBackAndNothingStarts) {
  PrepareUpdate();
  const std::string original = ReadFile(folder_.Program());

  // With no arguments the updater only rolls back the leftover list and removes its own copy.
  EXPECT_EQ(RunUpgrader({}), 0);

  EXPECT_EQ(ReadFile(folder_.Program()), original);
  EXPECT_FALSE(fs::exists(folder_.Program() + kNewSuffix));
  EXPECT_FALSE(fs::exists(folder_.Path("version.txt") + kNewSuffix));
  EXPECT_FALSE(fs::exists(Upgrader()));
  // A second run that names the program starts it: once that start is seen, one the first
  // run had made would have been seen before it.
  fs::copy_file(UPGRADER_EXECUTABLE, Upgrader());
  EXPECT_EQ(RunUpgrader({"arkwell-manager", std::to_string(EndedProcessId())}), 0);
  EXPECT_EQ(folder_.RestartedVersion(0), "v1");
  EXPECT_EQ(folder_.Starts().size(), 1u) << "no program was named, none started";
}

TEST_F(UpgraderProgramTest, TheInstalledUpdaterIsNotRemovedWhenRunItself) {
  const std::string installed = folder_.Path("arkwell-upgrader");
  fs::copy_file(UPGRADER_EXECUTABLE, installed);
  // Run under its installed name with no arguments, the updater exits with 0 and its file stays.
  EXPECT_EQ(WaitForExit(Spawn({installed})), 0);
  EXPECT_TRUE(fs::exists(installed));
}

TEST_F(UpgraderProgramTest, AProgramThatIgnoresSigtermIsKilledAfterTheGrace) {
  std::ofstream(folder_.Path("ignore-term"));
  const pid_t pid = folder_.StartProgram();
  // The process runs the program file, not the updater's, so naming the updater gives
  // OtherProgram.
  EXPECT_EQ(platform::EndProgramProcess(pid, Upgrader(), 100ms, 1s), platform::EndOutcome::OtherProgram);
  // The program ignores SIGTERM, so Ended here comes from the kill after the grace, as the status
  // below shows.
  EXPECT_EQ(platform::EndProgramProcess(pid, folder_.Program(), 200ms, 5s), platform::EndOutcome::Ended);
  const int status = WaitForExit(pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // Once the process has ended and been reaped, its id reports NotRunning.
  EXPECT_EQ(platform::EndProgramProcess(pid, folder_.Program(), 100ms, 1s), platform::EndOutcome::NotRunning);
}

}  // namespace
}  // namespace updater
