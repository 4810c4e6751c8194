#pragma once
// The wall clock of the T-SQL engine. Every time the engine reads goes by it: GETDATE and
// its kin, the times of log records (which STOPAT compares), of backups in their streams and
// in msdb, of sessions, of new databases, WAITFOR TIME. Durations (uptime, throughput) go by
// the steady clock instead and are not its concern.
//
// One per process, as the engine is: the machine's clock until a test puts its own, so
// that two events fall in different seconds without waiting for one. Thread-safe: any
// thread may read it, and replace it, at any time.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace standin::sql {

using WallTime = std::chrono::system_clock::time_point;

class EngineClock {
 public:
  virtual ~EngineClock() = default;
  // REQUIRES: callable from any thread at once.
  virtual WallTime Now() const = 0;
};

// What the engine's clock reads now.
WallTime EngineNow();

// Puts `clock` in use for every engine of the process; nullptr goes back to the machine's
// clock. Returns the clock it replaced (nullptr for the machine's), for a test to put back.
std::shared_ptr<const EngineClock> SetEngineClock(std::shared_ptr<const EngineClock> clock);

// The machine's clock ahead by the whole seconds added to it; for tests in this process.
class SteppedClock : public EngineClock {
 public:
  WallTime Now() const override;
  // REQUIRES: seconds >= 0, as a clock that goes back would reorder the log.
  void Advance(int seconds);

 private:
  std::atomic<int64_t> ahead_seconds_{0};
};

// The machine's clock ahead by the whole seconds written in a file (one decimal number),
// read afresh at each reading, so that a test can step the clock of a server process it
// started. A file that is missing, unreadable or holds no number keeps the last offset
// read (none at first).
class FileOffsetClock : public EngineClock {
 public:
  explicit FileOffsetClock(std::string path) : path_(std::move(path)) {}
  WallTime Now() const override;

 private:
  std::string path_;
  mutable std::mutex lock_;
  mutable int64_t ahead_seconds_ = 0;
};

}  // namespace standin::sql
