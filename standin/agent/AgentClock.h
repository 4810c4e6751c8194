#pragma once
// The agent's clock: local wall-clock time, as SQL Server Agent reads schedules by it.
// Thread-safe.
#include <atomic>

#include "standin/agent/Schedule.h"

namespace standin::agent {

class AgentClock {
 public:
  virtual ~AgentClock() = default;
  virtual LocalSeconds Now() const = 0;
};

// The machine's local time.
class SystemClock : public AgentClock {
 public:
  LocalSeconds Now() const override;
};

// A clock that stands still until it is set; for tests and for replaying a day.
class ManualClock : public AgentClock {
 public:
  explicit ManualClock(LocalSeconds start) : now_(start) {}
  LocalSeconds Now() const override { return now_.load(); }
  void Set(LocalSeconds t) { now_ = t; }
  void Advance(int64_t seconds) { now_ += seconds; }

 private:
  std::atomic<LocalSeconds> now_;
};

}  // namespace standin::agent
