#include "platform/ServiceControl.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "TempFolder.h"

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
  void TearDown() override {
    for (const char* name : {"ArkwellServiceTEST", "Stubborn"}) control_->Uninstall(name);
    ::unsetenv("ARKWELL_CONFIG_DIR");
    ::unsetenv("ARKWELL_RUNTIME_DIR");
  }

  ServiceDefinition Probe(const std::string& name, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{dir_ / (name + ".out")};
    args.insert(args.end(), extra.begin(), extra.end());
    return ServiceDefinition{name, "Arkwell test service", SERVICE_PROBE, args};
  }

  // What the probe wrote once it ran: its pid and its arguments.
  std::string ProbeOutput(const std::string& name) {
    for (int i = 0; i < 500 && !std::filesystem::exists(dir_ / (name + ".out")); ++i) std::this_thread::sleep_for(10ms);
    std::ifstream in(dir_ / (name + ".out"));
    std::string text;
    std::getline(in, text);
    return text;
  }

  static bool Alive(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    return std::getline(in, line) && line.find(") Z ") == std::string::npos;
  }

  platform::testing::TempFolder dir_;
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
  out >> pid >> first;
  std::getline(out, second);
  EXPECT_EQ(first, "with");
  EXPECT_EQ(second, " space --flag");
  ASSERT_GT(pid, 0);
  EXPECT_NE(::getsid(pid), ::getsid(0));  // its own session
  EXPECT_THROW(control_->Start("ArkwellServiceTEST"), ServiceError);

  control_->Stop("ArkwellServiceTEST");
  EXPECT_FALSE(Alive(pid));
  EXPECT_EQ(control_->QueryState("ArkwellServiceTEST"), ServiceState::Stopped);
  control_->Stop("ArkwellServiceTEST");  // stopping a stopped service is harmless

  control_->Uninstall("ArkwellServiceTEST");
  EXPECT_EQ(control_->QueryState("ArkwellServiceTEST"), ServiceState::NotInstalled);
}

TEST_F(LauncherTest, AProgramThatIgnoresTheRequestIsKilledAfterTheTimeOut) {
  control_ = ServiceControl::Launcher(200ms);
  control_->Install(Probe("Stubborn", {"ignore-term"}));
  control_->Start("Stubborn");
  std::istringstream out(ProbeOutput("Stubborn"));
  pid_t pid = 0;
  out >> pid;
  ASSERT_GT(pid, 0);
  const auto before = std::chrono::steady_clock::now();
  control_->Stop("Stubborn");
  EXPECT_GE(std::chrono::steady_clock::now() - before, 200ms);
  EXPECT_FALSE(Alive(pid));
  EXPECT_EQ(control_->QueryState("Stubborn"), ServiceState::Stopped);
}

TEST_F(LauncherTest, AMissingProgramFailsToStartWithTheReason) {
  control_->Install(ServiceDefinition{"ArkwellServiceTEST", "x", dir_ / "no-such-program", {}});
  try {
    control_->Start("ArkwellServiceTEST");
    FAIL() << "started";
  } catch (const ServiceError& e) {
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
  }
  EXPECT_EQ(control_->QueryState("ArkwellServiceTEST"), ServiceState::Stopped);
}

TEST_F(LauncherTest, PidFilesCountOnlyForTheRecordedProcess) {
  control_->Install(Probe("ArkwellServiceTEST"));
  std::ifstream stat("/proc/self/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field, startTime;
  for (int i = 3; i <= 22; ++i) fields >> field;
  startTime = field;
  const std::string self = std::to_string(::getpid());
  const struct {
    std::string record;
    ServiceState state;
  } cases[] = {
      {self + " " + startTime + " starting", ServiceState::StartPending},
      {self + " " + startTime + " stopping", ServiceState::StopPending},
      {self + " " + startTime + " running", ServiceState::Running},
      {self + " 1 running", ServiceState::Stopped},  // the pid was reused by another process
      {"999999999 1 running", ServiceState::Stopped},
      {"garbage", ServiceState::Stopped},
      {"", ServiceState::Stopped},
  };
  std::filesystem::create_directories(dir_ / "run");
  for (const auto& c : cases) {
    std::ofstream(dir_ / "run/ArkwellServiceTEST.pid") << c.record;
    EXPECT_EQ(control_->QueryState("ArkwellServiceTEST"), c.state) << c.record;
  }
  std::filesystem::remove(dir_ / "run/ArkwellServiceTEST.pid");
}

TEST_F(LauncherTest, NamesThatAreNotPlainAreRefused) {
  for (const char* name : {"", "a/b", "../x", "a b", "x\n"}) {
    EXPECT_THROW(control_->Install(ServiceDefinition{name, "x", "/bin/true", {}}), ServiceError) << name;
    EXPECT_THROW(control_->QueryState(name), ServiceError) << name;
  }
}
