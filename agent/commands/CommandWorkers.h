#pragma once
// Worker threads for the verbs that may take long (reading a backup file, a test mail), so
// that the pipe thread serves the next caller at once. At most kThreads tasks run at a
// time, started as they come; the rest wait in arrival order.
//
// Run may be called from any thread; Wait and the destructor from the owner's thread, not
// from a task.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace agent {

class TCommandWorkers {
 public:
  static constexpr size_t kThreads = 4;

  TCommandWorkers() = default;
  // Waits for every task, then ends the threads.
  ~TCommandWorkers();
  TCommandWorkers(const TCommandWorkers&) = delete;
  TCommandWorkers& operator=(const TCommandWorkers&) = delete;

  // Queues Task for a worker. An exception it raises is dropped.
  void Run(std::function<void()> Task);
  // Returns once every task queued before the call has run.
  void Wait();

 private:
  void Work();

  std::mutex FLock;
  std::condition_variable FWake;   // a task was queued, or the workers are to end
  std::condition_variable FIdle;   // a task ended
  std::deque<std::function<void()>> FQueue;
  std::vector<std::thread> FThreads;
  size_t FWaiting = 0;  // workers waiting for a task
  size_t FBusy = 0;     // tasks running
  bool FEnding = false;
};

}  // namespace agent
