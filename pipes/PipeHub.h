#pragma once
// One thread that serves many pipes of this process at once, each under its own name,
// access rule and record handler, as a TPipeServer serves one: a process that opens a
// short-lived pipe for every call (the procedure's reply pipes) pays for no thread per
// call, while each call keeps a name of its own, so that a late answer to an earlier call
// never reaches a later one. Connections are served one at a time, across all its pipes.
//
// Threads: Open and Close from any thread but the hub's own (a handler must not call
// them); handlers run on the hub's thread.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "pipes/PipeServer.h"
#include "platform/PipeAccess.h"
#include "platform/PipeListener.h"

namespace pipes {

class TPipeHub {
 public:
  using TPipeId = std::uint64_t;

  // Starts the thread. Throws EPipeError "Could not create PIPE." when it cannot.
  TPipeHub();
  // Closes every pipe still open and stops the thread.
  ~TPipeHub();
  TPipeHub(const TPipeHub&) = delete;
  TPipeHub& operator=(const TPipeHub&) = delete;

  // Opens pipe `pipeName` of this machine for the callers `access` admits; it serves as
  // soon as this returns. Throws as the TPipeServer constructor does.
  TPipeId Open(const std::string& pipeName, const platform::PipeAccess& access,
               TPipeServer::RecordHandler onRecord);
  // Removes the pipe; returns once its handler is not running and will not run again,
  // and its socket is closed (after the connection being served, of any pipe, ends).
  void Close(TPipeId id);

 private:
  struct TPipe {
    std::unique_ptr<platform::PipeListener> Listener;
    TPipeServer::RecordHandler OnRecord;
  };

  void Execute();
  void Wake();

  std::mutex FLock;  // guards FPipes, FRounds and FStopping
  std::condition_variable FRoundStarted;
  std::map<TPipeId, std::shared_ptr<TPipe>> FPipes;
  std::uint64_t FRounds = 0;  // rounds of the thread: a round takes its pipes anew
  TPipeId FNextId = 1;
  bool FStopping = false;
  int FWakeFd = -1;
  std::thread FThread;     // last: it uses the members above
};

}  // namespace pipes
