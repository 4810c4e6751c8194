#include "platform/PipeListener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Paths.h"
#include "platform/RuntimeFolder.h"

namespace platform {
namespace {

constexpr mode_t kSocketMode = 0666;  // who is served is decided by the access rule
constexpr int kLockAttempts = 5;

std::string LockPath(const std::string& socketPath) { return socketPath + ".lock"; }

// Takes the pipe's ownership lock. Returns the lock's descriptor, -1 when another
// process owns the pipe (`exists` set) or the lock file cannot be used.
int TakeOwnership(const std::string& lockPath, bool* exists) {
  *exists = false;
  // A lock file can be removed by its previous owner between open and flock; the lock
  // counts only when it is still on the file that the path names.
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      *exists = errno == EWOULDBLOCK;
      ::close(fd);
      return -1;
    }
    struct stat held, named;
    if (::fstat(fd, &held) == 0 && ::lstat(lockPath.c_str(), &named) == 0 &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev)
      return fd;
    ::close(fd);
  }
  return -1;
}

// True when a process takes connections on the socket file at `address`.
bool SomeoneAnswers(const PipeAddress& address) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return true;  // cannot tell: leave the file alone
  struct sockaddr_un socketAddress;
  const socklen_t length = FillSocketAddress(address, &socketAddress);
  const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&socketAddress), length) == 0 ||
                       errno == EAGAIN || errno == EINPROGRESS;
  ::close(fd);
  return answers;
}

// Removes a socket file left by a process that died (a kill -9 leaves its socket): only a
// socket, and only when no one answers on it. Anything else in its place is left alone.
bool RemoveStaleSocket(const PipeAddress& address, bool* exists) {
  struct stat st;
  if (::lstat(address.path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISSOCK(st.st_mode)) return false;
  if (SomeoneAnswers(address)) {
    *exists = true;
    return false;
  }
  return ::unlink(address.path.c_str()) == 0 || errno == ENOENT;
}

// A listening socket at `address`; -1 (with `exists` set when the name is taken) on failure.
int BindSocket(const PipeAddress& address, bool* exists) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  struct sockaddr_un socketAddress;
  const socklen_t length = FillSocketAddress(address, &socketAddress);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&socketAddress), length) != 0) {
    *exists = errno == EADDRINUSE;
    ::close(fd);
    return -1;
  }
  if ((!address.abstract && ::chmod(address.path.c_str(), kSocketMode) != 0) || ::listen(fd, SOMAXCONN) != 0) {
    if (!address.abstract) ::unlink(address.path.c_str());
    ::close(fd);
    return -1;
  }
  return fd;
}

// The folders between the runtime folder and the socket file, as "a/b".
std::string FoldersOf(const std::string& socketPath) {
  const std::string runtime = RuntimeDir();
  const size_t last = socketPath.rfind('/');
  return last > runtime.size() ? socketPath.substr(runtime.size() + 1, last - runtime.size() - 1) : "";
}

}  // namespace

PipeListener::OpenResult PipeListener::Open(const std::string& name, const PipeAccess& access,
                                            std::unique_ptr<PipeListener>* listener, std::string* error,
                                            Waking waking) {
  PipeAddress address;
  if (!PipeSocketAddress(name, &address, error)) return OpenResult::kFailed;
  int lockFd = -1;
  bool exists = false;
  if (!address.abstract) {
    if (!PrepareRuntimeFolders(FoldersOf(address.path), error)) return OpenResult::kFailed;
    lockFd = TakeOwnership(LockPath(address.path), &exists);
    if (lockFd < 0) return exists ? OpenResult::kExists : OpenResult::kFailed;
  }
  const bool free = address.abstract || RemoveStaleSocket(address, &exists);
  const int socketFd = free ? BindSocket(address, &exists) : -1;
  const int wakeFd = socketFd >= 0 && waking == Waking::kByWake ? ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
  if (socketFd < 0 || (waking == Waking::kByWake && wakeFd < 0)) {
    if (socketFd >= 0) {
      ::close(socketFd);
      if (!address.abstract) ::unlink(address.path.c_str());
    }
    if (lockFd >= 0) {
      ::unlink(LockPath(address.path).c_str());
      ::close(lockFd);
    }
    return exists ? OpenResult::kExists : OpenResult::kFailed;
  }
  listener->reset(new PipeListener(address, lockFd, socketFd, wakeFd, access));
  return OpenResult::kOpened;
}

PipeListener::PipeListener(PipeAddress address, int lockFd, int socketFd, int wakeFd, PipeAccess access)
    : address_(std::move(address)), lockFd_(lockFd), socketFd_(socketFd), wakeFd_(wakeFd),
      access_(std::move(access)) {}

PipeListener::~PipeListener() {
  if (!address_.abstract) ::unlink(address_.path.c_str());
  ::close(socketFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
  if (lockFd_ < 0) return;
  // The lock file goes while it is still held, so no one takes a lock on a dead file
  // that still has its name (TakeOwnership checks the name against the file).
  ::unlink(LockPath(address_.path).c_str());
  ::close(lockFd_);
}

void PipeListener::Wake() {
  woken_ = true;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

std::optional<PipeConnection> PipeListener::Accept(ReadyRecord readyRecord) { return AcceptUntil(std::nullopt, readyRecord); }

std::optional<PipeConnection> PipeListener::Accept(std::chrono::milliseconds timeout, ReadyRecord readyRecord) {
  return AcceptUntil(std::chrono::steady_clock::now() + timeout, readyRecord);
}

void PipeListener::Keep(PipeConnection connection) {
  if (kept_.size() >= kMaxKept) kept_.erase(kept_.begin());
  kept_.push_back(std::move(connection));
}

std::optional<PipeConnection> PipeListener::AcceptUntil(
    const std::optional<std::chrono::steady_clock::time_point>& deadline, ReadyRecord readyRecord) {
  // The next caller has mostly connected by the time the server is done with the last one:
  // it is taken without a wait first (with kept connections, the poll below says who wrote).
  if (!woken_ && kept_.empty())
    if (std::optional<PipeConnection> connection = TakeQueued(readyRecord)) return connection;
  std::vector<struct pollfd> entries;
  while (true) {
    int wait = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    // the listening socket, the wake-up, then the kept connections
    entries.assign({{socketFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}});
    for (const PipeConnection& kept : kept_) entries.push_back({kept.Descriptor(), POLLIN, 0});
    const int ready = ::poll(entries.data(), entries.size(), wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (ready == 0 || entries[1].revents != 0) return std::nullopt;
    // New callers and kept connections take turns when both wait, so that neither starves;
    // among the kept, the one served longest ago goes first.
    const bool callerQueued = entries[0].revents != 0;
    if (callerQueued && keptServedLast_)
      if (std::optional<PipeConnection> connection = TakeQueued(readyRecord)) return connection;
    for (size_t i = 2; i < entries.size(); ++i) {
      if (entries[i].revents == 0) continue;
      PipeConnection connection = std::move(kept_[i - 2]);
      kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i - 2));
      keptServedLast_ = true;
      return connection;
    }
    if (callerQueued)
      if (std::optional<PipeConnection> connection = TakeQueued(readyRecord)) return connection;
  }
}

std::optional<PipeConnection> PipeListener::TakeQueued(ReadyRecord readyRecord) {
  PipeConnection connection(::accept4(socketFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!connection.IsOpen()) return std::nullopt;  // none queued, or the caller left the queue already
  if (!connection.PeerAdmittedBy(access_)) return std::nullopt;
  if (readyRecord == ReadyRecord::kSend && !connection.SendReady()) return std::nullopt;  // caller gone
  keptServedLast_ = false;
  return connection;
}

}  // namespace platform
