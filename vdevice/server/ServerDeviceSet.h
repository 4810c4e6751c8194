#pragma once
// The server side of a virtual device set: what SQL Server's BACKUP ... TO
// VIRTUAL_DEVICE and RESTORE ... FROM VIRTUAL_DEVICE use. The server opens a set that a
// client created, hands it the statement's configuration, issues commands and collects
// their completions (DeviceProtocol.h).
//
// One thread drives a set. Results are DeviceResult values: kDeviceTimeout when the set
// did not appear in time, kDeviceInvalid for a refused configuration or a bad argument,
// kDeviceAbort when the client abandoned the set or vanished, kDeviceProtocol when it
// broke the protocol. After a failure other than kDeviceInvalid from a command call the
// set is finished.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vdevice/DeviceChannel.h"
#include "vdevice/DeviceProtocol.h"

namespace vdevice {

// What the statement asked for (BLOCKSIZE, MAXTRANSFERSIZE, BUFFERCOUNT).
struct ServerDeviceConfig {
  std::uint32_t blockSize = 65536;
  std::uint32_t maxTransferSize = 1048576;
  std::uint32_t bufferCount = 6;
};

// The client's answer to one command.
struct DeviceCompletion {
  std::uint32_t commandId = 0;
  std::uint32_t completionCode = 0;  // kCompletion*
  std::uint32_t bytesTransferred = 0;
  std::uint64_t position = 0;
};

class ServerDeviceSet {
 public:
  // Opens the set `name` of `instance` (empty: the default instance), waiting up to
  // `timeoutMs` for it to exist and for the client to take the configuration.
  static DeviceResult Open(const std::string& instance, const std::string& name,
                           const ServerDeviceConfig& config, int timeoutMs,
                           std::unique_ptr<ServerDeviceSet>* set);

  ~ServerDeviceSet();  // a set neither closed nor aborted is aborted
  ServerDeviceSet(const ServerDeviceSet&) = delete;
  ServerDeviceSet& operator=(const ServerDeviceSet&) = delete;

  const ServerDeviceConfig& config() const { return config_; }
  // Buffer `index` of the shared area, maxTransferSize bytes. REQUIRES: index <
  // bufferCount; the buffer belongs to the client while a command on it is outstanding.
  std::uint8_t* Buffer(std::uint32_t index) const;

  // Sends a command on buffer `buffer` (size 0 for commands without data) and gives its
  // id; at most bufferCount commands may be outstanding.
  DeviceResult Submit(std::uint32_t code, std::uint32_t buffer, std::uint32_t size,
                      std::uint32_t* commandId);
  // Waits for the next completion of an outstanding command.
  DeviceResult WaitCompletion(DeviceCompletion* completion);
  // Submit and wait. REQUIRES: nothing outstanding.
  DeviceResult Execute(std::uint32_t code, std::uint32_t buffer, std::uint32_t size,
                       DeviceCompletion* completion);

  // Copies `size` bytes into buffer 0 and writes them to the device.
  DeviceResult Write(const void* data, std::uint32_t size, DeviceCompletion* completion);
  // Reads up to `size` bytes from the device into `data` (completion.bytesTransferred).
  DeviceResult Read(void* data, std::uint32_t size, DeviceCompletion* completion);

  // The statement ended: the client's command loop ends normally.
  void Close();
  // The statement failed: the client's command loop ends with an abort.
  void Abort();

 private:
  ServerDeviceSet() = default;
  DeviceResult Handshake(const std::string& name, const Deadline& deadline);
  DeviceResult Fail(DeviceResult result, bool tellClient);
  void End(MessageType type);

  ServerDeviceConfig config_;
  DeviceChannel channel_;
  SharedBufferArea buffers_;
  std::vector<CommandMessage> outstanding_;
  std::uint32_t nextCommandId_ = 1;
  bool finished_ = false;
  DeviceResult finalResult_ = kDeviceOk;
};

}  // namespace vdevice
