#pragma once
// The listening end of a pipe, owned by one server. Exactly one listener per pipe name
// exists on the machine: ownership is an exclusive lock on "<socket>.lock", which the
// kernel releases when the owner dies, so a socket file left behind by a dead process
// is replaced, while a living owner makes every other Open fail with kExists.
//
// Accept and Wake may be called from different threads; everything else from the owner.
#include <memory>
#include <optional>
#include <string>

#include "platform/PipeAccess.h"
#include "platform/PipeConnection.h"

namespace platform {

class PipeListener {
 public:
  enum class OpenResult { kOpened, kExists, kFailed };

  // Creates the socket file of pipe `name`, open to every local user at the file level;
  // `access` decides who is served. A missing runtime folder is made with mode 1777,
  // missing folders below it with 0755; a folder below it that another user owns or
  // may write to fails the Open.
  static OpenResult Open(const std::string& name, const PipeAccess& access,
                         std::unique_ptr<PipeListener>* listener);

  PipeListener(const PipeListener&) = delete;
  PipeListener& operator=(const PipeListener&) = delete;
  // Removes the socket and lock files; queued callers see the connection close.
  ~PipeListener();

  // Blocks until an admitted caller is connected and has been sent the ready record.
  // Refused callers are closed unread. Returns nothing once Wake has been called.
  std::optional<PipeConnection> Accept();

  // Makes the current and every later Accept return nothing. Thread-safe.
  void Wake();

 private:
  PipeListener(std::string path, int lockFd, int socketFd, int wakeFd, PipeAccess access);

  std::string path_;
  int lockFd_;
  int socketFd_;
  int wakeFd_;
  PipeAccess access_;
};

}  // namespace platform
