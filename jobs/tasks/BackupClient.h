#pragma once
// The console's operation on a server with a job: a TBackupInfo that lays out its progress
// window by FAction and runs the action's worker on its own thread. Backups and restores
// go to the server's agent through master..backupcommand (RunAgentCalls); the SQL Server
// Agent job actions and template deletion are RunJobActions' (PerformThread.h); log
// shipping is RunLogShipping's (LogShippingThread.h).
//
// Threads: Execute, Abort, the end handler and the destructor on the UI thread. The worker
// reads the job and, for job actions and log shipping, writes the job's BackupType, job
// ids and restore files; callers leave the job alone until OnFinished. The destructor
// waits for a running worker.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "jobs/model/BackupInfo.h"
#include "jobs/server/ServerInfo.h"
#include "jobs/sql/SqlConnection.h"

namespace jobs {

enum TBackupClientOption { coSaveAsTemplate };

// The window a client shows for its action: the title and the rows, top to bottom.
struct TTaskLayout {
  std::string Title;
  std::vector<std::string> Steps;
};

class TBackupClient : public TBackupInfo {
 public:
  TBackupClient() = default;
  ~TBackupClient() override;

  // Lays out the window (title, rows, shown) and starts the action's worker.
  // REQUIRES: UI thread; the client is in a list of its server (Owner()->Server()); no
  // worker of an earlier Execute still runs its steps (a Retry comes after EndTask).
  void Execute() override;
  // Asks the worker to stop before its next step; a server call in progress ends first.
  void Abort() { FAborted = true; }
  bool IsAborted() const { return FAborted; }
  // The progress window's Cancel (backups and restores), and the worker's later steps but
  // the refresh are left out. The job the running call started is stopped by name, from a
  // thread and connection of its own, found by its payload's ID in the agent's activity:
  // the call then returns the job's own answer, stopped, or done when its data was
  // complete. A job the agent does not list has not begun yet or has just ended, and is
  // looked for again until the call ends; only a call that does not end within 10 seconds
  // so, a call whose agent lists no IDs (an older agent) and a call that starts no job are
  // cancelled on the server (an attention), which stops the job too but mutes its answer.
  // Any thread.
  void Cancel() override;
  // The worker's connection while it calls the agent, with the ID of the job the call
  // starts (empty: it starts none); null when no call runs.
  void SetRunningCall(SqlConnection* Connection, std::string JobID = {});

  // The layout of this client's action with its job slots in use.
  TTaskLayout Layout() const;
  // The client's server: its owner list's server; nullptr before it is added.
  TServerInfo* Server() const { return Owner() ? Owner()->Server() : nullptr; }

  std::set<TBackupClientOption> FOptions;
  // Fired on the UI thread when the worker has ended.
  std::function<void(TBackupClient& Sender)> OnFinished;

 private:
  void RunWorker();
  void ThreadTerminate();
  // The stopper's body: the agent is asked to stop job JobID, again while it does not list
  // the job and the call runs; the running call is cancelled when the agent could not be
  // asked, lists no IDs, or the call outlasts the patience.
  void StopRunningJob(const std::string& JobID);
  void CancelRunningCall();
  // Waits for a stopper that Cancel started. REQUIRES: FCallLock not held.
  void JoinStopper();
  std::atomic<bool> FAborted{false};
  std::mutex FCallLock;  // guards FRunningCall, FRunningJobID and FStopper
  std::condition_variable FCallEnded;  // a call was published or ended
  SqlConnection* FRunningCall = nullptr;
  std::string FRunningJobID;
  std::thread FStopper;  // started by Cancel during a job's call; joined by the worker
};

// The job slots of Job in use (FBackupType not -1), slots 0 to 3.
std::vector<int> SlotsInUse(const TBackupInfo& Job);

// The worker of baBackup and baRestore: sends the job to the agent, then AddTemplate when
// coSaveAsTemplate is set (whatever the backup's outcome), then refreshes the server. For
// baStopAgentJob it stops the SQL Server Agent job that runs the agent's job Name
// (sp_stop_job, so that msdb records it canceled), or, when none does, sends Abort with
// Name; then refreshes.
// On the calling thread, each row reported to OnProgress, and how far the job a backup or
// restore call started has come to OnFigures (TRunWatch).
void RunAgentCalls(TBackupClient& Client, const TTaskProgressEvent& OnProgress, const TStepFiguresEvent& OnFigures);

}  // namespace jobs
