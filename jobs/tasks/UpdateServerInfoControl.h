#pragma once
// Reloading the backup and restore history of every server of a list, one row per server
// ("Updating <display name>"), without stopping at a failing one: a server that fails,
// is not connected or stays busy gets "Failed" with the reason.
//
// Threads: Execute and the end handler on the UI thread; the worker calls each server's
// Refresh under TServerInfo's rules. The list is not changed while the task runs.
#include "jobs/model/BaseInfo.h"
#include "jobs/server/ServerList.h"

namespace jobs {

class TUpdateServerInfoControl : public TBaseInfo {
 public:
  TUpdateServerInfoControl() = default;
  ~TUpdateServerInfoControl() override { WaitForWorker(); }

  // REQUIRES: UI thread; FServers set.
  void Execute() override;

  TServerList* FServers = nullptr;  // not owned

 private:
  void ThreadTerminate();
};

// The worker's body, on the calling thread.
class TUpdateServerInfoThread {
 public:
  explicit TUpdateServerInfoThread(TUpdateServerInfoControl& Control) : FControl(Control) {}
  void SetOnProgress(TTaskProgressEvent Handler) { FOnProgress = std::move(Handler); }
  void Execute();

 private:
  TUpdateServerInfoControl& FControl;
  TTaskProgressEvent FOnProgress;
};

}  // namespace jobs
