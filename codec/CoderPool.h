#pragma once
// TCoderPool: worker threads that code the chunks of one backup file, with results
// taken back in the order the jobs were given. The pool has two slots per thread unless
// told otherwise; a
// slot holds one job's input and output buffers and keeps them between jobs, so the
// memory of a pool is bounded by its slots (plus what each coder takes while it runs, and
// one PPM model pool that each worker keeps between its chunks until it ends).
//
// Threads: one owner thread fills, submits, waits for and releases slots; the workers
// run the coder, and so does the owner for a job it waits for that no worker has begun. The destructor stops the workers after their running job and
// joins them, so no thread outlives the pool. Jobs queued after Cancel are not coded
// and finish with Ok false.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/LargeBuffer.h"

namespace codec {

// The bytes of a job: a block of plain bytes or a whole chunk.
using TJobBytes = std::vector<std::uint8_t, platform::TLargePageAllocator<std::uint8_t>>;

struct TCoderSlot {
  TJobBytes Input;                   // the first InputSize bytes are the job
  std::int64_t InputSize = 0;
  std::vector<std::uint8_t> Output;  // the coder's result, unless it codes Input in place
  std::int64_t Offset = 0;           // set by the owner: where a coder that writes its result puts it
  bool Ok = false;                   // set by the coder
  std::string Error;                 // set by the owner before Submit: the job fails with it
};

class TCoderPool {
 public:
  // Codes the job's Input[0, InputSize) into its Output, or in place (then Output may stay
  // empty); false on failure. Called on the workers and the owner, at once.
  using TCoder = std::function<bool(TCoderSlot& Job)>;

  // Slots below 1 take two per thread. With no threads the owner codes each job as it
  // waits for it. REQUIRES: Threads >= 0, and Slots >= 1 when Threads is 0.
  TCoderPool(int Threads, TCoder Coder, int Slots = 0);
  ~TCoderPool();
  TCoderPool(const TCoderPool&) = delete;
  TCoderPool& operator=(const TCoderPool&) = delete;

  // Submitted jobs not yet released.
  int Pending() const;
  bool Full() const { return Pending() == static_cast<int>(FSlots.size()); }
  // The slot to fill next. REQUIRES: !Full().
  TCoderSlot& FillSlot();
  // The filled slot goes to the workers (a slot with an Error is not coded).
  void Submit();
  // True when the oldest submitted job is finished. REQUIRES: Pending() > 0.
  bool OldestDone() const;
  // Waits for the oldest submitted job and returns its slot; codes it on the calling
  // thread when no worker has started it yet. REQUIRES: Pending() > 0.
  TCoderSlot& WaitOldest();
  // The oldest slot may be filled again. REQUIRES: its job is finished.
  void ReleaseOldest();
  // Jobs not yet started are not coded.
  void Cancel();

 private:
  void Work();
  // Takes the next job and codes it with the lock released. REQUIRES: Hold holds FLock,
  // a job is waiting.
  void RunJob(std::unique_lock<std::mutex>& Hold);
  void StopWorkers();
  TCoderSlot& Slot(std::uint64_t Job) { return FSlots[Job % FSlots.size()]; }

  TCoder FCoder;
  std::vector<TCoderSlot> FSlots;
  std::vector<bool> FDone;  // by slot: its job finished
  mutable std::mutex FLock;
  std::condition_variable FWork;      // a job was submitted, or the pool stops
  std::condition_variable FFinished;  // a job finished
  std::uint64_t FSubmitted = 0, FStarted = 0, FReleased = 0;
  bool FCancelled = false;
  bool FStopping = false;
  std::vector<std::thread> FThreads;
};

}  // namespace codec
