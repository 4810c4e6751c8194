#pragma once
// Test driver for the server side: opens a device set as SQL Server's statement would
// and runs a script of commands on it, recording every result. Runs on its own thread
// (Start/Join) or on the caller's (Run).
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "vdevice/server/ServerDeviceSet.h"

namespace vdevice::testing {

enum class StepKind {
  kWrite,    // server writes `size` pattern bytes to the device
  kRead,     // server reads up to `size` bytes from the device
  kCommand,  // command `code` without data
  kClose,    // normal end of the statement
  kAbort,    // the statement fails
  kIdle,     // sends nothing for `value` ms or until Release(), then writes 1 byte
};

struct Step {
  StepKind kind;
  std::uint32_t value = 0;  // size, code or milliseconds
};

struct StepResult {
  DeviceResult result = kDeviceOk;
  DeviceCompletion completion;
  std::vector<std::uint8_t> data;  // bytes a read returned
};

// Byte `i` of the pattern a driver writes, `seed` telling two drivers apart.
std::uint8_t PatternByte(std::size_t i, std::uint8_t seed);

// Parses "w:65536 r:100 c:11 close abort idle:50" into steps; false on a bad token.
bool ParseSteps(const std::string& text, std::vector<Step>* steps);

class ServerDriver {
 public:
  ServerDriver(std::string instance, std::string name, std::vector<Step> steps,
               std::uint8_t seed = 0, int openTimeoutMs = 5000,
               ServerDeviceConfig config = {});
  ~ServerDriver() { Join(); }

  void Start() { thread_ = std::thread([this] { Run(); }); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  void Run();
  // Ends an idle step early.
  void Release() { released_ = true; }

  DeviceResult openResult() const { return openResult_; }
  bool opened() const { return opened_; }  // any thread
  const std::vector<StepResult>& results() const { return results_; }

 private:
  StepResult RunStep(ServerDeviceSet& set, const Step& step);

  std::string instance_;
  std::string name_;
  std::vector<Step> steps_;
  std::uint8_t seed_;
  int openTimeoutMs_;
  ServerDeviceConfig config_;
  DeviceResult openResult_ = kDeviceNotOpen;
  std::vector<StepResult> results_;
  std::atomic<bool> released_{false};
  std::atomic<bool> opened_{false};
  std::thread thread_;
};

}  // namespace vdevice::testing
