#pragma once
// An HTTP relay on loopback in front of the gateway that refuses reads: a GET with a Range
// header (how a backup is read back from the store) gets 503 and its connection is closed;
// every other request goes through byte for byte, so its signature still holds. Requests
// are taken one after another on a connection, as the client sends them.
//
// Threads: one accepting thread and two per connection, ended by the destructor.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace agent::testing {

class ReadFailingProxy {
 public:
  explicit ReadFailingProxy(const std::string& GatewayUrl)
      : target_(std::stoi(GatewayUrl.substr(GatewayUrl.find_last_of(':') + 1))) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~ReadFailingProxy() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    acceptor_.join();
    std::lock_guard<std::mutex> guard(lock_);
    for (int socket : sockets_) ::shutdown(socket, SHUT_RDWR);
    for (std::thread& pump : pumps_) pump.join();
    for (int socket : sockets_) ::close(socket);
  }
  ReadFailingProxy(const ReadFailingProxy&) = delete;
  ReadFailingProxy& operator=(const ReadFailingProxy&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int RefusedReads() const { return refused_; }

 private:
  static sockaddr_in Loopback(int Port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(Port));
    return address;
  }
  static bool SendAll(int Socket, const char* Data, size_t Size) {
    for (size_t sent = 0; sent < Size;) {
      const ssize_t n = ::send(Socket, Data + sent, Size - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  static std::string Lowered(std::string Text) {
    std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char c) { return std::tolower(c); });
    return Text;
  }

  void Accept() {
    for (;;) {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      const int server = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address = Loopback(target_);
      if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(server);
        ::close(client);
        continue;
      }
      std::lock_guard<std::mutex> guard(lock_);
      sockets_.insert(sockets_.end(), {client, server});
      pumps_.emplace_back([this, client, server] { Requests(client, server); });
      pumps_.emplace_back([client, server] { Copy(server, client); });
    }
  }
  static void Copy(int From, int To) {
    char buffer[65536];
    for (ssize_t n; (n = ::recv(From, buffer, sizeof buffer, 0)) > 0;)
      if (!SendAll(To, buffer, static_cast<size_t>(n))) break;
    ::shutdown(To, SHUT_WR);
  }
  // Client to server, a request at a time: its head decides, its body follows as it comes.
  void Requests(int Client, int Server) {
    std::string pending;
    char buffer[65536];
    long long body = 0;  // bytes of the current request's body still to pass
    for (ssize_t n; (n = ::recv(Client, buffer, sizeof buffer, 0)) > 0;) {
      pending.append(buffer, static_cast<size_t>(n));
      for (;;) {
        if (body > 0) {
          const size_t part = std::min<size_t>(pending.size(), static_cast<size_t>(body));
          if (part == 0 || !SendAll(Server, pending.data(), part)) break;
          pending.erase(0, part);
          body -= static_cast<long long>(part);
          continue;
        }
        const size_t end = pending.find("\r\n\r\n");
        if (end == std::string::npos) break;
        const std::string head = pending.substr(0, end + 4);
        const std::string lowered = Lowered(head);
        if (lowered.starts_with("get ") && lowered.find("\r\nrange:") != std::string::npos) {
          ++refused_;
          const std::string refusal = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
          SendAll(Client, refusal.data(), refusal.size());
          ::shutdown(Client, SHUT_RDWR);
          ::shutdown(Server, SHUT_RDWR);
          return;
        }
        const size_t length = lowered.find("\r\ncontent-length:");
        body = length == std::string::npos ? 0 : std::stoll(lowered.substr(length + 17));
        if (!SendAll(Server, head.data(), head.size())) return;
        pending.erase(0, head.size());
      }
    }
    ::shutdown(Server, SHUT_WR);
  }

  int target_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> refused_{0};
  std::thread acceptor_;
  std::mutex lock_;
  std::vector<int> sockets_;
  std::vector<std::thread> pumps_;
};

}  // namespace agent::testing
