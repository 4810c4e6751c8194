#pragma once
// Watches the agent's job that a worker's call started, for its progress window: a thread
// of its own reads the agent's running operations (CurrentActivity) on a connection of its
// own four times a second, finds the job by its payload's ID, and reports the figures of its
// count against the agent's total of the phase (jobs/util/ProgressMeter.h). Reading fails
// quietly: the window then shows no figures, and the call goes on.
//
// Threads: made and destroyed on the worker that makes the call; the handler is called on
// the watch's own thread. The destructor stops the thread and joins it.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "jobs/model/BaseInfo.h"
#include "jobs/sql/ConnectionProperties.h"

namespace jobs {

class TRunWatch {
 public:
  // Reports for Step of the window while the agent lists the job of JobID.
  TRunWatch(const TConnectionProperties& Connection, std::string JobID, int Step, TStepFiguresEvent Handler);
  ~TRunWatch();
  TRunWatch(const TRunWatch&) = delete;
  TRunWatch& operator=(const TRunWatch&) = delete;

 private:
  void Run(TConnectionProperties Connection);
  const std::string FJobID;
  const int FStep;
  const TStepFiguresEvent FHandler;
  std::mutex FLock;
  std::condition_variable FWake;
  bool FStop = false;
  std::thread FThread;
};

}  // namespace jobs
