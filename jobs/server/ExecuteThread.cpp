/*
 * Runs one server refresh on its own thread. It claims the busy flag, reapplies the connection
 * record when asked, refreshes, then posts RefreshDone to the UI thread.
 */
#include "jobs/server/ExecuteThread.h"

#include <exception>
#include <mutex>

#include "jobs/server/ServerTexts.h"
#include "jobs/util/SystemHelpers.h"
#include "jobs/util/UiThread.h"

namespace jobs {

TExecuteThread::TExecuteThread(TServerInfo& Server, TRefreshKind Kind, bool Reconnect)
    : FServer(Server), FKind(Kind), FReconnect(Reconnect), FThread([this] { Execute(); }) {}

TExecuteThread::~TExecuteThread() {
  if (FThread.joinable()) FThread.join();
}

void TExecuteThread::Execute() {
  // Polls without processing posted UI work, since this runs on a worker thread.
  if (FServer.ClaimBusy(FServer.FBusyWaitLimit, false)) {
    bool claimed = true;
    if (FReconnect) {
      try {
        const TConnectionProperties record = FServer.ConnectionProperties();
        FServer.SetConnectionProperties(record);
      } catch (const std::exception& error) {
        std::lock_guard lock(FServer.DataLock());
        FServer.FErrorText = error.what();
        // On a failed reconnect the flag is released here, because RefreshClaimed, which otherwise
        // releases it, is skipped.
        FServer.FBusy = false;
        claimed = false;
      }
    }
    if (claimed) {
      if (FKind == rkAll) FServer.FLastFullRefresh = Now();
      FServer.RefreshClaimed(FKind);
    }
  } else {
    std::lock_guard lock(FServer.DataLock());
    FServer.FErrorText = std::string(texts::kServerBusy);
  }
  // The server's destructor resets FAlive, so a post that runs after the server is gone finds this
  // reference expired.
  std::weak_ptr<int> alive = FServer.FAlive;
  TServerInfo* server = &FServer;
  UiThread()->Post([server, alive] {
    if (!alive.expired()) server->RefreshDone();
  });
}

}  // namespace jobs
