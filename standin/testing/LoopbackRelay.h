#pragma once
// A TCP relay on a loopback port, for tests that put something between a client and a
// server: every connection made to port() is forwarded to the loopback port that the
// route names for it (connections counted from 0 in the order accepted), and the bytes of
// both directions are kept. A man in the middle is a route that sends some connections
// to another server, or a relay that rewrites the pre-login's ENCRYPTION value both ways.
//
// Threads: one accepting thread and one per connection, all ended by the destructor;
// port(), captured() and connections() may be called from any thread.
#include <atomic>
#include <functional>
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

 private:
  void Accept();
  void Pump(int client, int server);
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
  std::mutex mutex_;
  std::string captured_;
};

}  // namespace standin::testing
