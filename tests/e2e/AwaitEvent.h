#pragma once
// Waiting on an event of another process (a file, a row, a listed job): polled every 20 ms.
#include <chrono>
#include <functional>
#include <thread>

namespace e2e {

// True once Happened holds; false when it did not within Limit.
inline bool Await(const std::function<bool()>& Happened, std::chrono::seconds Limit) {
  const auto deadline = std::chrono::steady_clock::now() + Limit;
  while (!Happened()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace e2e
