#include "standin/testing/LoopbackRelay.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace standin::testing {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

}  // namespace

LoopbackRelay::LoopbackRelay(int serverPort) : LoopbackRelay(Route([serverPort](int) { return serverPort; })) {}

LoopbackRelay::LoopbackRelay(Route route) : route_(std::move(route)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  socklen_t length = sizeof a;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    if (listener_ >= 0) ::close(listener_);
    throw std::runtime_error("the relay cannot listen on loopback");
  }
  port_ = ntohs(a.sin_port);
  accepter_ = std::thread([this] { Accept(); });
}

LoopbackRelay::~LoopbackRelay() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  accepter_.join();
  for (std::thread& t : pumps_) t.join();
  ::close(listener_);
}

std::string LoopbackRelay::captured() {
  std::lock_guard lock(mutex_);
  return captured_;
}

LoopbackRelay::Connection& LoopbackRelay::At(int index) {
  std::lock_guard lock(mutex_);
  return *connections_.at(static_cast<size_t>(index));
}

void LoopbackRelay::hold(int index) { At(index).held = true; }
void LoopbackRelay::release(int index) { At(index).held = false; }
size_t LoopbackRelay::clientBytes(int index) { return At(index).clientBytes; }

bool LoopbackRelay::serverWaiting(int index) {
  pollfd fd{At(index).server, POLLIN, 0};
  return ::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN);
}

void LoopbackRelay::Accept() {
  for (;;) {
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0 || stopping_) {
      if (client >= 0) ::close(client);
      return;
    }
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = Loopback(route_(accepted_));
    const bool connected = server >= 0 && ::connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    if (!connected) {
      ::close(client);
      if (server >= 0) ::close(server);
      server = -1;  // a connection of its own number that relays nothing
    }
    Connection* connection = nullptr;
    {
      std::lock_guard lock(mutex_);
      connections_.push_back(std::make_unique<Connection>());
      connection = connections_.back().get();
      connection->client = connected ? client : -1;
      connection->server = server;
    }
    ++accepted_;  // counted once it can be held
    if (connected) pumps_.emplace_back([this, connection] { Pump(*connection); });
  }
}

// One direction of a connection: where its bytes go, and its first message while it is
// held back to be rewritten.
struct LoopbackRelay::Direction {
  int to;
  int rewrite;          // -1: passes unchanged
  std::string held;     // the first message, until it is whole
  bool opened = false;  // its first message has gone
};

namespace {

constexpr size_t kTdsHeader = 8;

bool SendAll(int fd, const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// The end of the first message of `bytes` (pre-login or its answer, TDS packets up to the
// one that ends the message); 0 while it is incomplete.
size_t FirstMessageEnd(const std::string& bytes) {
  for (size_t at = 0; at + kTdsHeader <= bytes.size();) {
    const size_t length = static_cast<size_t>(static_cast<unsigned char>(bytes[at + 2]) << 8 |
                                              static_cast<unsigned char>(bytes[at + 3]));
    if (length < kTdsHeader) return bytes.size();  // no TDS: passed on as it is
    if (at + length > bytes.size()) return 0;
    if (bytes[at + 1] & 0x01) return at + length;
    at += length;
  }
  return 0;
}

// Sets the ENCRYPTION option of the pre-login message in the packet at the start of `bytes`.
void SetEncryption(std::string& bytes, size_t end, int value) {
  const size_t payload = kTdsHeader;
  for (size_t at = payload; at + 5 <= end && static_cast<unsigned char>(bytes[at]) != 0xFF; at += 5) {
    if (bytes[at] != 0x01) continue;
    const size_t offset = payload + (static_cast<size_t>(static_cast<unsigned char>(bytes[at + 1]) << 8 |
                                                         static_cast<unsigned char>(bytes[at + 2])));
    if (offset < end) bytes[offset] = static_cast<char>(value);
    return;
  }
}

}  // namespace

// Passes `size` bytes on, holding back the first message until it can be rewritten.
bool LoopbackRelay::Forward(Direction& d, const char* bytes, size_t size) {
  {
    std::lock_guard lock(mutex_);
    captured_.append(bytes, size);
  }
  if (d.opened || d.rewrite < 0) return SendAll(d.to, std::string(bytes, size));
  d.held.append(bytes, size);
  constexpr unsigned char kPreLogin = 0x12, kTabularResult = 0x04;
  const auto type = static_cast<unsigned char>(d.held[0]);
  if (type != kPreLogin && type != kTabularResult) {  // not a TDS 7.x opening: left alone
    d.opened = true;
    return SendAll(d.to, d.held);
  }
  const size_t end = FirstMessageEnd(d.held);
  if (end == 0) return true;
  SetEncryption(d.held, end, d.rewrite);
  d.opened = true;
  return SendAll(d.to, d.held);
}

// Both directions on one thread, until either side closes or the relay stops; the server's
// side is not read while the connection is held.
void LoopbackRelay::Pump(Connection& connection) {
  const int rewrite = rewrite_;
  Direction directions[2] = {{connection.server, rewrite, {}, false}, {connection.client, rewrite, {}, false}};
  char buffer[65536];
  while (!stopping_) {
    pollfd fds[2] = {{connection.client, POLLIN, 0}, {connection.server, POLLIN, 0}};
    if (connection.held) fds[1].events = 0;
    if (::poll(fds, 2, 20) <= 0) continue;
    bool closed = false;
    for (int i = 0; i < 2 && !closed; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)) || (i == 1 && connection.held)) continue;
      const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      closed = n <= 0 || !Forward(directions[i], buffer, static_cast<size_t>(n));
      if (closed) break;
      if (i == 0) connection.clientBytes += static_cast<size_t>(n);
    }
    if (closed) break;
  }
  ::close(connection.client);
  ::close(connection.server);
}

}  // namespace standin::testing
