#pragma once
// The way workers reach the user-interface thread without waiting for it. A worker posts
// work (a progress report, its end handler); the UI thread runs it later, in the order
// posted, so an end handler never overtakes the last report made before it. The console
// installs an implementation made of Qt queued calls; tests and programs without an
// event loop use TUiQueue and drain it themselves.
//
// Threads: Post from any thread, never blocking. ProcessPending only on the UI thread:
// it is what the UI thread calls while it waits for a worker, so that hand-overs made
// meanwhile still run.
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace jobs {

class TUiThread {
 public:
  virtual ~TUiThread() = default;
  virtual void Post(std::function<void()> Work) = 0;
  // REQUIRES: UI thread. Runs the work posted so far (the console processes its events).
  virtual void ProcessPending() = 0;
};

// A queue drained by the thread that owns it.
class TUiQueue : public TUiThread {
 public:
  void Post(std::function<void()> Work) override;
  // Runs every posted item, also those posted while it runs; returns how many ran.
  void ProcessPending() override { Drain(); }
  int Drain();
  // Drains until Done() holds or Timeout passes; true when Done() held.
  bool DrainUntil(const std::function<bool()>& Done, std::chrono::milliseconds Timeout);

 private:
  std::mutex FLock;
  std::deque<std::function<void()>> FItems;
};

// Installs the UI thread of this process (the console does this at start). Without one,
// posted work runs at once on the posting thread and ProcessPending does nothing: the
// order is kept, but end handlers then run on the worker.
void SetUiThread(std::shared_ptr<TUiThread> Thread);
std::shared_ptr<TUiThread> UiThread();

// Waits on the UI thread until Done() holds, running posted work meanwhile; gives up after
// Limit (a zero Limit waits without end). True when Done() held.
bool WaitProcessingPending(const std::function<bool()>& Done,
                           std::chrono::milliseconds Limit = std::chrono::milliseconds::zero());

}  // namespace jobs
