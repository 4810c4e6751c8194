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
#include "platform/PipePath.h"

namespace platform {
namespace {

constexpr unsigned kFolderMode = 0755;
// The runtime folder holds the pipes of processes running as different users (the
// agent's and each caller's reply pipe): anyone may add a pipe, no one may remove
// another's.
constexpr mode_t kRuntimeFolderMode = 01777;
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
    if (::fstat(fd, &held) == 0 && ::stat(lockPath.c_str(), &named) == 0 &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev)
      return fd;
    ::close(fd);
  }
  return -1;
}

// Removes a socket file left by a previous owner; refuses to remove anything else.
bool RemoveStaleSocket(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISSOCK(st.st_mode)) return false;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

int BindSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path.c_str(), kSocketMode) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool MakeRuntimeFolder(const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (!MakeDirs(folder, kFolderMode, nullptr)) return false;
  // EPERM: another user's process made it at the same moment, and opens it up itself.
  return ::chmod(folder.c_str(), kRuntimeFolderMode) == 0 || errno == EPERM;
}

// A folder below the runtime folder must be ours (or root's) and writable by no one
// else, or another user could swap the pipe's socket file for one of their own.
bool IsTrustedFolder(const std::string& folder) {
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return (st.st_uid == ::geteuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Creates the folders between the runtime folder and the socket file of `path`.
bool MakePipeFolders(const std::string& runtime, const std::string& path) {
  if (!MakeRuntimeFolder(runtime)) return false;
  for (size_t slash = path.find('/', runtime.size() + 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (!MakeDirs(folder, kFolderMode, nullptr) || !IsTrustedFolder(folder)) return false;
  }
  return true;
}

}  // namespace

PipeListener::OpenResult PipeListener::Open(const std::string& name, const PipeAccess& access,
                                            std::unique_ptr<PipeListener>* listener) {
  std::string path;
  if (!PipeSocketPath(name, &path)) return OpenResult::kFailed;
  if (!MakePipeFolders(RuntimeDir(), path)) return OpenResult::kFailed;
  bool exists = false;
  const int lockFd = TakeOwnership(LockPath(path), &exists);
  if (lockFd < 0) return exists ? OpenResult::kExists : OpenResult::kFailed;
  const int socketFd = RemoveStaleSocket(path) ? BindSocket(path) : -1;
  const int wakeFd = socketFd >= 0 ? ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
  if (wakeFd < 0) {
    if (socketFd >= 0) {
      ::close(socketFd);
      ::unlink(path.c_str());
    }
    ::unlink(LockPath(path).c_str());
    ::close(lockFd);
    return OpenResult::kFailed;
  }
  listener->reset(new PipeListener(path, lockFd, socketFd, wakeFd, access));
  return OpenResult::kOpened;
}

PipeListener::PipeListener(std::string path, int lockFd, int socketFd, int wakeFd,
                           PipeAccess access)
    : path_(std::move(path)), lockFd_(lockFd), socketFd_(socketFd), wakeFd_(wakeFd),
      access_(std::move(access)) {}

PipeListener::~PipeListener() {
  ::unlink(path_.c_str());
  ::close(socketFd_);
  ::close(wakeFd_);
  // The lock file goes while it is still held, so no one takes a lock on a dead file
  // that still has its name (TakeOwnership checks the name against the file).
  ::unlink(LockPath(path_).c_str());
  ::close(lockFd_);
}

void PipeListener::Wake() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

std::optional<PipeConnection> PipeListener::Accept() {
  while (true) {
    struct pollfd entries[2] = {{socketFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (entries[1].revents != 0) return std::nullopt;
    PipeConnection connection(::accept4(socketFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!connection.IsOpen()) continue;  // the caller left the queue already
    PipePeer peer;
    if (!connection.ReadPeer(&peer) || !access_.Admits(peer)) continue;
    const char ready = PipeConnection::kReadyByte;
    if (!connection.Send(&ready, 1, std::chrono::milliseconds(0))) continue;  // caller gone
    return connection;
  }
}

}  // namespace platform
