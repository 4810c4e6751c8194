#pragma once
// The listening end of a pipe, owned by one server. Exactly one listener per pipe name
// exists on the machine. For a socket file (PipePath.h) ownership is an exclusive lock on
// "<socket>.lock", which the kernel releases when the owner dies, so a socket file left
// behind by a dead process (only a socket, and only when no one answers on it) is
// replaced, while a living owner makes every other Open fail with kExists. An abstract
// socket is owned by binding its name and vanishes with its owner.
//
// A served connection may be kept (Keep): its caller's next record on it is then taken by
// Accept like a new caller, so that a caller that sends again needs no new connection.
//
// Accept and Keep are called on the thread that serves the pipe, Wake from any thread,
// everything else from the owner.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/PipeAccess.h"
#include "platform/PipeConnection.h"
#include "platform/PipePath.h"

namespace platform {

class PipeListener {
 public:
  enum class OpenResult { kOpened, kExists, kFailed };
  // Whether another thread may end an Accept with Wake; a listener that only its owner's
  // thread waits on does without.
  enum class Waking { kByWake, kOwnerOnly };

  // Creates the socket of pipe `name`, open to every local user at the file level;
  // `access` decides who is served. The runtime folder and the folders of a socket file
  // are prepared as RuntimeFolder.h says: a folder that another account owns or may
  // write to fails the Open, with the reason in `error` (may be null).
  static OpenResult Open(const std::string& name, const PipeAccess& access,
                         std::unique_ptr<PipeListener>* listener, std::string* error = nullptr,
                         Waking waking = Waking::kByWake);

  PipeListener(const PipeListener&) = delete;
  PipeListener& operator=(const PipeListener&) = delete;
  // Removes the socket and lock files; queued callers see the connection close.
  ~PipeListener();

  using ReadyRecord = PipeConnection::ReadyRecord;

  // Blocks until an admitted caller is connected and has been sent the ready record (or,
  // with kLeaveToServer, is left for the server to send it), or a kept connection's caller
  // wrote again or closed. Refused callers are closed unread. Returns nothing once Wake
  // has been called.
  std::optional<PipeConnection> Accept(ReadyRecord ready = ReadyRecord::kSend);
  // The same, waiting at most `timeout`: nothing also when no admitted caller came by then.
  // For an owner that serves its pipe on its own thread while it waits for an answer.
  std::optional<PipeConnection> Accept(std::chrono::milliseconds timeout, ReadyRecord ready = ReadyRecord::kSend);

  // Keeps `connection`, whose caller was served, open: Accept returns it once the caller
  // wrote again or closed (then serving it finds it closed). At most kMaxKept are kept;
  // the one unused longest is closed first. REQUIRES: the ready record was sent on it;
  // called on the thread that accepts.
  static constexpr size_t kMaxKept = 16;
  void Keep(PipeConnection connection);

  // Makes the current and every later Accept return nothing. Thread-safe.
  // REQUIRES: opened with Waking::kByWake.
  void Wake();

 private:
  // One attempt to take a queued caller without waiting (nothing when none is queued, or
  // it was refused or gone).
  std::optional<PipeConnection> TakeQueued(ReadyRecord ready);
  PipeListener(PipeAddress address, int lockFd, int socketFd, int wakeFd, PipeAccess access);
  // Accept with a deadline; none waits for ever.
  std::optional<PipeConnection> AcceptUntil(const std::optional<std::chrono::steady_clock::time_point>& deadline,
                                            ReadyRecord ready);

  PipeAddress address_;
  int lockFd_;  // -1 for an abstract socket
  int socketFd_;
  int wakeFd_;  // -1 for Waking::kOwnerOnly
  std::atomic<bool> woken_{false};  // Wake was called
  PipeAccess access_;
  std::vector<PipeConnection> kept_;  // served connections, the one unused longest first
  bool keptServedLast_ = false;      // the last connection Accept returned was a kept one
};

}  // namespace platform
