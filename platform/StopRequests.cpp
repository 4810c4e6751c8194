#include "platform/StopRequests.h"

#include <signal.h>

#include <atomic>
#include <iterator>

namespace platform {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
// A lock-free atomic is safe to touch from a signal handler.
std::atomic<int> requests{0};
struct sigaction previous[std::size(kSignals)];

void CountRequest(int) { requests.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

TStopRequests::TStopRequests() {
  requests = 0;
  struct sigaction counting {};
  counting.sa_handler = CountRequest;
  ::sigemptyset(&counting.sa_mask);
  counting.sa_flags = SA_RESTART;  // a blocking read or wait goes on after the request
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &counting, &previous[i]);
}

TStopRequests::~TStopRequests() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
}

int TStopRequests::Count() const { return requests.load(std::memory_order_relaxed); }

}  // namespace platform
