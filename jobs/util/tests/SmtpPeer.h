#pragma once
// A small SMTP peer on loopback for tests: serves one session, records the commands and the
// message text it receives, and a silent one that never greets. Shared by the tests of every
// folder that sends mail.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Serves one SMTP session: EHLO offers AUTH LOGIN, every command is answered with success
// unless its recipient is `rejected`; records the commands and the message text.
class SmtpPeer {
 public:
  explicit SmtpPeer(std::string rejected = "") : rejected_(std::move(rejected)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~SmtpPeer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  int Port() const { return port_; }
  std::vector<std::string> Commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }
  std::string Message() {
    std::lock_guard<std::mutex> lock(mutex_);
    return message_;
  }

 private:
  void Serve() {
    const int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    Send(connection, "220 peer ready\r\n");
    std::string buffer;
    bool inData = false;
    for (;;) {
      char chunk[4096];
      const ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<size_t>(n));
      if (inData) {
        const size_t end = buffer.find("\r\n.\r\n");
        if (end == std::string::npos) continue;
        Record([&] { message_ = buffer.substr(0, end + 2); });
        buffer.erase(0, end + 5);
        inData = false;
        Send(connection, "250 queued\r\n");
      }
      for (size_t eol; !inData && (eol = buffer.find("\r\n")) != std::string::npos;) {
        const std::string line = buffer.substr(0, eol);
        buffer.erase(0, eol + 2);
        Record([&] { commands_.push_back(line); });
        if (line.rfind("EHLO", 0) == 0) Send(connection, "250-peer\r\n250 AUTH LOGIN\r\n");
        else if (line == "AUTH LOGIN") Send(connection, "334 VXNlcm5hbWU6\r\n");
        else if (commands_.size() >= 2 && commands_[commands_.size() - 2] == "AUTH LOGIN") Send(connection, "334 UGFzc3dvcmQ6\r\n");
        else if (commands_.size() >= 3 && commands_[commands_.size() - 3] == "AUTH LOGIN") Send(connection, "235 welcome\r\n");
        else if (line.rfind("RCPT", 0) == 0 && !rejected_.empty() && line.find(rejected_) != std::string::npos)
          Send(connection, "550 no such user here\r\n");
        else if (line == "DATA") {
          Send(connection, "354 go ahead\r\n");
          inData = true;
        } else if (line == "QUIT") {
          Send(connection, "221 bye\r\n");
          ::close(connection);
          return;
        } else {
          Send(connection, "250 ok\r\n");
        }
      }
      if (inData && buffer.find("\r\n.\r\n") != std::string::npos) {
        const size_t end = buffer.find("\r\n.\r\n");
        Record([&] { message_ = buffer.substr(0, end + 2); });
        buffer.erase(0, end + 5);
        inData = false;
        Send(connection, "250 queued\r\n");
      }
    }
    ::close(connection);
  }
  template <typename F>
  void Record(F&& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change();
  }
  static void Send(int connection, const std::string& text) { ::send(connection, text.data(), text.size(), MSG_NOSIGNAL); }

  std::string rejected_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> commands_;
  std::string message_;
};

// A mail server that takes connections and never greets: a test mail to it waits until it
// closes.
class SilentMailServer {
 public:
  SilentMailServer() {
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(::bind(FSocket, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(::listen(FSocket, 4), 0);  // the kernel completes connections that nobody accepts
    ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &size);
    FPort = ntohs(address.sin_port);
  }
  ~SilentMailServer() { Close(); }
  void Close() {
    if (FSocket >= 0) ::close(FSocket);  // resets the waiting connections
    FSocket = -1;
  }
  int Port() const { return FPort; }

 private:
  int FSocket = -1;
  int FPort = 0;
};
