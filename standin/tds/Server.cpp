#include "standin/tds/Server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace standin::tds {

Server::Server(sql::Engine& engine, ServerOptions options) : engine_(engine), options_(std::move(options)) {}

Server::~Server() { Stop(); }

bool Server::Start(std::string* error) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(options_.port));
  if (::inet_pton(AF_INET, options_.address.c_str(), &addr.sin_addr) != 1) {
    *error = "not an IPv4 address: " + options_.address;
    return false;
  }
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 128) != 0) {
    *error = "cannot listen on " + options_.address + ":" + std::to_string(options_.port) + ": " +
             std::strerror(errno);
    ::close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  socklen_t length = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &length);
  port_ = ntohs(addr.sin_port);
  accept_thread_ = std::thread(&Server::AcceptLoop, this);
  return true;
}

void Server::AcceptLoop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // A short wait so that Stop() is seen without closing the socket under poll().
    if (::poll(&p, 1, 100) <= 0) {
      ReapFinished();
      continue;
    }
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char text[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    std::string name = std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));

    std::lock_guard lock(clients_mutex_);
    if (stopping_) {
      ::close(fd);
      break;
    }
    Client& client = clients_.emplace_back();
    client.connection = std::make_unique<Connection>(fd, engine_, options_.limits, options_.security);
    client.thread = std::thread([this, &client, name] {
      std::string reason = client.connection->Run();
      if (options_.on_close) options_.on_close(name, reason);
      client.done = true;
    });
    ReapFinishedLocked();
  }
}

void Server::ReapFinished() {
  std::lock_guard lock(clients_mutex_);
  ReapFinishedLocked();
}

void Server::ReapFinishedLocked() {
  for (auto it = clients_.begin(); it != clients_.end();) {
    if (it->done) {
      it->thread.join();
      it = clients_.erase(it);
    } else {
      ++it;
    }
  }
}

void Server::Stop() {
  if (stopping_.exchange(true)) return;
  if (accept_thread_.joinable()) accept_thread_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
  std::lock_guard lock(clients_mutex_);
  for (Client& c : clients_) c.connection->Stop();
  for (Client& c : clients_) c.thread.join();
  clients_.clear();
}

}  // namespace standin::tds
