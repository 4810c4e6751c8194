/*
 * Holds at most kMaxKept connections under FLock, in a vector ordered from longest unused to most
 * recently kept. Take removes the newest connection for a pipe, HoldsIdle inspects it without
 * removing it, and Keep appends, erasing the oldest when the vector is full.
 */
#include "pipes/KeptConnections.h"

#include <iterator>

namespace pipes {

platform::PipeConnection TKeptConnections::Take(const std::string& peerPipe) {
  std::lock_guard<std::mutex> guard(FLock);
  // Searching from the back finds the connection kept last to this pipe.
  for (auto kept = FKept.rbegin(); kept != FKept.rend(); ++kept) {
    if (kept->first != peerPipe) continue;
    platform::PipeConnection connection = std::move(kept->second);
    // std::next(kept).base() is the forward iterator to the same element.
    FKept.erase(std::next(kept).base());
    return connection;
  }
  return {};
}

bool TKeptConnections::HoldsIdle(const std::string& peerPipe) {
  std::lock_guard<std::mutex> guard(FLock);
  for (auto kept = FKept.rbegin(); kept != FKept.rend(); ++kept)
    if (kept->first == peerPipe) return kept->second.Idle();
  return false;
}

void TKeptConnections::Keep(const std::string& peerPipe, platform::PipeConnection connection) {
  // A closed connection is not stored.
  if (!connection.IsOpen()) return;
  std::lock_guard<std::mutex> guard(FLock);
  // With eight held, the front entry (the one unused longest) is erased first.
  if (FKept.size() >= kMaxKept) FKept.erase(FKept.begin());
  FKept.emplace_back(peerPipe, std::move(connection));
}

}  // namespace pipes
