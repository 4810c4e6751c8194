#include "platform/PipeConnection.h"

#include <poll.h>
#include <sys/uio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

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
  return true;
}

// Records[i] is the one-part message Parts[i], for a single sendmmsg or recvmmsg call.
void OneRecordEach(struct iovec (&Parts)[2], struct mmsghdr (&Records)[2]) {
  for (int i = 0; i < 2; ++i) {
    Records[i] = {};
    Records[i].msg_hdr.msg_iov = &Parts[i];
    Records[i].msg_hdr.msg_iovlen = 1;
  }
}

// The supplementary groups of the peer of `fd`, as of its connect.
bool ReadPeerGroups(int fd, std::vector<gid_t>* groups) {
  groups->assign(64, 0);
  socklen_t size = static_cast<socklen_t>(groups->size() * sizeof(gid_t));
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups->data(), &size) != 0) {
    if (errno != ERANGE) return false;
    groups->assign(size / sizeof(gid_t), 0);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups->data(), &size) != 0) return false;
  }
  groups->resize(size / sizeof(gid_t));
  return true;
}

}  // namespace

PipeConnection::PipeConnection(PipeConnection&& other) noexcept { *this = std::move(other); }

// The other is left as a closed connection.
PipeConnection& PipeConnection::operator=(PipeConnection&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    readyTaken_ = std::exchange(other.readyTaken_, false);
    readySent_ = std::exchange(other.readySent_, false);
    peer_ = std::exchange(other.peer_, std::nullopt);
    peerGroups_ = std::exchange(other.peerGroups_, false);
  }
  return *this;
}

PipeConnection::~PipeConnection() { Close(); }

void PipeConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  readyTaken_ = false;
  readySent_ = false;
  peer_.reset();
  peerGroups_ = false;
}

PipeConnection::ConnectResult PipeConnection::Start(const std::string& name, std::chrono::milliseconds timeout,
                                                    PipeConnection* connection, const PipeAccess* server,
                                                    const void* record, size_t size) {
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
      if (server && !attempt.PeerAdmittedBy(*server)) return ConnectResult::kUntrustedServer;
      // Queued until the server takes it; the kernel holds it as it holds the connection.
      if (record && !attempt.Send(record, size, std::chrono::milliseconds(MillisecondsLeft(deadline))))
        return ConnectResult::kRefused;
      *connection = std::move(attempt);
      return ConnectResult::kReady;
    }
    const int error = errno;
    if (error == EACCES || error == EPERM) return ConnectResult::kRefused;
    if (!IsTransient(error) || Clock::now() >= deadline) return ConnectResult::kNoInstance;
    std::this_thread::sleep_for(kRetryPause);
  }
}

PipeConnection::ConnectResult PipeConnection::Connect(const std::string& name, std::chrono::milliseconds timeout,
                                                      PipeConnection* connection, const PipeAccess* server,
                                                      const void* record, size_t size) {
  const auto deadline = Clock::now() + timeout;
  PipeConnection attempt;
  const ConnectResult started = Start(name, timeout, &attempt, server, record, size);
  if (started != ConnectResult::kReady) return started;
  while (attempt.TakeReady() < 0) {
    // Still queued behind a busy server at the deadline: what was written is never read.
    if (!WaitFor(attempt.fd_, POLLIN, deadline)) return ConnectResult::kNoInstance;
  }
  if (!attempt.readyTaken_) return ConnectResult::kRefused;
  *connection = std::move(attempt);
  return ConnectResult::kReady;
}

int PipeConnection::TakeReady() {
  if (readyTaken_) return 1;
  char ready = 0;
  const long got = TakeRecord(&ready, 1);
  if (got < 0) return -1;
  readyTaken_ = got == 1 && ready == kReadyByte;
  return readyTaken_ ? 1 : 0;
}

long PipeConnection::TakeRecord(void* buffer, size_t capacity) {
  while (true) {
    const ssize_t got = ::recv(fd_, buffer, capacity, MSG_DONTWAIT);
    if (got > 0) return static_cast<long>(got);
    if (got == 0 || errno == ECONNRESET) return TakeLeftRecord(fd_, buffer, capacity);
    if (errno == EINTR) continue;
    return errno == EAGAIN ? -1 : 0;
  }
}

long PipeConnection::TakeAnswer(void* buffer, size_t capacity) {
  if (!readyTaken_) {
    // Ready record and answer in one call when both are there, as they mostly are.
    char ready = 0;
    struct iovec parts[2] = {{&ready, 1}, {buffer, capacity}};
    struct mmsghdr records[2];
    OneRecordEach(parts, records);
    const int got = ::recvmmsg(fd_, records, 2, MSG_DONTWAIT, nullptr);
    if (got > 0 && records[0].msg_len == 1 && ready == kReadyByte) {
      readyTaken_ = true;
      if (got == 1) return -1;  // the answer is still to come
      if (records[1].msg_len > 0) return static_cast<long>(records[1].msg_len);
    } else if (got > 0 && records[0].msg_len > 0) {
      return 0;  // not a ready record: not a server of this kind
    } else if (got < 0 && errno == EAGAIN) {
      return -1;
    } else {
      // A close or an error: the one-record path looks again for what it may hide.
      const int taken = TakeReady();
      if (taken <= 0) return taken;
    }
  }
  return TakeRecord(buffer, capacity);
}

bool PipeConnection::SendReady(const void* answer, size_t size, std::chrono::milliseconds timeout) {
  if (readySent_) return !answer || Send(answer, size, timeout);  // a kept connection's caller has it
  char ready = kReadyByte;
  if (!answer) return readySent_ = Send(&ready, 1, std::chrono::milliseconds(0));
  struct iovec parts[2] = {{&ready, 1}, {const_cast<void*>(answer), size}};
  struct mmsghdr records[2];
  OneRecordEach(parts, records);
  int sent;
  do {
    sent = ::sendmmsg(fd_, records, 2, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
  if (sent <= 0 || records[0].msg_len != 1) return false;  // the caller is gone
  readySent_ = true;
  if (sent == 2) return records[1].msg_len == size;
  return Send(answer, size, timeout);  // no room for the answer at once
}

bool PipeConnection::Idle() const {
  struct pollfd entry = {fd_, POLLIN, 0};
  return fd_ >= 0 && ::poll(&entry, 1, 0) == 0;
}

bool PipeConnection::AwaitAnswer(std::chrono::steady_clock::time_point deadline) const {
  return WaitFor(fd_, POLLIN, deadline);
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

bool PipeConnection::LoadPeer(bool withGroups) const {
  if (!peer_) {
    PipePeer read;
    if (!ReadPeerCredentials(fd_, &read)) return false;
    peer_ = std::move(read);
  }
  if (withGroups && !peerGroups_) {
    if (!ReadPeerGroups(fd_, &peer_->groups)) return false;
    peerGroups_ = true;
  }
  return true;
}

bool PipeConnection::ReadPeer(PipePeer* peer) const {
  if (!LoadPeer(true)) return false;
  *peer = *peer_;
  return true;
}

pid_t PipeConnection::PeerPid() const { return LoadPeer(false) ? peer_->pid : 0; }

bool PipeConnection::PeerAdmittedBy(const PipeAccess& access) const {
  if (!LoadPeer(false)) return false;
  if (access.AdmitsWithoutGroups(*peer_)) return true;
  return access.AdmitsSomeGroup() && LoadPeer(true) && access.Admits(*peer_);
}

}  // namespace platform
