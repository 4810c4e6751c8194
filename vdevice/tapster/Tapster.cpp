/*
 * Exports two C entry points. TapsterCommand creates a client device set under the caller's name
 * and registers it in a process-wide, mutex-guarded map. It then calls `ready`, waits for the
 * server's configuration, opens the device and serves its commands through the data callback,
 * turning the result into a vd* code. TapsterAbort looks up a running call by name in that map and
 * signals its set to abort.
 */
#include "vdevice/tapster/Tapster.h"

#include <map>
#include <mutex>
#include <string>

#include "vdevice/ClientDeviceSet.h"
#include "vdevice/DeviceSettings.h"

// Gives the two extern "C" entry points default symbol visibility.
#define TAPSTER_EXPORT __attribute__((visibility("default")))

namespace vdevice {
namespace {

// The calls running in this process, by device-set name, so that TapsterAbort can
// reach them. An entry lives exactly as long as its call's device set.
class RunningCalls {
 public:
  bool Add(const std::string& name, ClientDeviceSet* set) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second call under a name already running is not added, so TapsterAbort reaches only the
    // first call.
    return calls_.emplace(name, set).second;
  }
  void Remove(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.erase(name);
  }
  bool Abort(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto call = calls_.find(name);
    if (call == calls_.end()) return false;
    // SignalAbort runs under the lock, so a concurrent Remove, and with it the set's destruction,
    // waits until the signal is done.
    call->second->SignalAbort();
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, ClientDeviceSet*> calls_;
};

RunningCalls& Running() {
  static RunningCalls calls;
  return calls;
}

class RunningCall {
 public:
  RunningCall(const std::string& name, ClientDeviceSet* set)
      : name_(name), added_(Running().Add(name, set)) {}
  ~RunningCall() {
    if (added_) Running().Remove(name_);
  }
  RunningCall(const RunningCall&) = delete;
  RunningCall& operator=(const RunningCall&) = delete;

 private:
  std::string name_;
  bool added_;
};

// Command 12 carries no data and is answered with success, like a clear-error.
constexpr std::uint32_t kCommandNoOp = 12;

// A callback result outside -1..size breaks its contract; it is treated as a refusal
// rather than reported to the server as a byte count.
std::uint32_t CompletionFor(std::int32_t count, std::uint32_t size,
                            std::uint32_t shortCompletion) {
  // Example with size 4096: a count of 4096 gives success, 1000 gives shortCompletion, and -1 or
  // 5000 give kCompletionOperationAborted.
  if (count < 0 || static_cast<std::uint32_t>(count) > size)
    return kCompletionOperationAborted;
  return static_cast<std::uint32_t>(count) == size ? kCompletionSuccess : shortCompletion;
}

std::int32_t LoopResult(DeviceResult ended) {
  switch (ended) {
    // kDeviceClose is the server's normal end of the statement, so the call reports 0.
    case kDeviceClose: return 0;
    case kDeviceTimeout: return vdTimeout;
    case kDeviceAbort: return vdAborted;
    default: return vdDeviceError;
  }
}

std::int32_t ServeCommands(ClientDevice& device, void* context, TDeviceDataProc data) {
  for (;;) {
    DeviceCommand command;
    DeviceResult result = device.GetCommand(kWaitForever, &command);
    if (result != kDeviceOk) return LoopResult(result);
    // Command codes not handled below are answered as not supported.
    std::uint32_t completion = kCompletionNotSupported;
    std::uint32_t moved = 0;
    if (command.code == kCommandRead || command.code == kCommandWrite) {
      const std::int32_t count =
          data(context, command.buffer, static_cast<std::int32_t>(command.size));
      // A short read is reported as end of file, and a short write as disk full.
      completion = CompletionFor(count, command.size,
                                 command.code == kCommandRead ? kCompletionHandleEof
                                                              : kCompletionDiskFull);
      if (completion != kCompletionOperationAborted) moved = static_cast<std::uint32_t>(count);
    } else if (command.code == kCommandFlush) {
      // A flush calls the callback with a null buffer and size 0; any nonzero return fails the
      // flush.
      completion = data(context, nullptr, 0) == 0 ? kCompletionSuccess : kCompletionOperationAborted;
    } else if (command.code == kCommandClearError || command.code == kCommandNoOp) {
      completion = kCompletionSuccess;
    }
    result = device.CompleteCommand(command, completion, moved, 0);
    if (result != kDeviceOk) return LoopResult(result);
  }
}

std::int32_t RunCommand(void* context, TDeviceDataProc data, TDeviceReadyProc ready,
                        const char* deviceSetName) {
  // Without a data callback the call returns 0 and creates no set.
  if (!data) return 0;
  if (!deviceSetName || !IsValidDeviceSetName(deviceSetName)) return vdCreateFailed;
  const std::string name(deviceSetName);
  ClientDeviceSet set;
  if (!set.valid()) return vdCoCreateFailed;
  DeviceConfig config;
  config.deviceCount = 1;
  if (set.CreateEx(DeviceInstance(), name, config) != kDeviceOk) return vdCreateFailed;
  // Declared after `set`, so the entry is removed before the set is destroyed. It is registered
  // before `ready`, so an abort can reach the set from that point on.
  const RunningCall running(name, &set);
  if (ready) ready(context);
  // The wait for the server's configuration is bounded by ConfigurationTimeoutMs and begins only
  // after `ready` has returned.
  if (set.GetConfiguration(ConfigurationTimeoutMs(), &config) != kDeviceOk)
    return vdGetConfigFailed;
  ClientDevice* device = nullptr;
  if (set.OpenDevice(name, &device) != kDeviceOk) return vdOpenDeviceFailed;
  return ServeCommands(*device, context, data);
}

}  // namespace
}  // namespace vdevice

extern "C" TAPSTER_EXPORT std::int32_t TapsterCommand(void* context, TDeviceDataProc data,
                                                      TDeviceReadyProc ready,
                                                      const char* deviceSetName,
                                                      std::int32_t /*reserved*/) {
  try {
    return vdevice::RunCommand(context, data, ready, deviceSetName);
  } catch (...) {  // nothing may cross the export; only an allocation can throw here
    return vdevice::vdDeviceError;
  }
}

extern "C" TAPSTER_EXPORT std::int32_t TapsterAbort(const char* deviceSetName) {
  if (!deviceSetName) return -1;
  try {
    // An unknown name, or a call that has already ended, gives -1.
    return vdevice::Running().Abort(deviceSetName) ? 0 : -1;
  } catch (...) {
    return -1;
  }
}
