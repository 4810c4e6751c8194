#pragma once
// A small HTTP/1.1 server on loopback for the update check's tests: GET and HEAD of the
// documents it was given, 404 for others, one connection at a time, each closed after its
// answer. A document can be served slowly, answer HEAD without a length or with another
// one, or fail its GET.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class HttpPeer {
 public:
  struct Document {
    std::string body;
    long long headLength = -2;  // -2: the body's length; -1: none given
    bool failGet = false;       // GET answers 404
    int msPerKiB = 0;           // sent slowly, a KiB at a time
  };

  HttpPeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~HttpPeer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  void Put(const std::string& path, Document document) {
    std::lock_guard<std::mutex> lock(mutex_);
    documents_[path] = std::move(document);
  }
  void Remove(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    documents_.erase(path);
  }
  int Gets(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return gets_[path];
  }

 private:
  void Serve() {
    for (;;) {
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      Answer(connection);
      ::close(connection);
    }
  }

  void Answer(int connection) {
    std::string request;
    char chunk[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      request.append(chunk, static_cast<size_t>(n));
    }
    const std::string method = request.substr(0, request.find(' '));
    const size_t pathStart = method.size() + 1;
    const std::string path = request.substr(pathStart, request.find(' ', pathStart) - pathStart);
    Document document;
    bool found = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (method == "GET") ++gets_[path];
      const auto it = documents_.find(path);
      found = it != documents_.end() && !(method == "GET" && it->second.failGet);
      if (found) document = it->second;
    }
    if (!found) {
      Send(connection, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    const long long length = method == "HEAD" && document.headLength != -2 ? document.headLength
                                                                           : static_cast<long long>(document.body.size());
    if (length >= 0) head += "Content-Length: " + std::to_string(length) + "\r\n";
    if (!Send(connection, head + "\r\n") || method == "HEAD") return;
    const size_t step = document.msPerKiB > 0 ? 1024 : document.body.size();
    for (size_t at = 0; at < document.body.size() && !stopping_; at += step) {
      if (!Send(connection, document.body.substr(at, step))) return;
      if (document.msPerKiB > 0) std::this_thread::sleep_for(std::chrono::milliseconds(document.msPerKiB));
    }
  }

  static bool Send(int connection, const std::string& text) {
    for (size_t sent = 0; sent < text.size();) {
      const ssize_t n = ::send(connection, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, Document> documents_;
  std::map<std::string, int> gets_;
};
