#pragma once
// The client side of a virtual device set: the backup program creates the set under a
// name, waits for SQL Server to open it, opens its one device and serves the commands
// SQL Server sends (DeviceProtocol.h).
//
// One thread drives a set from CreateEx to Close; only SignalAbort may be called from
// another thread, and only while the set object lives. Every call returns a
// DeviceResult: kDeviceOk, or the failure that stopped it. After kDeviceClose or
// kDeviceAbort the set is finished and every later call returns the same result.
#include <cstdint>
#include <string>

#include "vdevice/DeviceChannel.h"
#include "vdevice/DeviceProtocol.h"

namespace vdevice {

// The configuration of a set. The client asks for deviceCount and features; the server
// supplies the rest from its statement.
struct DeviceConfig {
  std::uint32_t deviceCount = 0;
  std::uint32_t features = 0;
  std::uint32_t blockSize = 0;
  std::uint32_t maxTransferSize = 0;
  std::uint32_t bufferCount = 0;
};

// One command as the server issued it. `buffer` points into the shared buffer area and
// stays valid until the set is closed.
struct DeviceCommand {
  std::uint32_t commandId = 0;
  std::uint32_t code = 0;
  std::uint8_t* buffer = nullptr;
  std::uint32_t size = 0;
  std::uint64_t position = 0;
};

constexpr int kWaitForever = -1;

class ClientDeviceSet;

// The one device of a set; owned by its set.
class ClientDevice {
 public:
  // Waits up to `timeoutMs` (kWaitForever: no limit) for the next command.
  // kDeviceClose when the server closed the device, kDeviceTimeout when the wait ran out,
  // kDeviceAbort after SignalAbort or when the server abandoned the set or vanished.
  DeviceResult GetCommand(int timeoutMs, DeviceCommand* command);

  // Reports the end of `command`. REQUIRES: bytesTransferred <= command.size.
  DeviceResult CompleteCommand(const DeviceCommand& command, std::uint32_t completionCode,
                               std::uint32_t bytesTransferred, std::uint64_t position);

 private:
  friend class ClientDeviceSet;
  explicit ClientDevice(ClientDeviceSet& set) : set_(set) {}
  ClientDeviceSet& set_;
};

class ClientDeviceSet {
 public:
  ClientDeviceSet();
  ~ClientDeviceSet();  // closes the set
  ClientDeviceSet(const ClientDeviceSet&) = delete;
  ClientDeviceSet& operator=(const ClientDeviceSet&) = delete;

  // False when the object could not get what it needs from the OS.
  bool valid() const { return waker_.valid(); }

  // Creates the set `name` for `instance` (empty: the default instance) so that a
  // statement on that instance can open it. REQUIRES: config.deviceCount == 1.
  // kDeviceInvalid for an unusable name, kDeviceExists when the name is taken.
  DeviceResult CreateEx(const std::string& instance, const std::string& name,
                        const DeviceConfig& config);

  // Waits up to `timeoutMs` for the server to open the set; `*config` then holds the
  // server's configuration. kDeviceTimeout when it did not come.
  DeviceResult GetConfiguration(int timeoutMs, DeviceConfig* config);

  // Opens the device, which carries the set's name. REQUIRES: GetConfiguration succeeded.
  DeviceResult OpenDevice(const std::string& name, ClientDevice** device);

  // Ends the set; a server still using it sees an abort. Safe to call more than once.
  void Close();

  // Any thread: makes the current and every later wait end with kDeviceAbort.
  void SignalAbort() { waker_.Wake(); }

 private:
  friend class ClientDevice;
  enum class State { kNew, kCreated, kConfigured, kDeviceOpen, kFinished };

  DeviceResult AcceptServer(const Deadline& deadline);
  DeviceResult TakeOpenMessage(DeviceChannel& channel, const Deadline& deadline);
  DeviceResult Finish(DeviceResult result, bool tellServer);
  DeviceResult NextCommand(int timeoutMs, DeviceCommand* command);
  DeviceResult SendCompletion(const DeviceCommand& command, std::uint32_t completionCode,
                              std::uint32_t bytesTransferred, std::uint64_t position);

  DeviceWaker waker_;
  State state_ = State::kNew;
  DeviceResult finalResult_ = kDeviceOk;
  std::string name_;
  DeviceConfig config_;
  UniqueFd listener_;
  DeviceChannel channel_;
  SharedBufferArea buffers_;
  ClientDevice device_{*this};
};

}  // namespace vdevice
