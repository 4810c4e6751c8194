#pragma once
// The console's main window: the server tree at the left, the tip area and the Jobs,
// In Progress and History pages at the right, and a status bar whose first panel counts
// the running tasks. At its first activation it loads Server.xml, starts the animation and
// the one-second release timer and shows the welcome window; every change of the tree
// (a group or server added, edited, renamed, moved or deleted) is saved to Server.xml at
// once, atomically; closing waits, through the closing dialog, until no task and no refresh
// runs, then saves Server.xml again.
//
// The release timer frees a finished task only when its worker has ended, its progress
// window is hidden and its completion pop-up is not showing. It also keeps the views
// current: when it sees a task end it reloads the views of the task's server, and all of
// any other server the task worked on (a log shipping's destination); the selected server's
// views are reloaded once kViewsRefreshSeconds have passed since their last load, and every
// kBusyRefreshSeconds while its agent reports running work, so that a job SQL Server Agent
// runs on its own shows without F5; while the In Progress page shows running work, its
// operations are read every kProgressRefreshSeconds for their progress. The History grid is
// built again only when the selected node or the server's history changed: a tab change or
// a refresh that brought no history rebuilds nothing.
//
// REQUIRES: the UI thread.
#include <QLabel>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "console/core/ServerTree.h"
#include "console/gui/frame/ServerViews.h"
#include "jobs/model/BackupInfo.h"
#include "jobs/model/BaseInfo.h"
#include "jobs/server/ServerList.h"
#include "jobs/tasks/BackupClient.h"

class QStackedWidget;
class QTabWidget;
class QTreeView;
class QTreeWidget;

namespace console::gui {

class TServerTreeModel;
class TServerTreeView;
class TGridView;
class TMainActions;
class TWaitForCloseForm;
class TConsoleCertificateTrust;
class TGettingStartedForm;

class TArkwellManagerForm : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr int kViewsRefreshSeconds = 30;
  static constexpr int kBusyRefreshSeconds = 5;
  static constexpr double kProgressRefreshSeconds = 0.9;  // under the one-second tick, which may run late
  static constexpr int kJobCommandWaitMs = 60000;

  // SettingsFolder: where Server.xml and LocalSetting.xml live.
  explicit TArkwellManagerForm(QString SettingsFolder, QWidget* Parent = nullptr);
  ~TArkwellManagerForm() override;

  // Tasks that belong to no server (conversions).
  jobs::TBaseList& Tasks() { return *FTasks; }
  TServerTree& Tree() { return FTree; }
  // REQUIRES: the first activation has run.
  jobs::TServerList& Servers() { return *FServerList; }
  TWaitForCloseForm& WaitForCloseForm() const { return *FWaitForCloseForm; }
  TGettingStartedForm* GettingStartedForm() const { return FGettingStarted; }
  bool FirstActivationDone() const { return !FFirstActivation; }

  jobs::TServerInfo* GetServerOfNode(const TTreeNode* Node) const { return console::GetServerOfNode(Node); }
  std::string GetServerIDOfNode(const TTreeNode* Node) const;
  jobs::TServerInfo* GetSelectedServer() const { return GetServerOfNode(FTree.Selected()); }

  // A refresh or an operation on Server ended (nullptr: no particular server).
  void HandleServerChange(jobs::TServerInfo* Server, jobs::TRefreshKind Kind);
  void CountServers();
  int ConnectedCount() const { return FConnectedCount; }
  int ReadyCount() const { return FReadyCount; }
  // One tick of the release timer.
  void TimerReleaseTimer();
  // The status bar's count of the user's running tasks and their titles (its tool tip).
  void ShowRunningTasks();
  // The release timer; tests stop it to see what follows from events alone.
  QTimer& ReleaseTimer() { return FTimerRelease; }
  // Shows again every hidden progress window of an unfinished server operation.
  void ShowHiddenProgressWindows();
  // The problem window of a server whose login is not a sysadmin or whose refresh failed;
  // for a server refused for showing another certificate than the trusted one, the
  // question whether to trust the new one (both fingerprints shown), which pins it and
  // connects again.
  void ReportServerProblem(jobs::TServerInfo& Server);
  // Rebuilds the views when the selection changed since the last build, or when forced.
  void RefreshViews(bool Force, jobs::TRefreshKind Kind);
  void DrawSelectedPath();

  // Commands and views (MainWindowCommands.cpp).
  TMainActions& Actions() const { return *FActions; }
  TGridView& GridJobs() const { return *FListJobs; }
  TGridView& GridInProgress() const { return *FListInProgress; }
  TGridView& GridHistory() const { return *FListHistory; }
  // Registers a server under Group (top level when nullptr): a new ID, its node, state
  // ssUnknown, selected, its changes reported to HandleServerChange. No refresh is started.
  jobs::TServerInfo& AddServer(const jobs::TConnectionProperties& Properties, TTreeNode* Group);
  // Applies the enabling rules to the actions.
  void UpdateActions();
  // Start, Stop, Delete (after its question) or Edit on the job of the Jobs grid's current
  // row, found again by its key. While the server refreshes in the background the command
  // waits for the refresh to end (at most kJobCommandWaitMs), so that a press is never lost.
  void actJobStartExecute(jobs::TBackupAction Action);
  void actJobDeleteExecute();
  void actJobEditExecute();
  // Stops the work of the In Progress view's selected row on its agent.
  void actInProgressStopExecute();
  // The backup wizard: back up now, or new scheduled jobs (Schedule), for the selected node.
  void actBackupExecute(bool Schedule);
  void actHistoryPropertiesExecute();
  void actRestoreExecute(bool FromHistoryRow);
  // The options dialog for the selected node's server (none for other nodes), modal.
  void actToolsOptionExecute();
  // The Online Update window, modal.
  void actHelpUpdateExecute();
  // The history report window, modal, on the ready servers; the selected node's is checked.
  void actToolsReportingExecute();
  // Commands on tree nodes (TreeNodeCommands.cpp).
  void actAddGroupExecute();
  void ShowAddServerDialog();
  void actEditExecute();
  void actDeleteExecute();
  void actRefreshExecute();
  void actPropertiesExecute();
  void LabelSQLAgentLinkClick();
  // Moves the selected node onto the group Target by the tree's rules; true when it moved.
  bool DropSelectedOn(TTreeNode* Target);
  // Gives Group the name, trimmed; refused (with a message) when the level has a group of
  // that name in another letter case or the name is empty. True when it was renamed.
  bool RenameGroup(TTreeNode& Group, const QString& Name);

  // The log-shipping wizard, its source the selected server and database.
  void actToolsLogShippingExecute();

  // The install wizard for the selected node's server unless an installation runs there;
  // Finish starts the install task (the setup program beside the console).
  void actInstallExecute();

 signals:
  // The welcome window's Add Server item was clicked.
  void AddServerRequested();

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  // The desktop's settings changed (palette, font): the tip area is drawn again.
  void changeEvent(QEvent* Event) override;

 private:
  // Runs Command with the job of Key (as a client for Action) once Server (by ID) no longer
  // refreshes; drops it when the server is gone, no longer lists the job, or WaitedMs
  // reaches kJobCommandWaitMs.
  using TJobCommand = std::function<void(jobs::TServerInfo&, std::unique_ptr<jobs::TBackupClient>)>;
  void RunJobCommandWhenIdle(const std::string& ServerID, const std::string& Key, jobs::TBackupAction Action,
                             const TJobCommand& Command, int WaitedMs);
  void FormActivate();
  bool MayClose();
  void SaveServerList();
  // Keeps the fingerprint the user trusted in the entry of every server of that name.
  void PinCertificate(const std::string& ServerName, const std::string& Fingerprint);
  // True when Server's failed refresh was the refusal of a replaced certificate, which the
  // user was then offered to trust.
  bool OfferReplacedCertificate(jobs::TServerInfo& Server);
  // The titles of the user's running tasks, of the main list and of every server.
  QStringList RunningTaskTitles() const;
  int CountRunningWork() const;
  // Adds a row to the closing dialog while it waits.
  void ListWaitingTask(const QString& Title);
  void ReleaseFinished(jobs::TBaseList& List, int Index);
  // The first tick that finds Task of Owner ended reloads the views of the servers it
  // worked on; a task running again (Retry) is noticed anew.
  void NoticeTaskEnd(jobs::TServerInfo& Owner, const jobs::TBaseInfo& Task, bool Running);
  // The selected server's views, reloaded by the rule above.
  void RefreshSelectedViews();
  void FillViews(const TTreeNode* Node, jobs::TRefreshKind Kind);
  // Every server, from the last to the first; none before the first activation.
  void EachServer(const std::function<void(jobs::TServerInfo&)>& Visit) const;

  QString FSettingsFolder;
  QString FServerListFile;
  bool FFirstActivation = true;
  std::unique_ptr<jobs::TServerList> FServerList;  // made at the first activation
  std::shared_ptr<TConsoleCertificateTrust> FCertificateTrust;  // installed at the first activation
  std::unique_ptr<jobs::TBaseList> FTasks;
  const TTreeNode* FLastSelected = nullptr;
  bool FViewsBuilt = false;
  int FConnectedCount = 0;
  int FReadyCount = 0;
  bool FInTick = false;
  bool FDestroying = false;
  std::set<const jobs::TBaseInfo*> FEndsNoticed;  // tasks whose end was acted on

  TServerTree FTree;
  TServerTreeView* FTreeView;
  TServerTreeModel* FTreeModel;
  QStackedWidget* FPageControlTip;
  QLabel* FImageSelectedPath;
  QLabel* FLabelInstallTip;
  QLabel* FLabelInstallLink;
  QTabWidget* FPageControl;
  TGridView* FListJobs;
  TGridView* FListInProgress;
  TGridView* FListHistory;
  TActivityMeters FActivityMeters;
  std::map<std::string, double> FViewsRefreshStarted;  // by server ID: when a views refresh was started
  // What the History grid shows: the server, the node's database and the history version.
  struct THistoryShown {
    std::string ServerID;
    std::string Database;
    std::uint64_t Version = 0;
    bool operator==(const THistoryShown&) const = default;
  };
  std::optional<THistoryShown> FHistoryShown;
  std::unique_ptr<TMainActions> FActions;
  void ConnectCommands();
  void ConnectTreeCommands();
  void ConnectHelpCommands();
  // Servers of Node's subtree (Node itself included) that still work: running tasks, a
  // worker holding the server, or a task of another server that uses it.
  std::vector<jobs::TServerInfo*> BusyServersIn(const TTreeNode* Node) const;
  // Removes every server of Node's subtree from the list, waiting for each one's refresh.
  void FreeServersInSubtree(TTreeNode* Node);
  QWidget* FPanelSQLAgentTip;
  QLabel* FStatusTasks;
  QLabel* FStatusText;
  QTimer FTimerRelease;
  TWaitForCloseForm* FWaitForCloseForm;
  TGettingStartedForm* FGettingStarted = nullptr;
};

}  // namespace console::gui
