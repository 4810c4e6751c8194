#include "standin/agent/AgentClock.h"

#include <ctime>

namespace standin::agent {

LocalSeconds SystemClock::Now() const {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return ToLocalSeconds((local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday,
                        local.tm_hour * 10000 + local.tm_min * 100 + local.tm_sec);
}

}  // namespace standin::agent
