/*
 * Tests the launcher form of ServiceControl with a probe program that writes its pid and arguments
 * to the file named by its first argument. Each LauncherTest points the config and runtime folders
 * into a TempFolder and uninstalls both service names it uses afterwards. Install registers a
 * definition, after which Start, Stop, QueryState, FailureReason and Uninstall act by name. The
 * runtime folder's pid file holds pid, start time and a state word, which QueryState checks
 * against the live process. The cases cover detached runs, killing after the stop timeout, failure
 * reasons, running as another account, forged pid files, and refusing folders or programs that
 * others may write.
 */
#include "platform/ServiceControl.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "TempFolder.h"
#include "platform/Paths.h"

using platform::ServiceControl;
using platform::ServiceDefinition;
using platform::ServiceError;
using platform::ServiceState;
using namespace std::chrono_literals;

namespace {

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ARKWELL_CONFIG_DIR", (dir_ / "etc").c_str(), 1);
    ::setenv("ARKWELL_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
  }
  // Every test's names are uninstalled here, including names never installed in that test, so
  // Uninstall is expected to accept them. control_ may be a replacement made by the test.
  void TearDown() override {
    for (const char* name : {"ArkwellServiceTEST", "Stubborn"}) control_->Uninstall(name);
    ::unsetenv("ARKWELL_CONFIG_DIR");
    ::unsetenv("ARKWELL_RUNTIME_DIR");
  }

  ServiceDefinition Probe(const std::string& name, std::vector<std::string> extra = {}) {
    // The probe's output file comes first, named after the service, and the extra arguments follow
    // it.
    std::vector<std::string> args{dir_ / (name + ".out")};
    args.insert(args.end(), extra.begin(), extra.end());
    return ServiceDefinition{name, "Arkwell test service", SERVICE_PROBE, args};
  }

  // What the probe wrote once it ran: its pid and its arguments.
  std::string ProbeOutput(const std::string& name) {
    // Waits up to 500 × 10ms, about 5s, for the file to appear, then returns only its first line.
    for (int i = 0; i < 500 && !std::filesystem::exists(dir_ / (name + ".out")); ++i) std::this_thread::sleep_for(10ms);
    std::ifstream in(dir_ / (name + ".out"));
    std::string text;
    std::getline(in, text);
    return text;
  }

  static bool Alive(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // A missing /proc entry reads nothing and counts as dead. A zombie, state Z after the closing
    // parenthesis, counts as dead too.
    return std::getline(in, line) && line.find(") Z ") == std::string::npos;
  }

  // Declared before control_, so it is built first and removed only after control_ is destroyed.
  platform::testing::TempFolder dir_;
  // The duration is the stop timeout: a program still alive after it is killed.
  std::unique_ptr<ServiceControl> control_ = ServiceControl::Launcher(2s);
};

}  // namespace

TEST_F(LauncherTest, ServiceRunsDetachedAndStopsOnRequest) {
  EXPECT_EQ(control_->QueryState("ArkwellServiceTEST"), ServiceState::NotInstalled);
  EXPECT_THROW(control_->Start("ArkwellServiceTEST"), ServiceError);
  control_->Install(Probe("ArkwellServiceTEST", {"with space", "--flag"}));
  EXPECT_EQ(control_->QueryState("ArkwellServiceTEST"), ServiceState::Stopped);

  control_->Start("ArkwellServiceTEST");
  EXPECT_EQ(control_->QueryState("ArkwellServiceTEST"), ServiceState::Running);
  std::istringstream out(ProbeOutput("ArkwellServiceTEST"));
  pid_t pid = 0;
  std::string first, second;
  // The probe writes its pid and then its arguments separated by spaces, so "with space --flag"
  // reads back as "with" and " space --flag".
  out >> pid >> first;
  std::getline(out, second);
  EXPECT_EQ(first, "with");
  EXPECT_EQ(second, " space --flag");
  ASSERT_GT(pid, 0);
  // A different session id shows that the program was started in a session of its own.
  EXPECT_NE(::getsid(pid), ::getsid(0));  // its own session
  EXPECT_THROW(control_->Start("ArkwellServiceTEST"), ServiceError);

  control_->Stop("ArkwellServiceTEST");
  // Stop returns only after the process has ended.
  EXPECT_FALSE(Alive(pid));
  EXPECT_EQ(control_->QueryState("ArkwellServiceTEST"), ServiceState::Stopped);
  control_->Stop("ArkwellServiceTEST");  // stopping a stopped service is harmless

  control_->Uninstall("ArkwellServiceTEST");
  EXPECT_EQ(control_->QueryState("ArkwellServiceTEST"), ServiceState::NotInstalled);
}

TEST_F(LauncherTest, AProgramThatIgnoresTheRequestIsKilledAfterTheTimeOut) {
  // Stop waits only 200ms before killing.
  control_ = ServiceControl::Launcher(200ms);
  control_->Install(Probe("Stubborn", {"ignore-term"}));
  control_->Start("Stubborn");
  std::istringstream out(ProbeOutput("Stubborn"));
  pid_t pid = 0;
  out >> pid;
  ASSERT_GT(pid, 0);
  const auto before = std::chrono::steady_clock::now();
  control_->Stop("Stubborn");
  // Stop took at least the timeout, so the program was given the full time before it was killed.
  EXPECT_GE(std::chrono::steady_clock::now() - before, 200ms);
  EXPECT_FALSE(Alive(pid));
  EXPECT_EQ(control_->QueryState("Stubborn"), ServiceState::Stopped);
}

TEST_F(LauncherTest, AMissingProgramFailsToStartWithTheReason) {
  // A program that does not exist is refused at Install.
  EXPECT_THROW(control_->Install(ServiceDefinition{"ArkwellServiceTEST", "x", dir_ / "no-such-program", {}}),
               ServiceError);
  const std::string gone = dir_ / "gone-program";
  std::filesystem::copy_file(SERVICE_PROBE, gone);
  control_->Install(ServiceDefinition{"ArkwellServiceTEST", "x", gone, {}});
  // The program existed at Install and is gone at Start, which must throw with the system's error
  // text and leave the state Stopped.
  std::filesystem::remove(gone);
  try {
    control_->Start("ArkwellServiceTEST");
    FAIL() << "started";
  } catch (const ServiceError& e) {
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
  }
  EXPECT_EQ(control_->QueryState("ArkwellServiceTEST"), ServiceState::Stopped);
}

// What the program says last is the reason a caller hears; its output of a run is kept.
TEST_F(LauncherTest, AProgramThatEndsAtItsStartLeavesItsLastWordsAsTheReason) {
  // The shell writes a line to stdout, then one to stderr, and exits 1.
  control_->Install(ServiceDefinition{"ArkwellServiceTEST", "x", "/bin/sh",
                                      {"-c", "echo starting; echo 'cannot read the key: Permission denied' >&2; exit 1"}});
  control_->Start("ArkwellServiceTEST");
  // Polls up to about 5s for the short run to end.
  for (int i = 0; i < 500 && control_->QueryState("ArkwellServiceTEST") != ServiceState::Stopped; ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(control_->QueryState("ArkwellServiceTEST"), ServiceState::Stopped);
  // The reason is the last line the program wrote, the stderr one.
  EXPECT_EQ(control_->FailureReason("ArkwellServiceTEST"), "cannot read the key: Permission denied");

  // Installing the same name again replaces the definition.
  control_->Install(ServiceDefinition{"ArkwellServiceTEST", "x", "/bin/true", {}});
  control_->Start("ArkwellServiceTEST");  // a new run empties the log
  for (int i = 0; i < 500 && control_->QueryState("ArkwellServiceTEST") != ServiceState::Stopped; ++i)
    std::this_thread::sleep_for(10ms);
  // A run that wrote nothing gives a reason containing "without a reason".
  EXPECT_NE(control_->FailureReason("ArkwellServiceTEST").find("without a reason"), std::string::npos);
}

// Root starts the program as the account it was installed for; another caller may start
// only its own account's service and is told why otherwise. Never silently as root.
TEST_F(LauncherTest, AServiceOfAnAccountRunsAsItAndOthersAreRefusedWithTheReason) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a program as another account";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const uid_t nobodyUid = nobody->pw_uid;
  const gid_t nobodyGid = nobody->pw_gid;
  // Only others_exec is granted, so another account may pass through dir_ but not list it. The
  // folder "open" is writable by all, so nobody can create probe.out.
  std::filesystem::permissions(dir_.Path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
  std::filesystem::create_directories(dir_ / "open");
  std::filesystem::permissions(dir_ / "open", std::filesystem::perms::all);
  ServiceDefinition service{"ArkwellServiceTEST", "x", SERVICE_PROBE, {dir_ / "open/probe.out"}};
  service.account = "nobody";
  control_->Install(service);
  control_->Start("ArkwellServiceTEST");
  for (int i = 0; i < 500 && !std::filesystem::exists(dir_ / "open/probe.out"); ++i) std::this_thread::sleep_for(10ms);
  struct stat written;
  ASSERT_EQ(::stat((dir_ / "open/probe.out").c_str(), &written), 0) << control_->FailureReason("ArkwellServiceTEST");
  // The file's owner shows that the program ran as nobody.
  EXPECT_EQ(written.st_uid, nobodyUid);
  control_->Stop("ArkwellServiceTEST");

  service.account = "daemon";
  control_->Install(service);
  // Readable as the machine's own folders are, whatever this process's umask.
  for (const char* folder : {"etc", "etc/services"})
    std::filesystem::permissions(dir_ / folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                    std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                                    std::filesystem::perms::others_exec);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    std::string said = "started";
    // setgroups and setgid come before setuid, because once the uid is dropped the process may no
    // longer change its groups.
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobodyGid) != 0 || ::setuid(nobodyUid) != 0) said = "setuid failed";
    try {
      // A fresh launcher in the child, with its default timeout, tries to start the service
      // installed for daemon.
      if (said == "started") ServiceControl::Launcher()->Start("ArkwellServiceTEST");
    } catch (const ServiceError& e) {
      said = e.what();
    }
    [[maybe_unused]] const ssize_t n = ::write(report[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string said;
  char buffer[512];
  // Reads until the child's end of the pipe is closed, gathering the whole report.
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
  ::close(report[0]);
  ::waitpid(child, nullptr, 0);
  // The refusal names the service's account and the caller's own.
  EXPECT_NE(said.find("runs as the account daemon: only root or daemon may start it"), std::string::npos) << said;
  EXPECT_NE(said.find("runs as nobody"), std::string::npos) << said;
  EXPECT_EQ(control_->QueryState("ArkwellServiceTEST"), ServiceState::Stopped);
}

namespace {

// Field 22 of /proc/PID/stat: the start time the launcher records.
std::string StartTimeOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The command name in parentheses may hold spaces or ')', so the fields are split after the last
  // ')'. The +2 skips ") ", so the text begins at field 3.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  // Reading fields 3 to 22, twenty in all, leaves field 22 in `field`.
  for (int i = 3; i <= 22; ++i) fields >> field;
  return field;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(LauncherTest, PidFilesCountOnlyForTheRecordedProcessRunningTheProgram) {
  control_->Install(Probe("ArkwellServiceTEST"));
  control_->Start("ArkwellServiceTEST");
  pid_t probe = 0;
  std::istringstream(ProbeOutput("ArkwellServiceTEST")) >> probe;
  ASSERT_GT(probe, 0);
  const std::string started = std::to_string(probe) + " " + StartTimeOf(probe);
  const std::string self = std::to_string(::getpid()) + " " + StartTimeOf(::getpid());
  const struct {
    std::string record;
    ServiceState state;
  } cases[] = {
      {started + " starting", ServiceState::StartPending},
      {started + " stopping", ServiceState::StopPending},
      {started + " running", ServiceState::Running},
      {std::to_string(probe) + " 1 running", ServiceState::Stopped},  // the pid was reused by another process
      {self + " running", ServiceState::Stopped},                      // a live process of another program
      {"999999999 1 running", ServiceState::Stopped},
      {"garbage", ServiceState::Stopped},
      {"", ServiceState::Stopped},
  };
  for (const auto& c : cases) {
    // Each record overwrites the pid file. A start time of 1 stands for a reused pid. The test's
    // own pid with its real start time is a live process that is not the program. A pid beyond any
    // live one, unparsable text and an empty file all count as Stopped.
    std::ofstream(dir_ / "run/ArkwellServiceTEST.pid") << c.record;
    EXPECT_EQ(control_->QueryState("ArkwellServiceTEST"), c.state) << c.record;
  }
  // The true record is restored so that Stop finds and ends the probe.
  std::ofstream(dir_ / "run/ArkwellServiceTEST.pid") << started << " running";
  control_->Stop("ArkwellServiceTEST");
  EXPECT_FALSE(Alive(probe));
}

TEST_F(LauncherTest, AForgedPidFileGetsNoOtherProcessSignalled) {
  control_->Install(Probe("ArkwellServiceTEST"));
  // The bystander takes every signal it can as a message and reports the first. The test's
  // own marker comes after the stop; standard signals are taken before real-time ones, so
  // any signal the stop sent would be reported first (a SIGKILL ends it without a report).
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  sigset_t all, before;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &before);
  const pid_t bystander = ::fork();
  if (bystander == 0) {
    int first = -1;
    while (first < 0) first = ::sigwaitinfo(&all, nullptr);
    const ssize_t written = ::write(report[1], &first, sizeof first);
    ::_exit(written == sizeof first ? 0 : 1);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::close(report[1]);
  std::filesystem::create_directories(dir_ / "run");
  // The forged record carries the bystander's real pid and start time, yet the bystander does not
  // run the program.
  std::ofstream(dir_ / "run/ArkwellServiceTEST.pid") << bystander << " " << StartTimeOf(bystander) << " running";
  EXPECT_EQ(control_->QueryState("ArkwellServiceTEST"), ServiceState::Stopped);
  control_->Stop("ArkwellServiceTEST");
  control_->Uninstall("ArkwellServiceTEST");
  ::kill(bystander, SIGRTMIN);
  int first = 0;
  // A read of 0 means the pipe closed unwritten, so the bystander died before reporting.
  EXPECT_EQ(::read(report[0], &first, sizeof first), static_cast<ssize_t>(sizeof first)) << "the bystander was killed";
  EXPECT_EQ(first, SIGRTMIN) << "the stop signalled the bystander";
  ::close(report[0]);
  ::kill(bystander, SIGKILL);
  ::waitpid(bystander, nullptr, 0);
}

TEST_F(LauncherTest, PidFilesAreWrittenNeverThroughALinkNorInAFolderOthersMayWrite) {
  control_->Install(Probe("ArkwellServiceTEST"));
  const std::filesystem::path run = dir_ / "run";
  std::filesystem::create_directories(run);
  const std::string victim = dir_ / "victim";
  std::ofstream(victim) << "precious";
  // Planted by another account at the name the pid file's temporary copy once had.
  const std::string planted = (run / "ArkwellServiceTEST.pid.tmp.").string() + std::to_string(::getpid());
  std::filesystem::create_symlink(victim, planted);
  // lchown changes the link itself, so the link belongs to another account.
  ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);

  ::chmod(run.c_str(), 01777);  // a shared folder, as the runtime folder once was
  try {
    control_->Start("ArkwellServiceTEST");
    ADD_FAILURE() << "started in a folder that others may write";
  } catch (const ServiceError& e) {
    // The refusal starts with "refused: " and the runtime folder.
    EXPECT_NE(std::string(e.what()).find("refused: " + run.string()), std::string::npos) << e.what();
  }
  EXPECT_EQ(control_->QueryState("ArkwellServiceTEST"), ServiceState::Stopped);

  ::chmod(run.c_str(), 0755);
  control_->Start("ArkwellServiceTEST");
  EXPECT_EQ(control_->QueryState("ArkwellServiceTEST"), ServiceState::Running);
  control_->Stop("ArkwellServiceTEST");
  // The victim is unchanged and the link still exists, so the launcher neither wrote through the
  // link nor removed it.
  EXPECT_EQ(ReadAll(victim), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(planted));
}

// What root starts must be what only root may change: the program and the registration
// that names it. A program in a folder its group may write is not registered; a
// registration or a program that became writable by others is not started, and nothing
// runs; put right, the same service starts.
TEST_F(LauncherTest, AProgramOrARegistrationOthersMayChangeIsRefusedBeforeAnythingRuns) {
  const std::filesystem::path bin = dir_ / "bin";
  std::filesystem::create_directories(bin);
  const std::string program = bin / "probe";
  std::filesystem::copy_file(SERVICE_PROBE, program);
  const ServiceDefinition service{"ArkwellServiceTEST", "x", program, {dir_ / "ArkwellServiceTEST.out"}};
  // Expects a ServiceError that both says the program "is not run" and contains the given fault
  // text.
  const auto refused = [&](const std::function<void()>& call, const std::string& fault) {
    try {
      call();
      ADD_FAILURE() << "not refused; the fault: " << fault;
    } catch (const ServiceError& e) {
      EXPECT_NE(std::string(e.what()).find(program + " is not run"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(fault), std::string::npos) << e.what();
    }
  };

  ::chmod(bin.c_str(), 0775);
  // A folder its group may write is refused already at Install.
  refused([&] { control_->Install(service); }, bin.string() + " may be written by other accounts than its owner (owner ");
  ::chmod(bin.c_str(), 0755);
  control_->Install(service);

  const std::string registrations = platform::ServiceRegistrationDir();
  ::chmod(registrations.c_str(), 0777);
  // A registration folder writable by all stops Start.
  EXPECT_THROW(control_->Start("ArkwellServiceTEST"), ServiceError);
  ::chmod(registrations.c_str(), 0755);
  ::chmod(program.c_str(), 0757);
  // A program others may write is named with its mode.
  refused([&] { control_->Start("ArkwellServiceTEST"); }, "mode 0757)");
  ::chmod(program.c_str(), 0755);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(bin.c_str(), 65534, 65534), 0);
    const passwd* nobody = ::getpwuid(65534);
    // The owner is given by name, or as "65534" when that uid has no account entry.
    refused([&] { control_->Start("ArkwellServiceTEST"); },
            bin.string() + " belongs to another account than root and this process's own (owner " +
                (nobody ? nobody->pw_name : "65534"));
    ASSERT_EQ(::chown(bin.c_str(), 0, 0), 0);
  }
  // None of the refused calls ran the probe.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ArkwellServiceTEST.out")) << "the probe ran";

  control_->Start("ArkwellServiceTEST");
  EXPECT_FALSE(ProbeOutput("ArkwellServiceTEST").empty());
  control_->Stop("ArkwellServiceTEST");
}

TEST_F(LauncherTest, NamesThatAreNotPlainAreRefused) {
  // Refused: an empty name, a slash, "..", a space and a trailing newline, both at Install and at
  // QueryState.
  for (const char* name : {"", "a/b", "../x", "a b", "x\n"}) {
    EXPECT_THROW(control_->Install(ServiceDefinition{name, "x", "/bin/true", {}}), ServiceError) << name;
    EXPECT_THROW(control_->QueryState(name), ServiceError) << name;
  }
}
