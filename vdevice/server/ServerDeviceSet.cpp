/*
 * Implements the server side of a device set. Open checks the names and sizes, retries the
 * connection until the client's socket appears, and then runs Handshake under the same deadline.
 * Handshake creates the shared buffer area, sends it with an OpenMessage and waits for the
 * AcceptMessage. Once the set is open, commands go out through Submit and are recorded in
 * outstanding_, and WaitCompletion matches each reply to one of them by id. Fail is the single
 * point that ends the set: it closes the channel, sets finished_ and stores finalResult_, which
 * every later command call returns. Close, Abort and the destructor do nothing once the set is
 * finished.
 */
#include "vdevice/server/ServerDeviceSet.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace vdevice {
namespace {

constexpr auto kConnectRetryPause = std::chrono::milliseconds(5);

bool HasUsableSizes(const ServerDeviceConfig& config) {
  return config.bufferCount >= 1 && config.bufferCount <= kMaxBufferCount &&
         config.maxTransferSize >= 1 && config.maxTransferSize <= kMaxTransferLimit;
}

// Connects once the client has created the set, or gives kDeviceTimeout.
DeviceResult ConnectWhenCreated(const std::string& address, const Deadline& deadline,
                                UniqueFd* connected) {
  for (;;) {
    const DeviceResult result = ConnectTo(address, connected);
    // Only kDeviceTimeout, meaning nothing listens at the address yet, is retried, at intervals of
    // about kConnectRetryPause. Any other failure, or a passed deadline, returns at once.
    if (result != kDeviceTimeout || deadline.Passed()) return result;
    std::this_thread::sleep_for(kConnectRetryPause);
  }
}

}  // namespace

DeviceResult ServerDeviceSet::Open(const std::string& instance, const std::string& name,
                                   const ServerDeviceConfig& config, int timeoutMs,
                                   std::unique_ptr<ServerDeviceSet>* set) {
  if (!IsValidInstanceName(instance) || !IsValidDeviceSetName(name) ||
      !HasUsableSizes(config))
    return kDeviceInvalid;
  // One deadline covers both the connect retries and the wait for AcceptMessage, so a slow connect
  // leaves less time for the handshake.
  const Deadline deadline(timeoutMs);
  UniqueFd connected;
  const DeviceResult result =
      ConnectWhenCreated(DeviceSetAddress(instance, name), deadline, &connected);
  if (result != kDeviceOk) return result;
  std::unique_ptr<ServerDeviceSet> opened(new ServerDeviceSet());
  opened->config_ = config;
  opened->channel_ = DeviceChannel(std::move(connected));
  const DeviceResult shaken = opened->Handshake(name, deadline);
  if (shaken != kDeviceOk) {
    // Marking the set finished makes the destructor of `opened` skip Abort.
    opened->finished_ = true;  // the client already dropped or refused us
    return shaken;
  }
  *set = std::move(opened);
  return kDeviceOk;
}

DeviceResult ServerDeviceSet::Handshake(const std::string& name, const Deadline& deadline) {
  const DeviceResult created =
      buffers_.Create(std::size_t{config_.bufferCount} * config_.maxTransferSize);
  if (created != kDeviceOk) return created;
  OpenMessage open{};
  open.header = MakeHeader(MessageType::kOpen);
  open.deviceCount = 1;
  open.blockSize = config_.blockSize;
  open.maxTransferSize = config_.maxTransferSize;
  open.bufferCount = config_.bufferCount;
  // Because open{} zeroed every byte, the name stays NUL-terminated: a valid name is at most
  // kMaxDeviceSetNameBytes (192) bytes, and the field holds 200.
  std::memcpy(open.setName, name.data(), name.size());
  if (!channel_.Send(&open, sizeof(open), buffers_.fd())) return kDeviceAbort;
  AcceptMessage accept;
  std::size_t size = 0;
  // No waker is passed, so only the deadline or the peer ends this wait. A timeout maps to
  // kDeviceTimeout, a closed peer to kDeviceAbort, and anything else to kDeviceProtocol.
  switch (channel_.Receive(&accept, sizeof(accept), &size, nullptr, deadline, nullptr)) {
    case ReceiveStatus::kRecord: break;
    case ReceiveStatus::kTimeout: return kDeviceTimeout;
    case ReceiveStatus::kClosed: return kDeviceAbort;
    default: return kDeviceProtocol;
  }
  MessageType type;
  if (!ReadHeader(&accept, size, &type) || type != MessageType::kAccept ||
      size != sizeof(accept))
    return kDeviceProtocol;
  // Any nonzero result from the client is reported as kDeviceInvalid, whatever code the client
  // sent.
  return accept.result == kDeviceOk ? kDeviceOk : kDeviceInvalid;
}

ServerDeviceSet::~ServerDeviceSet() { Abort(); }

std::uint8_t* ServerDeviceSet::Buffer(std::uint32_t index) const {
  // Buffer i starts at i * maxTransferSize; with 1 MiB transfers, buffer 2 starts at byte 2097152.
  return buffers_.data() + std::size_t{index} * config_.maxTransferSize;
}

DeviceResult ServerDeviceSet::Submit(std::uint32_t code, std::uint32_t buffer,
                                     std::uint32_t size, std::uint32_t* commandId) {
  if (finished_) return finalResult_;
  // These argument checks return kDeviceInvalid without finishing the set, so the caller may
  // retry. The outstanding limit stops more than bufferCount commands from being in flight.
  if (buffer >= config_.bufferCount || size > config_.maxTransferSize ||
      outstanding_.size() >= config_.bufferCount)
    return kDeviceInvalid;
  // Ids count up from 1. The position is always 0.
  const CommandMessage command{MakeHeader(MessageType::kCommand), nextCommandId_++, code,
                               buffer, size, 0};
  // A failed send means the peer is gone, so no abort is sent over the dead socket.
  if (!channel_.Send(&command, sizeof(command))) return Fail(kDeviceAbort, false);
  outstanding_.push_back(command);
  if (commandId) *commandId = command.commandId;
  return kDeviceOk;
}

DeviceResult ServerDeviceSet::WaitCompletion(DeviceCompletion* completion) {
  if (finished_) return finalResult_;
  if (outstanding_.empty()) return kDeviceInvalid;
  CompletionMessage message;
  std::size_t size = 0;
  // Deadline(-1) with no waker waits without limit, until a record arrives or the client closes.
  switch (channel_.Receive(&message, sizeof(message), &size, nullptr,
                           Deadline(-1), nullptr)) {
    case ReceiveStatus::kRecord: break;
    case ReceiveStatus::kClosed: return Fail(kDeviceAbort, false);
    default: return Fail(kDeviceProtocol, true);
  }
  MessageType type;
  if (!ReadHeader(&message, size, &type)) return Fail(kDeviceProtocol, true);
  // An abort from the client ends the set without any reply.
  if (type == MessageType::kAbort) return Fail(kDeviceAbort, false);
  if (type != MessageType::kCompletion || size != sizeof(message))
    return Fail(kDeviceProtocol, true);
  const auto command =
      std::find_if(outstanding_.begin(), outstanding_.end(), [&](const CommandMessage& c) {
        return c.commandId == message.commandId;
      });
  // The reply may answer any outstanding command, not only the oldest. An unknown id, or more
  // bytes than the command asked for, finishes the set and sends an abort.
  if (command == outstanding_.end() || message.bytesTransferred > command->size)
    return Fail(kDeviceProtocol, true);
  outstanding_.erase(command);
  completion->commandId = message.commandId;
  completion->completionCode = message.completionCode;
  completion->bytesTransferred = message.bytesTransferred;
  completion->position = message.position;
  return kDeviceOk;
}

DeviceResult ServerDeviceSet::Execute(std::uint32_t code, std::uint32_t buffer,
                                      std::uint32_t size, DeviceCompletion* completion) {
  // A finished set falls through, so Submit returns finalResult_.
  if (!finished_ && !outstanding_.empty()) return kDeviceInvalid;
  const DeviceResult submitted = Submit(code, buffer, size, nullptr);
  if (submitted != kDeviceOk) return submitted;
  return WaitCompletion(completion);
}

DeviceResult ServerDeviceSet::Write(const void* data, std::uint32_t size,
                                    DeviceCompletion* completion) {
  if (finished_) return finalResult_;
  if (size > config_.maxTransferSize) return kDeviceInvalid;
  if (size > 0) std::memcpy(Buffer(0), data, size);  // an empty write may come without a buffer
  return Execute(kCommandWrite, 0, size, completion);
}

DeviceResult ServerDeviceSet::Read(void* data, std::uint32_t size,
                                   DeviceCompletion* completion) {
  const DeviceResult result = Execute(kCommandRead, 0, size, completion);
  // On failure `data` is left untouched. Only bytesTransferred bytes are copied, which may be
  // fewer than `size`.
  if (result == kDeviceOk && completion->bytesTransferred > 0) {
    std::memcpy(data, Buffer(0), completion->bytesTransferred);
  }
  return result;
}

DeviceResult ServerDeviceSet::Fail(DeviceResult result, bool tellClient) {
  // The abort header goes out before the channel closes. A failed send is ignored.
  if (tellClient) End(MessageType::kAbort);
  channel_.Close();
  finished_ = true;
  finalResult_ = result;
  return result;
}

void ServerDeviceSet::End(MessageType type) {
  const MessageHeader header = MakeHeader(type);
  channel_.Send(&header, sizeof(header));
}

void ServerDeviceSet::Close() {
  if (finished_) return;
  // After CloseMessage the set finishes with kDeviceClose, which every later command call returns.
  End(MessageType::kClose);
  Fail(kDeviceClose, false);
}

void ServerDeviceSet::Abort() {
  if (finished_) return;
  Fail(kDeviceAbort, true);
}

}  // namespace vdevice
