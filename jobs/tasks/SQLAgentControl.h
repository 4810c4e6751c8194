#pragma once
// Starting SQL Server Agent on one server through SQL Server (StartSQLAgent), waiting
// while it reports a starting state, then reloading the server's jobs. Two rows: "Start
// SQL Server Agent", "Updating SQL Server Information". The wait is bounded: after
// FMaxPolls polls the first row fails. The server's FAgentStarting is set by Execute and
// cleared by the destructor, so the console offers no second start meanwhile.
//
// Threads: Execute, the end handler and the destructor on the UI thread; the worker uses
// a connection of its own and the server's Refresh (TServerInfo's rules).
#include <chrono>

#include "jobs/model/BaseInfo.h"
#include "jobs/server/ServerInfo.h"

namespace jobs {

class TSQLAgentControl : public TBaseInfo {
 public:
  TSQLAgentControl() = default;
  ~TSQLAgentControl() override;

  // REQUIRES: UI thread; FServer set.
  void Execute() override;

  TServerInfo* FServer = nullptr;  // not owned
  std::chrono::milliseconds FPollInterval{5000};
  int FMaxPolls = 24;

 private:
  void ThreadTerminate();
};

// The worker's body, on the calling thread.
class TSQLAgentThread {
 public:
  explicit TSQLAgentThread(TSQLAgentControl& Control) : FControl(Control) {}
  void SetOnProgress(TTaskProgressEvent Handler) { FOnProgress = std::move(Handler); }
  void Execute();

 private:
  TSQLAgentControl& FControl;
  TTaskProgressEvent FOnProgress;
};

}  // namespace jobs
