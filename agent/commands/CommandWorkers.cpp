/*
 * Runs queued tasks on up to kThreads threads, which are made only on demand: Run adds a thread
 * when queued tasks outnumber idle workers. A worker takes tasks in arrival order under FLock,
 * runs each one unlocked, and signals FIdle when it ends, which is what Wait watches.
 */
#include "agent/commands/CommandWorkers.h"

namespace agent {

TCommandWorkers::~TCommandWorkers() {
  // Waiting first lets every queued task still run; only after that are the idle workers woken to
  // end and then joined.
  Wait();
  {
    std::lock_guard<std::mutex> guard(FLock);
    FEnding = true;
  }
  FWake.notify_all();
  for (std::thread& thread : FThreads) thread.join();
}

void TCommandWorkers::Run(std::function<void()> Task) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FQueue.push_back(std::move(Task));
    if (FWaiting < FQueue.size() && FThreads.size() < kThreads) FThreads.emplace_back([this] { Work(); });
  }
  FWake.notify_one();
}

void TCommandWorkers::Wait() {
  std::unique_lock<std::mutex> lock(FLock);
  FIdle.wait(lock, [this] { return FQueue.empty() && FBusy == 0; });
}

void TCommandWorkers::Work() {
  std::unique_lock<std::mutex> lock(FLock);
  while (true) {
    ++FWaiting;
    FWake.wait(lock, [this] { return FEnding || !FQueue.empty(); });
    --FWaiting;
    if (FQueue.empty()) return;  // ending
    std::function<void()> task = std::move(FQueue.front());
    FQueue.pop_front();
    ++FBusy;
    lock.unlock();
    try {
      task();
    } catch (...) {
      // a task answers its own failures; nothing may end the worker
    }
    lock.lock();
    --FBusy;
    FIdle.notify_all();
  }
}

}  // namespace agent
