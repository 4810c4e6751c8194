#pragma once
// The background refresh of one server: a thread that waits (bounded) for the server's
// busy flag, configures the connection again when asked, runs the refresh, and posts the
// server's RefreshDone to the UI thread. Owned by the server (TServerInfo::StartRefresh)
// and joined by it; the destructor joins.
//
// A refresh whose wait for the busy flag runs out loads nothing and leaves the busy text
// in the server's FErrorText, so that an interactive refresh can report it.
#include <thread>

#include "jobs/server/ServerInfo.h"

namespace jobs {

class TExecuteThread {
 public:
  // Starts at once. Reconnect: apply the server's connection record first.
  TExecuteThread(TServerInfo& Server, TRefreshKind Kind, bool Reconnect);
  ~TExecuteThread();
  TExecuteThread(const TExecuteThread&) = delete;
  TExecuteThread& operator=(const TExecuteThread&) = delete;

  TRefreshKind Kind() const { return FKind; }
  // Whether the calling thread is this one (RefreshDone runs here when no UI thread is
  // installed, and must not join itself then).
  bool IsCurrent() const { return std::this_thread::get_id() == FThread.get_id(); }

 private:
  void Execute();
  TServerInfo& FServer;
  TRefreshKind FKind;
  bool FReconnect;
  std::thread FThread;
};

}  // namespace jobs
