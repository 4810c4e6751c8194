#pragma once
// One connection to a pipe: a Unix domain socket of type SOCK_SEQPACKET, so that every
// write arrives as one record. Move-only; used by one thread at a time.
//
// One instance per server: a server serves one connection at a time. A caller is
// connected at once (or queued by the kernel) and then waits for the server's one-byte
// ready record (kReadyByte). It may write its first record at once, before the ready
// record comes, so that an exchange costs one round trip: a server reads nothing of a
// caller until it has sent that caller the ready record, and a caller that gave up has
// closed its connection, so the ready record cannot reach it and nothing it wrote is ever
// read. A server that refuses a caller closes the connection without the ready record.
#include <chrono>
#include <optional>
#include <string>

#include "platform/PipeAccess.h"

namespace platform {

class PipeConnection {
 public:
  static constexpr char kReadyByte = 'R';

  enum class ConnectResult {
    kReady,       // the server is ready for this caller's record
    kRefused,     // the server (or the socket's mode) turned this caller away
    kNoInstance,  // no server became ready within the time-out
    kBadName,     // the name cannot name a pipe (see PipeSocketAddress)
    kUntrustedServer,  // the pipe is served by a process the caller's rule does not admit
  };

  PipeConnection() = default;
  explicit PipeConnection(int fd) : fd_(fd) {}
  PipeConnection(PipeConnection&& other) noexcept;
  PipeConnection& operator=(PipeConnection&& other) noexcept;
  PipeConnection(const PipeConnection&) = delete;
  PipeConnection& operator=(const PipeConnection&) = delete;
  ~PipeConnection();

  // Waits up to `timeout` for an instance of pipe `name`: retries while the socket is
  // missing, has no listener or a full queue, then waits for the ready record.
  // On kReady `connection` holds the connection. With `server`, the process listening on
  // the pipe (its SO_PEERCRED) must be one `server` admits, before anything is read or
  // written; otherwise kUntrustedServer. With `record`, its `size` bytes are written as
  // soon as the connection is made (and the server admitted); a caller whose record cannot
  // be written gets kRefused.
  static ConnectResult Connect(const std::string& name, std::chrono::milliseconds timeout,
                               PipeConnection* connection, const PipeAccess* server = nullptr,
                               const void* record = nullptr, size_t size = 0);

  // Writes one record of `size` bytes. False when it could not be written in `timeout`
  // or the peer is gone.
  bool Send(const void* data, size_t size, std::chrono::milliseconds timeout);

  // Reads one record into `buffer` (a longer record is cut to `capacity`). Returns the
  // number of bytes read, 0 when the peer closed, -1 on failure or after `timeout`.
  long Receive(void* buffer, size_t capacity, std::chrono::milliseconds timeout);

  // The kernel's record of who is at the other end (as of its connect, so it is read
  // once per connection and kept: it cannot change while the connection is open).
  bool ReadPeer(PipePeer* peer) const;

  bool IsOpen() const { return fd_ >= 0; }
  void Close();

 private:
  int fd_ = -1;
  mutable std::optional<PipePeer> peer_;  // of fd_, once read
};

}  // namespace platform
