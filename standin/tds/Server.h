#pragma once
// The TDS listener: accepts connections on a loopback TCP port and serves each on a
// thread of its own. Start/Stop from one controlling thread; the engine must outlive
// the server.
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "standin/sql/Engine.h"
#include "standin/tds/Connection.h"

namespace standin::tds {

struct ServerOptions {
  std::string address = "127.0.0.1";
  int port = 0;  // 0: a free port, see Server::port()
  ConnectionLimits limits;
  ConnectionSecurity security;
  // Called from connection threads when a connection ends (peer, reason); may be empty.
  std::function<void(const std::string&, const std::string&)> on_close;
};

class Server {
 public:
  Server(sql::Engine& engine, ServerOptions options);
  ~Server();  // stops

  // Binds and starts accepting. Returns false with `error` set when the port is taken.
  bool Start(std::string* error);
  int port() const { return port_; }
  // Closes the listener and every connection, and waits for their threads.
  void Stop();

 private:
  struct Client {
    std::unique_ptr<Connection> connection;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void AcceptLoop();
  void ReapFinished();
  void ReapFinishedLocked();  // REQUIRES: clients_mutex_ held

  sql::Engine& engine_;
  ServerOptions options_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;
  std::mutex clients_mutex_;
  std::list<Client> clients_;
};

}  // namespace standin::tds
