#pragma once
// One registered SQL Server instance: how to reach it, the facts read from it, its
// databases, the tasks started on it, the operations its agent runs, the agent's
// templates, jobs, history and options. The console keeps one per server of its tree;
// the agent keeps one for its own instance. No window is known here: the server's tree
// node and its change notice are reached through TServerNode and TServerChangeEvent,
// and SendOptions reports a failure through a TServerErrorBox.
//
// Threads: Refresh (ServerRefresh.cpp) runs on at most one worker thread at a time (FBusy)
// and publishes under DataLock(), which the UI thread takes while it reads. The flags are
// atomic. SetState, UpdateNode, SendOptions, StartRefresh, RefreshDone and the node run on
// the UI thread (the agent has no UI thread and no node); the background refresh thread
// is owned by the server and joined. A server that never connected holds its settings and
// empty lists; its database entries are made by the first refresh that finds databases.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "jobs/model/BaseInfo.h"
#include "jobs/sql/ConnectionProperties.h"
#include "jobs/server/DatabaseEntries.h"
#include "jobs/server/DatabaseNodes.h"
#include "jobs/history/LogInfo.h"
#include "jobs/model/Option.h"
#include "jobs/server/ServerProperties.h"
#include "jobs/sql/SqlConnection.h"

namespace jobs {

enum TServerState : std::uint8_t {
  ssUnknown = 0,           // not yet connected
  ssConnected = 1,         // connected with a sysadmin login
  ssPasswordRequired = 2,  // SQL Server login whose password is not remembered
  ssNotSysAdmin = 3,       // connected, the login is not in sysadmin
  ssError = 4,             // the last refresh failed
};

// What a refresh loads, and the kind an OnChange notice names.
enum TRefreshKind : std::uint8_t {
  rkConnect = 0,
  rkAll = 1,
  rkLogin = 2,
  rkService = 3,
  rkDatabases = 4,
  rkJobs = 5,
  rkActivity = 6,
  rkHistory = 7,
  rkTemplates = 8,
  rkViews = 9,  // jobs, history and running operations: what the console's views show
};

// Pictures of a server node: indexes into the tree's image list.
inline constexpr int kPictureServer = 1;
inline constexpr int kPictureNotSysAdmin = 2;
inline constexpr int kPictureProblem = 3;
inline constexpr int kPicturePasswordNeeded = 4;
inline constexpr int kPictureAgentMissing = 6;
inline constexpr int kPictureAgentOlder = 12;

// The tree node that shows one server; the console binds it to its tree item.
// REQUIRES: UI thread.
class TServerNode {
 public:
  virtual ~TServerNode() = default;
  virtual void SetText(const std::string& Text) = 0;
  virtual int ImageIndex() const = 0;
  // Sets the image index and the selected index together.
  virtual void SetImages(int Index) = 0;
};

// Marks a task of FOperations as an agent job (the agent's backup and restore jobs
// derive from it). Its run record names the database it works on and when its turn on
// that database began.
class TAgentJob {
 public:
  virtual ~TAgentJob() = default;
};

class TServerInfo;
class TExecuteThread;

// How long a refresh or an options call waits for a refresh of another thread to end.
inline constexpr std::chrono::seconds kBusyWaitLimit{60};

// What a refresh that may wait for another one came to.
enum class TRefreshOutcome { Loaded, Failed, Busy };

// Fired on the UI thread when a refresh or an operation on the server has ended.
using TServerChangeEvent = std::function<void(TServerInfo& Sender, TRefreshKind Kind)>;
// Shows an error text to the user (an error box with an OK button in the console).
using TServerErrorBox = std::function<void(const std::string& Text)>;

class TServerInfo {
 public:
  static constexpr int kMaxDatabases = static_cast<int>(TDatabaseEntries::kCount);

  // Default options, no connection made yet, every flag false, log ids 0, state
  // ssUnknown, no node. The creator sets FID.
  TServerInfo();
  // Waits for the background refresh and the workers of FOperations (WaitUntilIdle), then
  // frees the operations, templates, jobs, history and activity (each with its items), the
  // query, the connection and the options. REQUIRES: UI thread.
  ~TServerInfo();
  TServerInfo(const TServerInfo&) = delete;
  TServerInfo& operator=(const TServerInfo&) = delete;

  // The alias when it is not empty, else the server name: every text naming the server
  // to the user uses it.
  std::string GetDisplayName() const;
  // Connected as sysadmin and the agent is installed.
  bool IsReady() const;

  TServerState State() const { return FState; }
  // Stores the state and, unless a Refresh runs, brings the node up to date.
  void SetState(TServerState State);
  // Sets the node's text and picture from the state; nothing without a node.
  void UpdateNode();
  TServerNode* Node() const { return FNode; }
  void SetNode(TServerNode* Node) { FNode = Node; }  // not owned

  // Index of the first valid database entry named Name (any letter case); -1 if none.
  int IndexOfDatabase(const std::string& Name) const;
  // True when an agent job in FOperations works on DatabaseName (any letter case) and
  // began its turn on it before StartTime. Every entry is examined.
  bool IsDatabaseBusy(const std::string& DatabaseName, double StartTime) const;

  // Takes the record for the next connection; statements time out after its
  // ExecutionTimeOut.
  void SetConnectionProperties(const TConnectionProperties& Properties);
  const TConnectionProperties& ConnectionProperties() const { return FConnectionProperties; }

  // Fills the server from SQL Server and its agent (ServerRefresh.h says what each kind
  // loads). False after a failure: state ssError, FErrorText "E<step>:<message>". True
  // at once when another Refresh of this server runs.
  bool Refresh(TRefreshKind Kind);
  // Refresh for a worker that must load what it asks for: waits up to FBusyWaitLimit for a
  // refresh of another thread to end instead of returning at once. Busy when the wait ran out
  // (nothing loaded, FErrorText untouched); Failed with FErrorText set as by Refresh.
  // REQUIRES: not the UI thread (it does not process posted work while it waits).
  TRefreshOutcome RefreshWhenFree(TRefreshKind Kind);

  // Starts a background refresh on the server's own thread (TExecuteThread). While one
  // runs the request is queued and started by RefreshDone (two different kinds queue as
  // rkAll). Unless Kind is rkActivity or rkViews the node shows " (refreshing...)". A connection
  // that is closed or whose last refresh failed is configured again from the record
  // first. A failure to start is swallowed; the node shows the state again.
  // REQUIRES: UI thread.
  void StartRefresh(bool Interactive, TRefreshKind Kind);
  // Runs on the UI thread when the background refresh has ended: the node, OnChange with
  // rkAll, then a queued request.
  void RefreshDone();
  // Waits, processing posted UI work, until no background refresh runs and no task of
  // FOperations has a running worker. Queued refreshes are dropped. REQUIRES: UI thread.
  void WaitUntilIdle();
  // Adds a database child per valid entry, keeping the expanded state and the selected
  // database (as they were before a refresh deleted the children). Runs on the UI thread (handed over from a worker); nothing without nodes.
  void RebuildDatabaseNodes();
  // The node's database children and the way to reach the UI thread (empty: the caller's
  // own thread). Not owned; set before the first Refresh.
  void SetDatabaseNodes(TDatabaseNodes* Nodes, TUiThreadCall CallOnUiThread) {
    FDatabaseNodes = Nodes;
    FCallOnUiThread = std::move(CallOnUiThread);
  }

  // Sends FOptions to the agent. Claims FBusy like a refresh (waiting up to FBusyWaitLimit
  // for a running refresh, processing posted UI work meanwhile). On a refusal (non-zero
  // ReturnCode), a wait that ran out or any error the error box shows the agent's text,
  // the busy text or the error's and the result is false. REQUIRES: UI thread.
  bool SendOptions();
  // Sends Options in place of FOptions and assigns them to FOptions (under DataLock) only
  // once the agent has stored them; after a failure FOptions is as it was. Errors as above.
  // REQUIRES: UI thread.
  bool SendOptions(const TOption& Options);
  // Claims FBusy, waiting up to Limit for its holder; true when claimed. OnUiThread: the
  // wait processes posted UI work (REQUIRES: then called on the UI thread).
  bool ClaimBusy(std::chrono::milliseconds Limit, bool OnUiThread);

  SqlConnection& Connection() { return *FConnection; }
  SqlQuery& Query() { return *FQuery; }
  std::mutex& DataLock() { return FDataLock; }
  // The background refresh thread's existence, for tests and the release timer.
  bool HasRefreshThread() const { return FRefreshThread != nullptr; }

  std::string FErrorText;  // last problem; emptied when a refresh starts
  TOption FOptions;
  std::atomic<bool> FInteractive{false};
  std::atomic<bool> FRefreshing{false};  // a background refresh thread runs
  std::atomic<bool> FBusy{false};        // Refresh runs; a second one returns at once
  std::atomic<bool> FRefreshed{false};   // the first Refresh has ended
  std::atomic<bool> FInstalling{false};
  std::atomic<bool> FAgentStarting{false};
  // How long a background refresh, a task's refresh or SendOptions waits for FBusy.
  std::chrono::milliseconds FBusyWaitLimit = kBusyWaitLimit;
  TServerChangeEvent OnChange;
  TServerErrorBox OnErrorBox;
  std::int32_t FLastBackupLogID = 0;   // highest fetched; 0 = none
  std::int32_t FLastRestoreLogID = 0;
  std::string FID;  // GUID text in braces
  std::unique_ptr<TBaseList> FOperations;  // tasks started on this server
  std::unique_ptr<TBaseList> FActivity;    // operations running on the agent
  std::unique_ptr<TBaseList> FTemplates;   // the agent's templates
  std::unique_ptr<TBaseList> FJobs;        // SQL Server Agent jobs of this system
  std::unique_ptr<TLogList> FHistory;      // in the order the agent sent it
  TServerProperties FServerProperties;
  TServiceProperties FServiceProperties;
  int FDatabaseCount = 0;
  TDatabaseEntries FDatabases;  // name order; entries never move
  double FLastFullRefresh = 0;
  double FLastActivityRefresh = 0;

 private:
  std::unique_ptr<SqlConnection> FConnection;
  std::unique_ptr<SqlQuery> FQuery;
  std::atomic<TServerState> FState{ssUnknown};
  TServerNode* FNode = nullptr;
  TDatabaseNodes* FDatabaseNodes = nullptr;
  TUiThreadCall FCallOnUiThread;
  std::optional<TDatabaseNodesView> FNodesBeforeDelete;  // set from deletion to rebuild
  TConnectionProperties FConnectionProperties;
  std::mutex FDataLock;
  std::unique_ptr<TExecuteThread> FRefreshThread;
  std::optional<TRefreshKind> FQueuedRefresh;  // asked for while a refresh ran
  bool FQueuedInteractive = false;
  // Posted work holds a weak reference: it does nothing once the server is gone.
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);

  // The body of Refresh once FBusy is claimed; releases it.
  bool RefreshClaimed(TRefreshKind Kind);
  // Connects and loads what Kind names; Step follows the step under way. Throws as the
  // statements do.
  void LoadClaimed(TRefreshKind Kind, int& Step);
  // Removes the database nodes (on the interface thread where one is set), keeping their
  // view for the rebuild.
  void DeleteDatabaseNodes();
  friend class TExecuteThread;
};

// True when the agent's version text is lower than the console's, compared as plain text
// (byte by byte), as the node picture has always done.
bool IsAgentVersionOlder(const std::string& AgentVersion, const std::string& ConsoleVersion);

}  // namespace jobs
