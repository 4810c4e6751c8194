#pragma once
// A TCP relay on a loopback port, for tests that put something between a client and a
// server: every connection made to port() is forwarded to the loopback port that the
// route names for it (connections counted from 0 in the order accepted), and the bytes of
// both directions are kept. A man in the middle is a route that sends some connections
// to another server, or a relay that rewrites the pre-login's ENCRYPTION value both ways.
// A connection's answers can be held back: what its server sends waits in the socket until
// it is released, so a test can order a client's steps against the moment its answer
// arrives.
//
// Threads: one accepting thread and one per connection, all ended by the destructor;
// every public member may be called from any thread.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace standin::testing {

class LoopbackRelay {
 public:
  using Route = std::function<int(int connection)>;
  explicit LoopbackRelay(int serverPort);
  explicit LoopbackRelay(Route route);
  ~LoopbackRelay();
  LoopbackRelay(const LoopbackRelay&) = delete;
  LoopbackRelay& operator=(const LoopbackRelay&) = delete;

  int port() const { return port_; }
  // From the next connection on, the first TDS message of each direction (the client's
  // pre-login and the server's answer) has its ENCRYPTION option set to `value` (0 OFF,
  // 1 ON, 2 NOT_SUP, 3 REQ); a direction that opens with anything else (TLS first) passes
  // unchanged.
  void RewriteEncryption(unsigned char value) { rewrite_ = value; }
  // Everything relayed so far, both directions as it came.
  std::string captured();
  // How many connections were accepted.
  int connections() const { return accepted_; }

  // Stops or resumes forwarding what the server of connection Index sends to its client.
  // REQUIRES: Index < connections().
  void hold(int index);
  void release(int index);
  // Whether the server of held connection Index has sent bytes that wait to be forwarded.
  bool serverWaiting(int index);
  // The bytes connection Index's client has sent so far.
  size_t clientBytes(int index);

 private:
  struct Connection {
    int client = -1;
    int server = -1;
    std::atomic<bool> held{false};
    std::atomic<size_t> clientBytes{0};
  };
  void Accept();
  void Pump(Connection& connection);
  Connection& At(int index);
  struct Direction;
  bool Forward(Direction& direction, const char* bytes, size_t size);

  Route route_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<int> rewrite_{-1};  // -1: nothing is rewritten
  std::thread accepter_;
  std::vector<std::thread> pumps_;  // only the accepting thread adds, before the destructor joins
  std::vector<std::unique_ptr<Connection>> connections_;  // guarded by mutex_; never shrinks
  std::mutex mutex_;
  std::string captured_;
};

}  // namespace standin::testing
