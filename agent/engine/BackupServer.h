#pragma once
// TBackupServer: one backup or restore job of the agent. The interpreter creates it, adds
// it to the server's job list, loads the job and calls Execute; the job then runs the
// backup or restore engine on a worker thread of its own and answers the request that
// started it with one "Info" reply (returncode 0 or -1 and the report, 8000 characters a
// record) once the engine is done. Finished is set after the reply, when the worker is
// about to end; the agent frees the job only once ThreadEnded.
//
// Threads: Execute on the interpreter's thread; Abort from any thread; the worker sends
// the reply. Destroying a running job aborts it and waits for its worker.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "agent/engine/EngineSettings.h"
#include "agent/engine/JobEngine.h"
#include "jobs/model/BackupInfo.h"
#include "jobs/server/ServerInfo.h"
#include "jobs/util/TapsterInterface.h"
#include "pipes/DataInfo.h"

namespace agent {

// Sends one reply to Request.FSender and marks the request done; false when it was not
// delivered. May throw.
using TJobReply =
    std::function<bool(pipes::TDataInfo& Request, pipes::TMessageKind Kind, int Code, const std::string& Text)>;

inline constexpr int kInfoRecordSize = 8000;

// The "Info" document of a finished job: one record per 8000 characters of Report (at
// least one), each with returncode 0 (Succeeded) or -1.
std::string BuildInfoReply(bool Succeeded, const std::string& Report);

class TBackupServer : public TServedJob {
 public:
  // REQUIRES: Context's server and event log outlive the job.
  TBackupServer(const TEngineContext& Context, TJobReply Reply);
  ~TBackupServer() override;

  // Sets UserName and StartTime and starts the worker; returns at once.
  void Execute() override;
  // Asks the engine to stop; its device transfer refuses every later block. An abort that
  // comes before the worker has its engine running (the agent stopping right after
  // Execute) stands: the run then ends at once as terminated.
  void Abort() override;
  // Stops through the engine's interface (TTapsterInterface::Stop); a stop before the
  // worker has its engine running stands, as an abort does.
  TStopAnswer Stop() override;
  // Returns once the worker has ended (at once when none was started).
  void WaitFor() override;
  bool ThreadEnded() const override;

 private:
  void ThreadExecute();
  void SendReply(bool Succeeded, const std::string& Report);

  TEngineContext FContext;
  TJobReply FReply;
  std::mutex FInterfaceLock;  // guards FInterface and the three flags below
  jobs::TTapsterInterface* FInterface = nullptr;
  bool FAbortRequested = false;
  bool FStopRequested = false;
  bool FRunEnded = false;  // the engine has returned: nothing is left to stop
  std::atomic<bool> FThreadEnded{false};
  std::thread FThread;
};

}  // namespace agent
