#pragma once
// A store that misbehaves on purpose: an HTTP/1.1 server on loopback whose every answer
// the test writes (Handler). Each connection is served on a thread of its own and closed
// after one answer. An answer may be sent slowly, a chunk at a time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace objectstore::testing {

struct PeerRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string head;    // the request line and header lines, in lower case
  std::string body;
  bool Has(const std::string& part) const { return target.find(part) != std::string::npos; }
};

struct PeerAnswer {
  int status = 200;
  std::string headers{};  // extra header lines, each ending in "\r\n"
  std::string body{};
  std::size_t chunk = 0;  // with a pause: sent this many bytes at a time
  std::chrono::milliseconds pause{0};
  long long length = -1;  // the Content-Length sent; -1: the body's
};

// The answer of a store that holds bytes at the request's key: their length to HEAD, to GET
// the range asked for (all without one) and 416 for a range past their end.
inline PeerAnswer ObjectAnswer(const PeerRequest& request, const std::string& bytes) {
  PeerAnswer answer{200, "ETag: \"e1\"\r\n"};
  if (request.method == "HEAD") {
    answer.length = static_cast<long long>(bytes.size());
    return answer;
  }
  std::size_t first = 0, last = bytes.size() - 1;
  if (const std::size_t at = request.head.find("\nrange: bytes="); at != std::string::npos)
    std::sscanf(request.head.c_str() + at + 14, "%zu-%zu", &first, &last);
  if (first >= bytes.size()) return PeerAnswer{416, "", "<Error><Code>InvalidRange</Code></Error>"};
  last = std::min(last, bytes.size() - 1);
  answer.status = 206;
  answer.body = bytes.substr(first, last - first + 1);
  return answer;
}

class StorePeer {
 public:
  using Handler = std::function<PeerAnswer(const PeerRequest&)>;

  explicit StorePeer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~StorePeer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    acceptor_.join();
    for (std::thread& connection : connections_) connection.join();
  }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int Requests() const { return requests_; }

 private:
  void Accept() {
    for (;;) {
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      connections_.emplace_back([this, connection] {
        Serve(connection);
        ::close(connection);
      });
    }
  }

  void Serve(int connection) {
    std::string text;
    char chunk[65536];
    std::size_t headEnd;
    while ((headEnd = text.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      text.append(chunk, static_cast<size_t>(n));
    }
    PeerRequest request;
    request.method = text.substr(0, text.find(' '));
    const std::size_t targetStart = request.method.size() + 1;
    request.target = text.substr(targetStart, text.find(' ', targetStart) - targetStart);
    std::string head = text.substr(0, headEnd);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    request.head = head;
    std::size_t expected = 0;
    if (const auto at = head.find("\ncontent-length:"); at != std::string::npos)
      expected = std::stoull(head.substr(at + 16));
    if (head.find("\nexpect: 100-continue") != std::string::npos && !Send(connection, "HTTP/1.1 100 Continue\r\n\r\n"))
      return;
    request.body = text.substr(headEnd + 4);
    while (request.body.size() < expected) {
      const ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      request.body.append(chunk, static_cast<size_t>(n));
    }
    ++requests_;
    const PeerAnswer answer = handler_(request);
    const long long length = answer.length >= 0 ? answer.length : static_cast<long long>(answer.body.size());
    std::string reply = "HTTP/1.1 " + std::to_string(answer.status) + " X\r\nConnection: close\r\n" + answer.headers +
                        "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    if (!Send(connection, reply) || request.method == "HEAD") return;
    const std::size_t step = answer.chunk > 0 ? answer.chunk : std::max<std::size_t>(answer.body.size(), 1);
    for (std::size_t at = 0; at < answer.body.size() && !stopping_; at += step) {
      if (!Send(connection, answer.body.substr(at, step))) return;
      if (answer.pause.count() > 0) std::this_thread::sleep_for(answer.pause);
    }
  }

  static bool Send(int connection, const std::string& text) {
    for (std::size_t sent = 0; sent < text.size();) {
      const ssize_t n = ::send(connection, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // the acceptor's until it ended
};

}  // namespace objectstore::testing
