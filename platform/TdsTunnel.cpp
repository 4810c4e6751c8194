#include "platform/TdsTunnel.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/TdsTlsSession.h"

namespace platform {
namespace {

// Bytes kept for a side that does not read before the other side is no longer read.
constexpr size_t kPendingLimit = 1 << 20;

bool AddressesOf(int fd, sockaddr_in* local, sockaddr_in* peer) {
  socklen_t length = sizeof *local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(local), &length) != 0 || local->sin_family != AF_INET) return false;
  length = sizeof *peer;
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(peer), &length) == 0 && peer->sin_family == AF_INET;
}

// The inode of the TCP socket bound to `local` and connected to `peer`, from the kernel's
// table (addresses as it prints them: the address's bytes as one hex word, the port in host
// order); 0 when none is listed.
unsigned long SocketInode(const sockaddr_in& local, const sockaddr_in& peer) {
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%08X:%04X %08X:%04X", local.sin_addr.s_addr, ntohs(local.sin_port),
                peer.sin_addr.s_addr, ntohs(peer.sin_port));
  std::ifstream table("/proc/net/tcp");
  std::string line;
  while (std::getline(table, line)) {
    const size_t at = line.find(wanted);
    if (at == std::string::npos) continue;
    std::istringstream rest(line.substr(at + std::strlen(wanted)));
    std::string state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    return rest >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode ? inode : 0;
  }
  return 0;
}

// Whether the other end of `accepted` is a socket of this very process: another local
// account could connect to the port first. The descriptors are judged by their links in
// /proc, never used: other threads open and close them meanwhile.
bool FromThisProcess(int accepted) {
  sockaddr_in ours{}, theirs{};
  if (!AddressesOf(accepted, &ours, &theirs)) return false;
  const unsigned long inode = SocketInode(theirs, ours);
  if (inode == 0) return false;
  const std::string wanted = "socket:[" + std::to_string(inode) + "]";
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return false;
  bool found = false;
  char target[64];
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    if (n > 0 && wanted.compare(0, std::string::npos, target, static_cast<size_t>(n)) == 0) {
      found = true;
      break;
    }
  }
  ::closedir(folder);
  return found;
}

std::string TakeOutput(BIO* out) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(out, &data);
  std::string bytes(data, n > 0 ? static_cast<size_t>(n) : 0);
  (void)BIO_reset(out);
  return bytes;
}

void MakeNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Sends what the socket takes now; false when the peer is gone.
bool SendSome(int fd, std::string& pending) {
  const ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  pending.erase(0, static_cast<size_t>(n));
  return true;
}

}  // namespace

TdsTunnel::TdsTunnel() : session_(std::make_unique<TdsTlsSession>()) {}

TdsTunnel::~TdsTunnel() {
  if (relay_.joinable()) {
    ::eventfd_write(wake_, 1);
    relay_.join();
  }
  if (listener_ >= 0) ::close(listener_);
  if (wake_ >= 0) ::close(wake_);
}

TlsProbeResult TdsTunnel::Open(const TlsProbeRequest& request) {
  TlsProbeResult result = session_->Open(request);
  if (result.outcome != TlsProbeResult::Outcome::kShown) return result;
  if (request.framing == TlsFraming::kInsidePreLogin) {
    preLoginAnswer_ = session_->PreLoginAnswer();
    return result;
  }
  // Strict: the pre-login comes after the handshake, inside it.
  std::string error;
  if (!session_->ExchangeInside(tds::Packet(tds::kPreLogin, tds::EncryptingPreLogin(), 1), &preLoginAnswer_, &error)) {
    result.outcome = TlsProbeResult::Outcome::kFailed;
    result.detail = error;
  }
  return result;
}

int TdsTunnel::Serve(int acceptTimeoutMs) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  wake_ = ::eventfd(0, EFD_CLOEXEC);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || wake_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("the encrypted session cannot listen on loopback: " + std::string(std::strerror(errno)));
  relay_ = std::thread([this, acceptTimeoutMs] { Relay(acceptTimeoutMs); });
  return ntohs(address.sin_port);
}

std::string TdsTunnel::Failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

void TdsTunnel::Fail(std::string reason) {
  std::lock_guard lock(mutex_);
  if (failure_.empty()) failure_ = std::move(reason);
}

void TdsTunnel::Relay(int acceptTimeoutMs) {
  const int driver = AcceptDriver(acceptTimeoutMs);
  ::close(listener_);
  listener_ = -1;
  if (driver < 0) return;
  if (AnswerPreLogin(driver)) Pump(driver);
  ::close(driver);
  ::shutdown(session_->socket(), SHUT_RDWR);
}

int TdsTunnel::AcceptDriver(int acceptTimeoutMs) {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, acceptTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      Fail("the driver did not connect to the encrypted session");
      return -1;
    }
    if (fds[1].revents) return -1;
    const int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) continue;
    if (FromThisProcess(accepted)) {
      const timeval wait{acceptTimeoutMs / 1000, (acceptTimeoutMs % 1000) * 1000};
      ::setsockopt(accepted, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);  // for its pre-login
      return accepted;
    }
    ::close(accepted);
  }
}

// The driver's pre-login is answered here with the server's answer, encryption "not
// supported": what it would encrypt is encrypted by the tunnel.
bool TdsTunnel::AnswerPreLogin(int driver) {
  unsigned char type = 0;
  std::string request;
  if (!tds::ReadMessage(driver, &type, &request) || type != tds::kPreLogin) {
    Fail("the driver did not open the session with a pre-login");
    return false;
  }
  std::string answer = preLoginAnswer_;
  const size_t at = tds::EncryptionOffset(answer);
  if (at == std::string::npos) {
    Fail("the server's pre-login answer has no encryption option");
    return false;
  }
  answer[at] = static_cast<char>(tds::kEncryptNotSupported);
  return tds::SendAll(driver, tds::Packet(tds::kTabularResult, answer, 1));
}

void TdsTunnel::Pump(int driver) {
  const int server = session_->socket();
  SSL* ssl = session_->ssl();
  MakeNonBlocking(driver);
  MakeNonBlocking(server);
  std::string toServer, toDriver;  // TLS records for the server; the server's plain bytes for the driver
  bool serverClosed = false;
  char buffer[65536];
  for (;;) {
    if (serverClosed && toDriver.empty()) return;
    pollfd fds[3] = {
        {driver, static_cast<short>((toServer.size() < kPendingLimit && !serverClosed ? POLLIN : 0) |
                                    (toDriver.empty() ? 0 : POLLOUT)),
         0},
        {server, static_cast<short>((toDriver.size() < kPendingLimit && !serverClosed ? POLLIN : 0) |
                                    (toServer.empty() || serverClosed ? 0 : POLLOUT)),
         0},
        {wake_, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      Fail("the encrypted session cannot wait for its sockets");
      return;
    }
    if (fds[2].revents) return;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::recv(driver, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;  // the driver is done
      if (n > 0) {
        ERR_clear_error();
        if (SSL_write(ssl, buffer, static_cast<int>(n)) != n) {
          Fail("TLS failed while sending");
          return;
        }
        toServer += TakeOutput(session_->outgoing());
      }
    }
    if (!serverClosed && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        serverClosed = true;  // what it sent before still goes to the driver
      } else if (n > 0) {
        BIO_write(session_->incoming(), buffer, static_cast<int>(n));
        int got;
        ERR_clear_error();
        while ((got = SSL_read(ssl, buffer, sizeof buffer)) > 0) toDriver.append(buffer, static_cast<size_t>(got));
        const int reason = SSL_get_error(ssl, got);
        if (reason == SSL_ERROR_ZERO_RETURN) {
          serverClosed = true;
        } else if (reason != SSL_ERROR_WANT_READ) {
          // Bytes that are no TLS record of this session, such as a clear answer after a
          // login-only encryption: nothing more passes.
          Fail("the server's bytes are not of the encrypted session");
          return;
        }
        toServer += TakeOutput(session_->outgoing());  // TLS's own answers (key updates)
      }
    }
    if ((fds[0].revents & POLLOUT) && !SendSome(driver, toDriver)) return;
    if (!serverClosed && (fds[1].revents & POLLOUT) && !SendSome(server, toServer)) serverClosed = true;
  }
}

}  // namespace platform
