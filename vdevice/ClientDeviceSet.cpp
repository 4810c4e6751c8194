/*
 * Runs the client side of a device set as a state machine. CreateEx binds a listening socket under
 * the set's address. GetConfiguration accepts the first admitted peer whose open message names the
 * set with a usable configuration, and maps the buffer area that peer passes. OpenDevice hands out
 * the single device, after which NextCommand and SendCompletion exchange command and completion
 * records over one channel. Calls made out of order return kDeviceNotOpen. Finish closes the
 * channel and listener and stores a result that every later call returns. The shared waker lets
 * SignalAbort from another thread end any wait.
 */
#include "vdevice/ClientDeviceSet.h"

#include <sys/socket.h>

#include <cstring>

namespace vdevice {
namespace {

// Zero is rejected explicitly. Otherwise, clearing the lowest set bit leaves zero only for a
// single-bit value: 4096 & 4095 == 0, but 3072 & 3071 != 0.
bool IsPowerOfTwo(std::uint32_t value) { return value && !(value & (value - 1)); }

// Each buffer slot is maxTransferSize bytes and must hold whole blocks. blockSize 4096 with
// maxTransferSize 65536 passes (16 blocks), while 65536 + 512 fails the modulo check.
bool IsUsableConfiguration(const OpenMessage& open) {
  return open.deviceCount == 1 && IsPowerOfTwo(open.blockSize) &&
         open.blockSize >= kMinBlockSize && open.blockSize <= kMaxBlockSize &&
         open.maxTransferSize >= open.blockSize &&
         open.maxTransferSize % open.blockSize == 0 &&
         open.maxTransferSize <= kMaxTransferLimit && open.bufferCount >= 1 &&
         open.bufferCount <= kMaxBufferCount;
}

bool NamesTheSet(const OpenMessage& open, const std::string& name) {
  // The name must end inside the fixed field. A field with no zero byte yields false rather than
  // being read past its end.
  const char* end =
      static_cast<const char*>(std::memchr(open.setName, '\0', sizeof(open.setName)));
  return end && std::string(open.setName, end) == name;
}

// Callers pass only a status other than kRecord. A wake from SignalAbort and a closed peer both
// read as an abort.
DeviceResult FromWait(ReceiveStatus status) {
  switch (status) {
    case ReceiveStatus::kTimeout: return kDeviceTimeout;
    case ReceiveStatus::kWoken:
    case ReceiveStatus::kClosed: return kDeviceAbort;
    case ReceiveStatus::kError: return kDeviceProtocol;
    case ReceiveStatus::kRecord: break;
  }
  return kDeviceOk;
}

}  // namespace

ClientDeviceSet::ClientDeviceSet() = default;

// Close does nothing on a set that was never created, so destroying a kNew object sends nothing.
ClientDeviceSet::~ClientDeviceSet() { Close(); }

DeviceResult ClientDeviceSet::CreateEx(const std::string& instance, const std::string& name,
                                       const DeviceConfig& config) {
  // A second CreateEx, or one after the set finished, is refused.
  if (state_ != State::kNew) return kDeviceNotOpen;
  if (!IsValidInstanceName(instance) || !IsValidDeviceSetName(name) ||
      config.deviceCount != 1)
    return kDeviceInvalid;
  // Binding is what claims the name. On kDeviceExists the object stays in kNew, so CreateEx may be
  // retried with another name.
  const DeviceResult listened = ListenAt(DeviceSetAddress(instance, name), &listener_);
  if (listened != kDeviceOk) return listened;
  name_ = name;
  config_ = config;
  state_ = State::kCreated;
  return kDeviceOk;
}

DeviceResult ClientDeviceSet::GetConfiguration(int timeoutMs, DeviceConfig* config) {
  if (state_ == State::kFinished) return finalResult_;
  if (state_ != State::kCreated) return kDeviceNotOpen;
  // A timeout leaves the state at kCreated and the listener bound, so GetConfiguration can simply
  // be called again.
  const DeviceResult accepted = AcceptServer(Deadline(timeoutMs));
  if (accepted != kDeviceOk) return accepted;
  state_ = State::kConfigured;
  *config = config_;
  return kDeviceOk;
}

// Takes the first admitted peer whose opening names this set with a usable
// configuration; a stray or refused connection does not end the wait.
DeviceResult ClientDeviceSet::AcceptServer(const Deadline& deadline) {
  for (;;) {
    const ReceiveStatus waited = WaitReadable(listener_.get(), deadline, &waker_);
    if (waited != ReceiveStatus::kRecord) return FromWait(waited);
    UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    // A failed accept or a peer that fails the credential check is dropped: its UniqueFd closes
    // it, and the wait resumes.
    if (!peer.valid() || !IsPeerAdmitted(peer.get())) continue;
    DeviceChannel channel(std::move(peer));
    const DeviceResult taken = TakeOpenMessage(channel, deadline);
    if (taken == kDeviceOk) {
      // The listener stays bound until the set finishes, so that its name stays taken;
      // nobody else is accepted on it.
      channel_ = std::move(channel);
      return kDeviceOk;
    }
    // A peer that closes or sends a refused opening is dropped, and the loop waits again under the
    // same deadline. Only a timeout or a raised waker ends the search without a server.
    if (taken == kDeviceTimeout || waker_.Raised()) return taken;
  }
}

DeviceResult ClientDeviceSet::TakeOpenMessage(DeviceChannel& channel,
                                              const Deadline& deadline) {
  OpenMessage open;
  std::size_t size = 0;
  UniqueFd area;
  const ReceiveStatus received =
      channel.Receive(&open, sizeof(open), &size, &area, deadline, &waker_);
  if (received != ReceiveStatus::kRecord) return FromWait(received);
  MessageType type;
  DeviceResult verdict = kDeviceOk;
  // The opening must be exactly one kOpen record carrying a descriptor for the buffer area;
  // anything else counts as a protocol error.
  if (!ReadHeader(&open, size, &type) || type != MessageType::kOpen ||
      size != sizeof(open) || !area.valid())
    verdict = kDeviceProtocol;
  else if (!NamesTheSet(open, name_) || !IsUsableConfiguration(open))
    verdict = kDeviceInvalid;
  else
    verdict = buffers_.Map(std::move(area),
                           std::size_t{open.bufferCount} * open.maxTransferSize);
  // The reply carries the verdict in every case, so a refused peer is told why before its channel
  // is dropped.
  const AcceptMessage reply{MakeHeader(MessageType::kAccept), verdict, 0};
  // A failed send overrides only success; a refusal keeps its own reason.
  if (!channel.Send(&reply, sizeof(reply)) && verdict == kDeviceOk) verdict = kDeviceAbort;
  if (verdict != kDeviceOk) return verdict;
  // The server's sizes are stored only after it has been told it was accepted.
  config_.blockSize = open.blockSize;
  config_.maxTransferSize = open.maxTransferSize;
  config_.bufferCount = open.bufferCount;
  return kDeviceOk;
}

DeviceResult ClientDeviceSet::OpenDevice(const std::string& name, ClientDevice** device) {
  if (state_ == State::kFinished) return finalResult_;
  if (state_ != State::kConfigured) return kDeviceNotOpen;
  // A wrong name is refused without a state change, so the caller may retry with the set's name.
  if (name != name_) return kDeviceInvalid;
  state_ = State::kDeviceOpen;
  *device = &device_;
  return kDeviceOk;
}

DeviceResult ClientDevice::GetCommand(int timeoutMs, DeviceCommand* command) {
  return set_.NextCommand(timeoutMs, command);
}

DeviceResult ClientDevice::CompleteCommand(const DeviceCommand& command,
                                           std::uint32_t completionCode,
                                           std::uint32_t bytesTransferred,
                                           std::uint64_t position) {
  return set_.SendCompletion(command, completionCode, bytesTransferred, position);
}

DeviceResult ClientDeviceSet::NextCommand(int timeoutMs, DeviceCommand* command) {
  if (state_ == State::kFinished) return finalResult_;
  if (state_ != State::kDeviceOpen) return kDeviceNotOpen;
  CommandMessage message;
  std::size_t size = 0;
  const ReceiveStatus received =
      channel_.Receive(&message, sizeof(message), &size, nullptr, Deadline(timeoutMs),
                       &waker_);
  // A timeout leaves the set in kDeviceOpen, so the caller may simply wait again.
  if (received == ReceiveStatus::kTimeout) return kDeviceTimeout;  // the set stays usable
  if (received != ReceiveStatus::kRecord)
    return Finish(FromWait(received), received != ReceiveStatus::kClosed);
  MessageType type;
  if (!ReadHeader(&message, size, &type)) return Finish(kDeviceProtocol, true);
  switch (type) {
    // Close and abort come from the server itself, so nothing is sent back.
    case MessageType::kClose: return Finish(kDeviceClose, false);
    case MessageType::kAbort: return Finish(kDeviceAbort, false);
    case MessageType::kCommand: break;
    default: return Finish(kDeviceProtocol, true);
  }
  // Keeps the command's slot inside the mapped area: with bufferCount 4, index 4 is rejected, and
  // a size above one slot is too.
  if (size != sizeof(message) || message.buffer >= config_.bufferCount ||
      message.size > config_.maxTransferSize)
    return Finish(kDeviceProtocol, true);
  command->commandId = message.commandId;
  command->code = message.code;
  // Slot n starts at n * maxTransferSize, e.g. buffer 2 with 65536-byte slots starts 131072 bytes
  // in.
  command->buffer =
      buffers_.data() + std::size_t{message.buffer} * config_.maxTransferSize;
  command->size = message.size;
  command->position = message.position;
  return kDeviceOk;
}

DeviceResult ClientDeviceSet::SendCompletion(const DeviceCommand& command,
                                             std::uint32_t completionCode,
                                             std::uint32_t bytesTransferred,
                                             std::uint64_t position) {
  if (state_ == State::kFinished) return finalResult_;
  if (state_ != State::kDeviceOpen) return kDeviceNotOpen;
  // Sending never waits on the waker, so an abort raised meanwhile is checked here.
  if (waker_.Raised()) return Finish(kDeviceAbort, true);
  // A caller error returns kDeviceInvalid without finishing, so the set stays usable.
  if (bytesTransferred > command.size) return kDeviceInvalid;
  const CompletionMessage message{MakeHeader(MessageType::kCompletion), command.commandId,
                                  completionCode, bytesTransferred, 0, position};
  // A failed send means the peer cannot be reached, so no abort message is attempted.
  if (!channel_.Send(&message, sizeof(message))) return Finish(kDeviceAbort, false);
  return kDeviceOk;
}

// Ends the set on `result`, telling the server unless the end came from it.
DeviceResult ClientDeviceSet::Finish(DeviceResult result, bool tellServer) {
  // Only the first end counts; later calls return its result, which makes Close after any end
  // harmless.
  if (state_ == State::kFinished) return finalResult_;
  if (channel_.valid() && tellServer) {
    const MessageHeader abort = MakeHeader(MessageType::kAbort);
    channel_.Send(&abort, sizeof(abort));
  }
  channel_.Close();
  listener_.Reset();  // frees the name
  state_ = State::kFinished;
  finalResult_ = result;
  return result;
}

void ClientDeviceSet::Close() {
  if (state_ == State::kNew) return;
  Finish(kDeviceAbort, true);
}

}  // namespace vdevice
