// Starting the agent's service: when to start, how long to wait, and what a failed start
// reports. The service manager is scripted; the launcher is exercised in the integration
// tests.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>

#include "xproc/AgentClient.h"
#include "xproc/Messages.h"

namespace xproc {
namespace {

using namespace std::chrono_literals;
using platform::ServiceState;

// Answers QueryState from a script (its last state repeats) and records Start calls.
class ScriptedServices : public platform::ServiceControl {
 public:
  // An empty startError makes Start succeed, and an empty lastWords means the manager kept no
  // failure reason.
  ScriptedServices(std::deque<ServiceState> states, std::string startError = "", std::string lastWords = "")
      : states_(std::move(states)), startError_(std::move(startError)), lastWords_(std::move(lastWords)) {}

  void Install(const platform::ServiceDefinition&) override {}
  void Uninstall(const std::string&) override {}
  void Start(const std::string&) override {
    ++starts;
    if (!startError_.empty()) throw platform::ServiceError(startError_);
  }
  void Stop(const std::string&) override {}
  // Each query pops one scripted state but keeps the last, so {Stopped, Running} answers Running
  // to every query after the first. The deque must not be empty.
  ServiceState QueryState(const std::string&) override {
    ++queries;
    const ServiceState state = states_.front();
    if (states_.size() > 1) states_.pop_front();
    return state;
  }
  std::string FailureReason(const std::string&) override { return lastWords_; }

  int starts = 0;
  int queries = 0;

 private:
  std::deque<ServiceState> states_;
  std::string startError_;
  std::string lastWords_;
};

// Short poll and timeout values bound the waiting, so a service that never runs fails within a
// fraction of a second.
TAgentTimings Fast() {
  TAgentTimings timings;
  timings.StartPoll = 5ms;
  timings.StartTimeout = 200ms;
  return timings;
}

// The cases show the rules. When the first state is Running or StartPending, there is no Start
// call. An error thrown by Start is ignored when the service then runs. A failure reports the
// Start error if there is one, otherwise the manager's kept reason, otherwise
// kUnknownStartFailure.
TEST(StartServiceTest, OutcomesOfAStart) {
  struct Case {
    const char* name;
    std::deque<ServiceState> states;
    std::string startError;
    std::string lastWords;
    bool started;
    int starts;
    std::string errorText;
  };
  const Case cases[] = {
      {"running: no start", {ServiceState::Running}, "", "", true, 0, ""},
      {"stopped, then running", {ServiceState::Stopped, ServiceState::Running}, "", "", true, 1, ""},
      {"pending a while", {ServiceState::Stopped, ServiceState::StartPending, ServiceState::StartPending,
                           ServiceState::Running}, "", "", true, 1, ""},
      {"already pending: waits, no second start", {ServiceState::StartPending, ServiceState::Running}, "", "", true, 0,
       ""},
      // Another caller started it a moment before: this start fails, the service runs.
      {"started by another caller", {ServiceState::Stopped, ServiceState::Running}, "service already running", "",
       true, 1, ""},
      {"not installed", {ServiceState::NotInstalled}, "service not installed: ArkwellServiceX", "", false, 1,
       "service not installed: ArkwellServiceX"},
      // The program's own reason, as its service manager kept it.
      {"ended at once", {ServiceState::Stopped}, "", "cannot read /etc/arkwell/protection.key: Permission denied",
       false, 1, "cannot read /etc/arkwell/protection.key: Permission denied"},
      {"ended at once, nothing kept", {ServiceState::Stopped}, "", "", false, 1, msg::kUnknownStartFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServices services(c.states, c.startError, c.lastWords);
    TAgentClient client(services, Fast());
    // The seeded text is only compared on failure; for successful starts errorText is not checked.
    std::string errorText = "left over";
    EXPECT_EQ(client.StartServiceAndWait("ArkwellServiceX", errorText), c.started);
    EXPECT_EQ(services.starts, c.starts);
    if (!c.started) {
      EXPECT_EQ(errorText, c.errorText);
    }
  }
}

// The script stays in StartPending forever, so only StartTimeout can end the wait. The 5s bound is
// well above the 200ms limit. Since no reason was kept, the failure carries the unknown-failure
// text.
TEST(StartServiceTest, TheWaitForAPendingStartIsBounded) {
  ScriptedServices services({ServiceState::Stopped, ServiceState::StartPending});
  TAgentClient client(services, Fast());
  std::string errorText;
  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.StartServiceAndWait("ArkwellServiceX", errorText));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  EXPECT_EQ(errorText, msg::kUnknownStartFailure);
  EXPECT_GT(services.queries, 3);  // it did poll while pending
}

// A manager that cannot be asked at all.
class BrokenServices : public ScriptedServices {
 public:
  BrokenServices() : ScriptedServices({ServiceState::Stopped}) {}
  // Throws on every call. The test expects StartServiceAndWait to copy the error's text into
  // errorText, and IsServiceRunning to answer false instead of throwing.
  ServiceState QueryState(const std::string&) override { throw platform::ServiceError("no service manager"); }
};

TEST(StartServiceTest, AManagerThatCannotBeAskedFailsTheStartAndCountsAsNotRunning) {
  BrokenServices services;
  TAgentClient client(services, Fast());
  std::string errorText;
  EXPECT_FALSE(client.StartServiceAndWait("ArkwellServiceX", errorText));
  EXPECT_EQ(errorText, "no service manager");
  EXPECT_FALSE(client.IsServiceRunning("ArkwellServiceX"));
}

}  // namespace
}  // namespace xproc
