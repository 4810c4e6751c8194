/*
 * Runs a coder on submitted slots on worker threads and hands slots back strictly in submission
 * order. Three counters under FLock drive it: jobs are submitted, started and released in that
 * same order, a job's slot is its number modulo the slot count (job 5 of 4 slots uses slot 1), and
 * FDone marks a slot whose job has finished.
 */
#include "codec/CoderPool.h"

#include "codec/PpmModel.h"

namespace codec {

TCoderPool::TCoderPool(int Threads, TCoder Coder, int Slots)
    : FCoder(std::move(Coder)),
      FSlots(static_cast<std::size_t>(Slots > 0 ? Slots : 2 * Threads)),
      FDone(FSlots.size(), false) {
  FThreads.reserve(static_cast<std::size_t>(Threads));
  try {
    // Threads start only after every other member is built; if one cannot start, those already
    // running are stopped and joined before rethrowing.
    for (int i = 0; i < Threads; ++i) FThreads.emplace_back([this] { Work(); });
  } catch (...) {
    StopWorkers();
    throw;
  }
}

TCoderPool::~TCoderPool() { StopWorkers(); }

void TCoderPool::StopWorkers() {
  {
    std::lock_guard<std::mutex> hold(FLock);
    // Set under the lock so a worker between its predicate check and its wait cannot miss the
    // wakeup.
    FStopping = true;
  }
  FWork.notify_all();
  for (auto& thread : FThreads) {
    if (thread.joinable()) thread.join();
  }
}

int TCoderPool::Pending() const {
  std::lock_guard<std::mutex> hold(FLock);
  return static_cast<int>(FSubmitted - FReleased);
}

TCoderSlot& TCoderPool::FillSlot() {
  std::lock_guard<std::mutex> hold(FLock);
  return Slot(FSubmitted);
}

void TCoderPool::Submit() {
  {
    std::lock_guard<std::mutex> hold(FLock);
    // Cleared before the job becomes visible, so WaitOldest cannot see a flag left from the slot's
    // previous job.
    FDone[FSubmitted % FSlots.size()] = false;
    ++FSubmitted;
  }
  FWork.notify_one();
}

bool TCoderPool::OldestDone() const {
  std::lock_guard<std::mutex> hold(FLock);
  return FDone[FReleased % FSlots.size()];
}

TCoderSlot& TCoderPool::WaitOldest() {
  std::unique_lock<std::mutex> hold(FLock);
  // A job no worker has taken yet is coded here rather than waited for: on a busy
  // machine the workers may not get a processor soon, and the owner has one now.
  if (FStarted == FReleased) RunJob(hold);
  FFinished.wait(hold, [this] { return static_cast<bool>(FDone[FReleased % FSlots.size()]); });
  return Slot(FReleased);
}

void TCoderPool::ReleaseOldest() {
  std::lock_guard<std::mutex> hold(FLock);
  FDone[FReleased % FSlots.size()] = false;
  ++FReleased;
}

void TCoderPool::Cancel() {
  std::lock_guard<std::mutex> hold(FLock);
  FCancelled = true;
}

void TCoderPool::Work() {
  const TPpmPoolCache keepPool;
  std::unique_lock<std::mutex> hold(FLock);
  for (;;) {
    FWork.wait(hold, [this] { return FStopping || FStarted < FSubmitted; });
    // Stopping wins over waiting jobs: those are left uncoded when the pool ends.
    if (FStopping) return;
    RunJob(hold);
  }
}

void TCoderPool::RunJob(std::unique_lock<std::mutex>& Hold) {
  const std::uint64_t job = FStarted++;
  TCoderSlot& slot = Slot(job);
  const bool code = !FCancelled && slot.Error.empty();
  Hold.unlock();
  bool ok = false;
  if (code) {
    try {
      ok = FCoder(slot);
    } catch (...) {
      ok = false;  // a coder that cannot get memory fails its job
    }
  }
  Hold.lock();
  slot.Ok = ok;
  FDone[job % FSlots.size()] = true;
  FFinished.notify_all();
}

}  // namespace codec
