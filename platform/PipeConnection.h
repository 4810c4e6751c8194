#pragma once
// One connection to a pipe: a Unix domain socket of type SOCK_SEQPACKET, so that every
// write arrives as one record. Move-only; used by one thread at a time.
//
// One instance per server: a server serves one caller at a time. A caller is
// connected at once (or queued by the kernel) and then waits for the server's one-byte
// ready record (kReadyByte), which comes once per connection: a connection the server
// keeps (PipeListener::Keep) carries the caller's next records without one. A caller may
// write its first record at once, before the ready record comes, so that an exchange
// costs one round trip: a server acts on what it read of a caller only once it has sent
// that caller the ready record, and a caller that gave up has closed its connection, so
// the ready record cannot reach it and nothing it wrote is ever acted on. A server that
// refuses a caller closes the connection without the ready record.
#include <chrono>
#include <optional>
#include <string>

#include "platform/PipeAccess.h"

namespace platform {

class PipeConnection {
 public:
  static constexpr char kReadyByte = 'R';

  // What PipeListener does with a caller it takes: sends the ready record, or leaves it to
  // the server (SendReady), which may then send it together with its answer.
  enum class ReadyRecord { kSend, kLeaveToServer };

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

  // The first half of Connect: connects, checks the server and writes `record`, but does
  // not wait for the ready record; kReady here means only that. The server's ready record
  // and answer are then taken with TakeAnswer, waiting with AwaitAnswer.
  static ConnectResult Start(const std::string& name, std::chrono::milliseconds timeout,
                             PipeConnection* connection, const PipeAccess* server, const void* record,
                             size_t size);

  // Without waiting, takes the ready record (if not yet taken) and the record the server
  // sent after it into `buffer` (cut to `capacity`). Returns its size; -1 while it has not
  // come; 0 once the server closed without one, or sent something other than the ready
  // record first (ReadyTaken tells whether the server took this caller).
  long TakeAnswer(void* buffer, size_t capacity);
  bool ReadyTaken() const { return readyTaken_; }
  // Waits until a record or the end of the connection is there; false at the deadline.
  bool AwaitAnswer(std::chrono::steady_clock::time_point deadline) const;

  // Writes one record of `size` bytes. False when it could not be written in `timeout`
  // or the peer is gone.
  bool Send(const void* data, size_t size, std::chrono::milliseconds timeout);

  // Reads one record into `buffer` (a longer record is cut to `capacity`). Returns the
  // number of bytes read, 0 when the peer closed, -1 on failure or after `timeout`.
  long Receive(void* buffer, size_t capacity, std::chrono::milliseconds timeout);
  // The same without waiting: -1 while no record is there.
  long TakeRecord(void* buffer, size_t capacity);

  // A server's ready record for a caller it took with ReadyRecord::kLeaveToServer, and with
  // `answer` the server's answer right behind it, in one call (the answer may wait up to
  // `timeout` for room). False when the caller is gone: it was given nothing to act on.
  // On a connection whose caller has the ready record already (a kept one), only `answer`.
  // REQUIRES: whatever the server read of the caller is acted on only after a true return.
  bool SendReady(const void* answer = nullptr, size_t size = 0,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

  // The kernel's record of who is at the other end (as of its connect, so it is read
  // once per connection and kept: it cannot change while the connection is open).
  bool ReadPeer(PipePeer* peer) const;
  // True when `access` admits the process at the other end. Its supplementary groups are
  // read only when the rule names a group and nothing else admits it.
  bool PeerAdmittedBy(const PipeAccess& access) const;
  // The process at the other end; 0 when the kernel does not say.
  pid_t PeerPid() const;

  bool IsOpen() const { return fd_ >= 0; }
  // True when nothing waits to be read, not even the end: an idle connection whose peer
  // still holds it. One look, no wait.
  bool Idle() const;
  // For a poll over several connections; the connection still owns it.
  int Descriptor() const { return fd_; }
  void Close();

 private:
  // Without waiting: 1 once the ready record is taken, 0 when the server closed or sent
  // something else first, -1 while nothing has come.
  int TakeReady();
  // Reads the peer's credentials once; its groups too with `withGroups`.
  bool LoadPeer(bool withGroups) const;

  int fd_ = -1;
  bool readyTaken_ = false;  // of a caller's connection
  bool readySent_ = false;   // of a server's connection
  mutable std::optional<PipePeer> peer_;  // of fd_, once read
  mutable bool peerGroups_ = false;       // peer_->groups read too
};

}  // namespace platform
