#include "standin/sql/EngineClock.h"

#include <fstream>

namespace standin::sql {

namespace {

std::atomic<std::shared_ptr<const EngineClock>>& InUse() {
  static std::atomic<std::shared_ptr<const EngineClock>> clock;
  return clock;
}

WallTime MachineNowAhead(int64_t seconds) { return std::chrono::system_clock::now() + std::chrono::seconds(seconds); }

}  // namespace

WallTime EngineNow() {
  const std::shared_ptr<const EngineClock> clock = InUse().load();
  return clock ? clock->Now() : std::chrono::system_clock::now();
}

std::shared_ptr<const EngineClock> SetEngineClock(std::shared_ptr<const EngineClock> clock) {
  return InUse().exchange(std::move(clock));
}

WallTime SteppedClock::Now() const { return MachineNowAhead(ahead_seconds_.load()); }

void SteppedClock::Advance(int seconds) { ahead_seconds_ += seconds; }

WallTime FileOffsetClock::Now() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::ifstream in(path_);
  int64_t seconds = 0;
  if (in >> seconds) ahead_seconds_ = seconds;
  return MachineNowAhead(ahead_seconds_);
}

}  // namespace standin::sql
