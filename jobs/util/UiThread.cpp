/*
 * Hands work to the UI thread through one process-wide TUiThread, read and replaced under its own
 * lock, that runs posted work at once until SetUiThread installs another. TUiQueue keeps posted
 * work under a mutex until its owner drains it. Both waits drain, test Done, then sleep 5 ms per
 * round.
 */
#include "jobs/util/UiThread.h"

#include <thread>

namespace jobs {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(5);

class TImmediateThread : public TUiThread {
 public:
  // Runs before Post returns, so posts from one thread run in their order.
  void Post(std::function<void()> Work) override { Work(); }
  void ProcessPending() override {}
};

std::mutex& InstalledLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<TUiThread>& Installed() {
  static std::shared_ptr<TUiThread> installed = std::make_shared<TImmediateThread>();
  return installed;
}

}  // namespace

void TUiQueue::Post(std::function<void()> Work) {
  std::lock_guard guard(FLock);
  FItems.push_back(std::move(Work));
}

int TUiQueue::Drain() {
  int ran = 0;
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard guard(FLock);
      if (FItems.empty()) return ran;
      work = std::move(FItems.front());
      FItems.pop_front();
    }
    // Run outside the lock so the work may Post again without deadlock; such items run in this
    // same loop.
    work();
    ++ran;
  }
}

bool TUiQueue::DrainUntil(const std::function<bool()>& Done, std::chrono::milliseconds Timeout) {
  const auto deadline = std::chrono::steady_clock::now() + Timeout;
  for (;;) {
    Drain();
    if (Done()) return true;
    // Done is tested before the deadline, so a zero Timeout still drains and tests once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

void SetUiThread(std::shared_ptr<TUiThread> Thread) {
  std::lock_guard guard(InstalledLock());
  Installed() = Thread ? std::move(Thread) : std::make_shared<TImmediateThread>();
}

std::shared_ptr<TUiThread> UiThread() {
  std::lock_guard guard(InstalledLock());
  // The caller gets its own reference, so a concurrent SetUiThread cannot free the thread it uses.
  return Installed();
}

bool WaitProcessingPending(const std::function<bool()>& Done, std::chrono::milliseconds Limit) {
  const auto deadline = std::chrono::steady_clock::now() + Limit;
  for (;;) {
    UiThread()->ProcessPending();
    if (Done()) return true;
    if (Limit != std::chrono::milliseconds::zero() && std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace jobs
