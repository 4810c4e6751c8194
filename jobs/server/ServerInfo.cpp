/*
 * Implements the server node's display, database lookups, the busy-flag claim, background refresh
 * scheduling and sending options to the agent. StartRefresh creates a TExecuteThread; the
 * RefreshDone it posts clears FRefreshing, notifies OnChange and starts the single queued request.
 * WaitUntilIdle drains this chain before the destructor frees the lists. The background refresh
 * and SendOptions both claim FBusy before using the query.
 */
#include "jobs/server/ServerInfo.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "jobs/server/ExecuteThread.h"
#include "jobs/sql/SQLModule.h"
#include "jobs/server/ServerTexts.h"
#include "jobs/util/SystemHelpers.h"
#include "jobs/util/UiThread.h"
#include "pipes/CommandParser.h"
#include "platform/Text.h"

namespace jobs {

namespace {

using platform::SameText;

// States other than these three, including ssConnected and ssUnknown, show the plain server
// picture.
int StatePicture(TServerState State) {
  switch (State) {
    case ssPasswordRequired: return kPicturePasswordNeeded;
    case ssNotSysAdmin: return kPictureNotSysAdmin;
    case ssError: return kPictureProblem;
    default: return kPictureServer;
  }
}

}  // namespace

std::string DatabaseDisplayName(const TDatabaseProperties& Database) {
  // The first matching state wins, so a database that is both restoring and read-only shows only
  // the restoring suffix.
  if (Database.IsRestoring || Database.IsRecovering) return Database.Name + std::string(texts::kRestoringSuffix);
  if (Database.IsEmergency) return Database.Name + std::string(texts::kEmergencySuffix);
  if (Database.IsSuspect) return Database.Name + std::string(texts::kSuspectSuffix);
  if (Database.IsReadOnly) return Database.Name + std::string(texts::kReadOnlySuffix);
  return Database.Name;
}

bool IsAgentVersionOlder(const std::string& AgentVersion, const std::string& ConsoleVersion) {
  return AgentVersion < ConsoleVersion;
}

// FQuery is built on *FConnection, which is already made because FConnection is declared before
// FQuery.
TServerInfo::TServerInfo()
    : FOperations(std::make_unique<TBaseList>(this)),
      FActivity(std::make_unique<TBaseList>(this)),
      FTemplates(std::make_unique<TBaseList>(this)),
      FJobs(std::make_unique<TBaseList>(this)),
      FHistory(std::make_unique<TLogList>()),
      FConnection(std::make_unique<SqlConnection>()),
      FQuery(std::make_unique<SqlQuery>(*FConnection)) {}

TServerInfo::~TServerInfo() {
  // OnChange is cleared first so a RefreshDone processed during the wait notifies no one. FAlive
  // is then reset so any RefreshDone still posted skips this server.
  OnChange = nullptr;
  WaitUntilIdle();
  FAlive.reset();
  FRefreshThread.reset();
  FOperations.reset();
  FTemplates.reset();
  FJobs.reset();
  FHistory.reset();
  FActivity.reset();
  FQuery.reset();
  FConnection.reset();
}

std::string TServerInfo::GetDisplayName() const {
  return FConnectionProperties.Alias.empty() ? FConnectionProperties.ServerName : FConnectionProperties.Alias;
}

bool TServerInfo::IsReady() const { return FState == ssConnected && FServiceProperties.Installed; }

void TServerInfo::SetState(TServerState State) {
  FState = State;
  if (!FBusy) UpdateNode();
}

void TServerInfo::UpdateNode() {
  if (!FNode) return;
  std::string text = GetDisplayName();
  int picture = kPictureServer;
  // While refreshing, the text gets the suffix and the state picture is not used. Example: with
  // ssConnected, not refreshing and no agent installed, the picture starts at 1 and becomes
  // kPictureAgentMissing below.
  if (FRefreshing) {
    text += texts::kRefreshingSuffix;
  } else {
    picture = StatePicture(FState);
  }
  if (picture == kPictureServer && FState != ssUnknown) {
    if (!FServiceProperties.Installed) {
      picture = kPictureAgentMissing;
    } else if (IsAgentVersionOlder(FServiceProperties.Version, GetProgramVersion(true))) {
      picture = kPictureAgentOlder;
    }
  }
  FNode->SetText(text);
  if (FNode->ImageIndex() != picture) FNode->SetImages(picture);
}

int TServerInfo::IndexOfDatabase(const std::string& Name) const {
  for (int i = 0; i < FDatabaseCount; ++i)
    if (SameText(FDatabases[static_cast<size_t>(i)].Name, Name)) return i;
  return -1;
}

bool TServerInfo::IsDatabaseBusy(const std::string& DatabaseName, double StartTime) const {
  bool busy = false;
  for (int i = FOperations->Count() - 1; i >= 0; --i) {
    const TBaseInfo* task = FOperations->Items(i);
    if (!dynamic_cast<const TAgentJob*>(task)) continue;
    const TRunProperties& run = task->RunProperties();
    if (run.Finished) continue;  // an ended job holds nothing until the release timer frees it
    // There is no early return, and the comparison is strict. A job whose start time equals
    // StartTime is therefore not counted, so a job asking with its own start time does not find
    // itself.
    busy = busy || (SameText(run.DatabaseName, DatabaseName) && run.DatabaseStartTime < StartTime);
  }
  return busy;
}

void TServerInfo::SetConnectionProperties(const TConnectionProperties& Properties) {
  FConnectionProperties = Properties;
  ApplyConnection(FConnectionProperties, *FConnection, false);
  FQuery->SetCommandTimeout(FConnectionProperties.ExecutionTimeOut);
}

bool TServerInfo::ClaimBusy(std::chrono::milliseconds Limit, bool OnUiThread) {
  // exchange returns the old value, so the claim succeeds only for the caller that turned FBusy
  // from false to true.
  const auto claim = [this] { return !FBusy.exchange(true); };
  if (OnUiThread) return WaitProcessingPending(claim, Limit);
  const auto deadline = std::chrono::steady_clock::now() + Limit;
  // Polls every 10 ms. With a zero Limit it tries once and fails if FBusy is held.
  while (!claim()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void TServerInfo::StartRefresh(bool Interactive, TRefreshKind Kind) {
  FInteractive = Interactive;
  // A refreshing flag with no thread object can never be ended by a RefreshDone, so it is cleared
  // before deciding whether to queue.
  if (!FRefreshThread) FRefreshing = false;
  if (FRefreshing) {
    // Queued kinds merge: with none queued, Kind is kept; the same kind again is kept; a different
    // kind (e.g. rkJobs, then rkHistory) becomes rkAll.
    FQueuedRefresh = FQueuedRefresh && *FQueuedRefresh != Kind ? rkAll : Kind;
    FQueuedInteractive = FQueuedInteractive || Interactive;
    return;
  }
  FRefreshing = true;
  try {
    if (Kind != rkActivity && Kind != rkViews) UpdateNode();
    bool reconnect = !FConnection->Connected();
    {
      // The worker writes FErrorText under this lock. Any non-empty text makes the new thread
      // configure the connection again.
      std::lock_guard lock(FDataLock);
      reconnect = reconnect || !FErrorText.empty();
    }
    FRefreshThread.reset();  // an earlier thread has ended (RefreshDone ran): joined here
    FRefreshThread = std::make_unique<TExecuteThread>(*this, Kind, reconnect);
  } catch (const std::exception&) {
    FRefreshing = false;
    UpdateNode();
  }
}

void TServerInfo::RefreshDone() {
  FRefreshing = false;
  UpdateNode();
  if (OnChange) OnChange(*this, rkAll);
  // Resetting here would make the thread join itself. The object stays until the next StartRefresh
  // or WaitUntilIdle resets it.
  if (FRefreshThread && FRefreshThread->IsCurrent()) return;  // no UI thread: the next start joins it
  // The worker posted this call as its last step, so the join waits only for that thread to
  // return.
  FRefreshThread.reset();
  if (FQueuedRefresh) {
    const TRefreshKind kind = *FQueuedRefresh;
    const bool interactive = FQueuedInteractive;
    FQueuedRefresh.reset();
    FQueuedInteractive = false;
    StartRefresh(interactive, kind);
  }
}

void TServerInfo::WaitUntilIdle() {
  FQueuedRefresh.reset();
  WaitProcessingPending([this] {
    // While a refresh runs, its posted RefreshDone still has to be processed, so the wait
    // continues.
    if (FRefreshing && FRefreshThread) return false;
    FQueuedRefresh.reset();  // a RefreshDone that ran meanwhile starts nothing more
    for (int i = 0; FOperations && i < FOperations->Count(); ++i)
      if (FOperations->Items(i)->IsWorkerRunning()) return false;
    return true;
  });
  FRefreshThread.reset();
}

bool TServerInfo::SendOptions() { return SendOptions(FOptions); }

bool TServerInfo::SendOptions(const TOption& Options) {
  const auto refuse = [this](const std::string& text) {
    if (OnErrorBox) OnErrorBox(text);
    return false;
  };
  if (!ClaimBusy(FBusyWaitLimit, true)) return refuse(std::string(texts::kServerBusy));
  struct Release {
    std::atomic<bool>& busy;
    ~Release() { busy = false; }
  } release{FBusy};
  try {
    const std::string call = std::string(texts::kSetOptionsCallStart) +
                             pipes::EscapeArgument(Options.SaveToPayload()) +
                             std::string(texts::kSetOptionsCallEnd);
    RunSQLTemplate(*FQuery, call, true);
    // A non-zero return code means the agent refused the options, and its info text goes to the
    // error box.
    if (FQuery->FieldByName(texts::kReturnCodeField).AsInteger() != 0)
      return refuse(FQuery->FieldByName(texts::kReturnInfoField).AsString());
    // The no-argument overload passes FOptions itself, which needs no copy. Other options are
    // stored only once the agent accepted them, under the lock that readers take.
    if (&Options != &FOptions) {
      const std::lock_guard<std::mutex> lock(FDataLock);
      FOptions = Options;
    }
    return true;
  } catch (const std::exception& error) {
    return refuse(error.what());
  }
}

}  // namespace jobs
