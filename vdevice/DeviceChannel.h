#pragma once
// Transport of the device protocol (DeviceProtocol.h): naming of a set's socket, the
// listening and connecting ends, one connected end that sends and receives whole
// records, and the shared buffer area. The protocol's own transport, so it lives here
// rather than in platform/.
//
// A DeviceChannel belongs to one thread at a time; Wake() of a DeviceWaker may be
// called from any thread.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vdevice/DeviceProtocol.h"

namespace vdevice {

// True when `name` can name a device set: 1 to kMaxDeviceSetName characters (UTF-8),
// no "/", no control characters, not "." or "..".
bool IsValidDeviceSetName(const std::string& name);

// True when `instance` can name an instance: empty (the default instance), or 1 to
// kMaxInstanceName letters, digits, "_", "$" or "#".
bool IsValidInstanceName(const std::string& instance);

// The abstract socket name of one set (DeviceProtocol.h), short enough for a socket
// address whatever the runtime folder and the names. REQUIRES: both names valid. The
// instance is upper-cased; empty means kDefaultInstance.
std::string DeviceSetAddress(const std::string& instance, const std::string& name);

// A file descriptor closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release();
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A flag another thread can raise to end a wait at once (an eventfd).
class DeviceWaker {
 public:
  DeviceWaker();
  bool valid() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  void Wake();         // any thread; stays raised
  bool Raised() const;

 private:
  UniqueFd fd_;
};

// Milliseconds left until a deadline; -1 waits for ever.
class Deadline {
 public:
  explicit Deadline(int timeoutMs);  // negative: no deadline
  int RemainingMs() const;           // -1 without deadline, else >= 0
  bool Passed() const { return RemainingMs() == 0; }

 private:
  bool infinite_;
  std::int64_t endMs_ = 0;
};

enum class ReceiveStatus {
  kRecord,   // a record arrived
  kTimeout,  // the deadline passed
  kWoken,    // the waker was raised
  kClosed,   // the peer closed or vanished
  kError,    // the socket failed, or the record was too long or malformed
};

// One connected end of a device-set socket.
class DeviceChannel {
 public:
  DeviceChannel() = default;
  explicit DeviceChannel(UniqueFd fd) : fd_(std::move(fd)) {}
  bool valid() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }

  // Sends one record, with `passFd` attached when >= 0. False when the peer is gone.
  bool Send(const void* record, std::size_t size, int passFd = -1);

  // Receives one record of at most `capacity` bytes into `record`; `*size` gets its
  // length. A descriptor attached to it goes to `*passedFd` (or is closed when
  // `passedFd` is null). Waits until `deadline`; a raised `waker` (may be null) ends the
  // wait first.
  ReceiveStatus Receive(void* record, std::size_t capacity, std::size_t* size,
                        UniqueFd* passedFd, const Deadline& deadline,
                        const DeviceWaker* waker);

  void Close() { fd_.Reset(); }

 private:
  UniqueFd fd_;
};

// Waits until `fd` is readable, the deadline passes or the waker is raised.
ReceiveStatus WaitReadable(int fd, const Deadline& deadline, const DeviceWaker* waker);

// A listening socket at abstract name `address`. kDeviceExists when a live socket has
// that name.
DeviceResult ListenAt(const std::string& address, UniqueFd* listener);

// Connects to abstract name `address`. kDeviceTimeout while nothing listens there;
// kDeviceProtocol when the listener's account is not admitted (IsPeerAdmitted).
DeviceResult ConnectTo(const std::string& address, UniqueFd* connected);

// True when the peer of a connected socket may use this process's device sets: root, this
// process's account, or an account that shares a group with it (DeviceProtocol.h).
bool IsPeerAdmitted(int fd);

// The shared buffer area: a memfd mapped read-write.
class SharedBufferArea {
 public:
  SharedBufferArea() = default;
  SharedBufferArea(SharedBufferArea&&) noexcept;
  SharedBufferArea& operator=(SharedBufferArea&&) noexcept;
  SharedBufferArea(const SharedBufferArea&) = delete;
  SharedBufferArea& operator=(const SharedBufferArea&) = delete;
  ~SharedBufferArea();

  // Server side: a new sealed area of `size` bytes.
  DeviceResult Create(std::size_t size);
  // Client side: maps an area received from the server. Refused unless the memfd is
  // sealed against shrinking and holds at least `size` bytes.
  DeviceResult Map(UniqueFd fd, std::size_t size);

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  int fd() const { return fd_.get(); }

 private:
  void Unmap();
  UniqueFd fd_;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// A record header of the given type, ready to send.
MessageHeader MakeHeader(MessageType type);
// True when a received record of `size` bytes starts with a valid header.
bool ReadHeader(const void* record, std::size_t size, MessageType* type);

}  // namespace vdevice
