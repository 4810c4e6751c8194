#include "platform/PipeConnection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/PipePath.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Pause between connection attempts while no instance is there.
constexpr std::chrono::milliseconds kRetryPause{2};

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until `fd` is ready for `events`; false after the deadline or on error.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  while (true) {
    struct pollfd entry = {fd, events, 0};
    const int ready = ::poll(&entry, 1, MillisecondsLeft(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

// The errors that mean "no instance yet": worth another attempt until the deadline.
bool IsTransient(int error) {
  return error == ENOENT || error == ECONNREFUSED || error == EAGAIN;
}

// The end of a connection can be reported before the peer's last records: a receive that
// finds the queue empty and then the peer closed says "closed" even when the peer wrote a
// record and closed in between, and a peer that closed with records of ours unread is
// reported as reset before the records it sent us. Everything the peer wrote before it
// closed is queued by then, so one more look finds it. Returns its size, or 0: closed.
long TakeLeftRecord(int fd, void* buffer, size_t capacity) {
  const ssize_t got = ::recv(fd, buffer, capacity, MSG_DONTWAIT);
  return got > 0 ? static_cast<long>(got) : 0;
}

// The credentials the kernel recorded for the peer of `fd` when it connected.
bool ReadPeerCredentials(int fd, PipePeer* peer) {
  struct ucred credentials = {};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  peer->pid = credentials.pid;
  peer->uid = credentials.uid;
  peer->gid = credentials.gid;
  peer->groups.assign(64, 0);
  socklen_t groupsSize = static_cast<socklen_t>(peer->groups.size() * sizeof(gid_t));
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, peer->groups.data(), &groupsSize) != 0) {
    if (errno != ERANGE) return false;
    peer->groups.assign(groupsSize / sizeof(gid_t), 0);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, peer->groups.data(), &groupsSize) != 0) return false;
  }
  peer->groups.resize(groupsSize / sizeof(gid_t));
  return true;
}

}  // namespace

PipeConnection::PipeConnection(PipeConnection&& other) noexcept
    : fd_(other.fd_), peer_(std::move(other.peer_)) {
  other.fd_ = -1;
  other.peer_.reset();
}

PipeConnection& PipeConnection::operator=(PipeConnection&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    peer_ = std::move(other.peer_);
    other.fd_ = -1;
    other.peer_.reset();
  }
  return *this;
}

PipeConnection::~PipeConnection() { Close(); }

void PipeConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  peer_.reset();
}

PipeConnection::ConnectResult PipeConnection::Connect(const std::string& name,
                                                      std::chrono::milliseconds timeout,
                                                      PipeConnection* connection,
                                                      const PipeAccess* server, const void* record,
                                                      size_t size) {
  PipeAddress pipe;
  if (!PipeSocketAddress(name, &pipe)) return ConnectResult::kBadName;
  struct sockaddr_un address;
  const socklen_t length = FillSocketAddress(pipe, &address);

  const auto deadline = Clock::now() + timeout;
  while (true) {
    PipeConnection attempt(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!attempt.IsOpen()) return ConnectResult::kNoInstance;
    if (::connect(attempt.fd_, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
      // Who listens is known at once: nothing goes to a server of an account not trusted.
      PipePeer peer;
      if (server && (!attempt.ReadPeer(&peer) || !server->Admits(peer))) return ConnectResult::kUntrustedServer;
      // Queued until the server takes it; the kernel holds it as it holds the connection.
      if (record && !attempt.Send(record, size, std::chrono::milliseconds(MillisecondsLeft(deadline))))
        return ConnectResult::kRefused;
      char ready = 0;
      const long got = attempt.Receive(&ready, 1, std::chrono::milliseconds(MillisecondsLeft(deadline)));
      if (got == 1 && ready == kReadyByte) {
        *connection = std::move(attempt);
        return ConnectResult::kReady;
      }
      // Still queued behind a busy server at the deadline: what was written is never read.
      return got < 0 && Clock::now() >= deadline ? ConnectResult::kNoInstance
                                                 : ConnectResult::kRefused;
    }
    const int error = errno;
    if (error == EACCES || error == EPERM) return ConnectResult::kRefused;
    if (!IsTransient(error) || Clock::now() >= deadline) return ConnectResult::kNoInstance;
    std::this_thread::sleep_for(kRetryPause);
  }
}

bool PipeConnection::Send(const void* data, size_t size, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (fd_ >= 0) {
    const ssize_t sent = ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return static_cast<size_t>(sent) == size;
    if (errno == EINTR) continue;
    if (errno != EAGAIN || !WaitFor(fd_, POLLOUT, deadline)) return false;
  }
  return false;
}

long PipeConnection::Receive(void* buffer, size_t capacity, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (fd_ >= 0) {
    const ssize_t got = ::recv(fd_, buffer, capacity, MSG_DONTWAIT);
    if (got > 0) return static_cast<long>(got);
    if (got == 0 || errno == ECONNRESET) return TakeLeftRecord(fd_, buffer, capacity);
    if (errno == EINTR) continue;
    if (errno != EAGAIN || !WaitFor(fd_, POLLIN, deadline)) return -1;
  }
  return -1;
}

bool PipeConnection::ReadPeer(PipePeer* peer) const {
  if (!peer_) {
    PipePeer read;
    if (!ReadPeerCredentials(fd_, &read)) return false;
    peer_ = std::move(read);
  }
  *peer = *peer_;
  return true;
}

}  // namespace platform
