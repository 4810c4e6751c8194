#pragma once
// The restore wizard: prepares one restore on one server and hands it to the server's
// agent as a TBackupClient of kind baRestore. The user picks a restore point of the
// server's backup history (the wizard works out the files it needs) or names backup
// files on the server; every file is checked through the agent before it may be used,
// then the destination (with the names and folders of its files), an optional backup of
// the tail of the log, the recovery state, a point in time and a notice mail are chosen.
//
// Pages: 0 Source, 1 Required Files (history mode only), 2 Destination, 3 Backup Log
// (only when the tail of an existing database can be backed up), 4 Option, 5 Summary.
// Each page is a class of its own in restore/ that keeps its widgets; the wizard keeps the
// page flow, the rules that span pages and the file checks. File checks run on a worker
// with a connection of its own; while they run the busy panel covers the grid and the
// pages cannot be left. The rules without windows live in
// console/core (RestoreChain.h, RestoreFileChecks.h, RestoreJob.h).
//
// REQUIRES: the UI thread. The servers outlive the form.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "console/core/RestoreFileChecks.h"
#include "console/core/RestoreJob.h"
#include "console/core/ServerTree.h"
#include "console/gui/wizards/WizardForm.h"
#include "console/gui/wizards/restore/RestoreGrid.h"
#include "jobs/model/BaseInfo.h"
#include "jobs/server/ServerList.h"

class QTableWidget;

namespace console::gui {

class TExecutingPanel;
namespace restore {
class TSourcePage;
class TRequiredFilesPage;
class TDestinationPage;
class TBackupLogPage;
class TOptionPage;
}  // namespace restore

// Starts a backup of the tail of Database's log on Server that posts WM_TASKCLOSED to
// Notify when its window closes; false when nothing was started. By default the backup
// wizard in its tail-log mode, shown modally.
using TTailLogBackup =
    std::function<bool(QWidget* Owner, jobs::TServerInfo& Server, const std::string& Database, jobs::TNotifyWindow& Notify)>;

class TRestoreWizardForm : public TWizardForm, public jobs::TNotifyWindow {
  Q_OBJECT
 public:
  explicit TRestoreWizardForm(QWidget* Parent = nullptr);
  ~TRestoreWizardForm() override;

  // Fills the server combos with the ready servers of ServerList and selects ServerID;
  // with HistoryEntry (Restore on a history row) its database and restore point are
  // chosen, else the database of Node when it is a database node.
  void Start(jobs::TServerList& ServerList, const TTreeNode* Node, const std::string& ServerID,
             const jobs::TLogInfo* HistoryEntry);

  // WM_TASKCLOSED of the tail-log backup's progress window (LParam 0 success, -1 failure).
  void PostMessage(unsigned Message, std::intptr_t WParam, std::intptr_t LParam) override;

  // Seams for tests; the server folder browser by default.
  TPickServerFiles FPickServerFiles;
  TPickServerFolder FPickServerFolder;
  TTailLogBackup FTailLogBackup;

  // The job Finish would start, filled as Finish fills it (also Script to Clipboard's).
  void FillClient(jobs::TBackupInfo& Client);
  bool IsChecking() const { return FChecking; }

  enum : int { kPageSource = 0, kPageRequiredFiles, kPageDestination, kPageBackupLog, kPageOption, kPageConfirmation };

 protected:
  bool CanLeavePage(int Index) const override;
  void EnterPage(int Index) override;
  void PageChanged(int Index) override;
  void BuildSummary(QTextEdit* Summary) override;
  QString StepText(int Index) const override;
  void Finish() override;
  void closeEvent(QCloseEvent* Event) override;
  void reject() override;

 private:
  struct TCheckRequest {
    std::string FileID;
    std::string FileName;
    std::string Password;
  };

  bool HistoryMode() const;
  restore::TFileSet& ActiveSet();
  const restore::TFileSet& ActiveSet() const;
  jobs::TServerInfo* ActiveServer() const;
  restore::TPageServices Services();
  void ConnectPages();

  void SourceChanged();
  void ServerChanged();
  void DatabaseChanged();
  void SelectSourceDatabase(const std::string& Name);
  void AddTypedOrBrowsedFiles();
  // What the source page shows of the server: its databases and how much history it had.
  struct TShownServer {
    std::vector<std::string> Databases;
    int HistoryCount = 0;
  };
  TShownServer ShownServerState() const;
  void FollowServer();
  void EnterRequiredFiles();
  void DeleteFile();
  void PurgeFiles();

  // Starts the checks on the worker; the grid shows each result as it arrives.
  void CheckBackupFiles(std::vector<TCheckRequest> Requests, restore::TFileSet& Set, const QString& Message);
  void AddFiles(const std::vector<std::string>& Names, restore::TFileSet& Set);
  void CheckDone(restore::TFileSet* Set, const jobs::TRestoreFileInfo& Result);
  void ChecksEnded(int Run);
  void StopChecks();
  void ShowFileRow(const jobs::TRestoreFileInfo& File, restore::TFileSet& Set, int Row);
  bool ValidateFiles(const restore::TFileSet& Set) const;
  void EnterPassword();
  void BrowseFailedRow(restore::TFileSet& Set, const std::string& ID);

  void EnterDestination();
  void DestinationChanged();
  void BackupNow();
  void TailLogClosed(std::intptr_t LParam);
  void AddTailLogFile();
  void PrepareOptionPage();

  restore::TSourcePage* FSource;
  restore::TRequiredFilesPage* FRequired;
  restore::TDestinationPage* FDestination;
  restore::TBackupLogPage* FBackupLog;
  restore::TOptionPage* FOption;
  TExecutingPanel* FBusyPanel = nullptr;
  TShownServer FShownServer;
  std::vector<std::string> FKnownBackups;  // the destination's backup sets before its tail-log backup
  struct {
    std::string Database, File;  // the tail-log backup made in this wizard, kept on the server
  } FTailLog;
  std::string FRequiredProblem;  // a gap in the log chain of the restore point
  // The last validated set (UpdateButtons validates the active page's set).
  mutable TFileValidation FValidation;
  bool FForward = false;  // Next is activating the page: its entry work runs
  bool FChecking = false;
  std::set<std::string> FBeingChecked;  // IDs of the files whose check has not answered yet
  int FCheckRun = 0;  // the run whose end is awaited; ends of stopped runs are ignored
  int FPasswordRun = 0;          // the run that tried a typed password
  int FLockedBefore = 0;         // files locked when it started
  bool FWrongPassword = false;   // it opened none of them: said beside the password link
  std::thread FCheckThread;
  std::shared_ptr<std::atomic<bool>> FStopChecks;
};

}  // namespace console::gui
