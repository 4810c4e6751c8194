#pragma once
// Connections to peer pipes kept open after an answered exchange, so that the next
// message to the same pipe needs no new connection (PipeClient). An endpoint has its own;
// endpoints made one after the other in a process (one per call) may share one. Any
// thread; a connection taken is used by its taker alone until it is kept again.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/PipeConnection.h"

namespace pipes {

class TKeptConnections {
 public:
  // Connections kept at most; the one unused longest is closed first.
  static constexpr size_t kMaxKept = 8;

  // The connection to `peerPipe` kept last, or a closed one.
  platform::PipeConnection Take(const std::string& peerPipe);
  // True when a connection to `peerPipe` is kept and idle: its server still holds it.
  bool HoldsIdle(const std::string& peerPipe);
  // Keeps an open `connection` to `peerPipe`.
  void Keep(const std::string& peerPipe, platform::PipeConnection connection);

 private:
  std::mutex FLock;
  std::vector<std::pair<std::string, platform::PipeConnection>> FKept;  // unused longest first
};

}  // namespace pipes
