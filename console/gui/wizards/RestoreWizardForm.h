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
// File checks run on a worker with a connection of its own; while they run the busy
// panel covers the grid and the pages cannot be left. The rules without windows live in
// console/core (RestoreChain.h, RestoreFileChecks.h, RestoreJob.h).
//
// REQUIRES: the UI thread. The servers outlive the form.
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "console/core/RestoreFileChecks.h"
#include "console/core/RestoreJob.h"
#include "console/core/ServerFolders.h"
#include "console/core/ServerTree.h"
#include "console/gui/wizards/WizardForm.h"
#include "jobs/model/BaseInfo.h"
#include "jobs/server/ServerList.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QSlider;
class QStackedWidget;
class QTableWidget;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace console::gui {

class TExecutingPanel;

// The server folder browser: files (empty when cancelled) or a folder (none when cancelled).
using TPickServerFiles = std::function<std::vector<std::string>(QWidget* Owner, jobs::TServerInfo& Server,
                                                                const std::string& StartPath, TFileKind Kind,
                                                                bool MultiSelect)>;
using TPickServerFolder = std::function<std::optional<std::string>(QWidget* Owner, jobs::TServerInfo& Server,
                                                                   const std::string& StartPath, TFileKind Kind)>;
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

  // Source page.
  QComboBox* ComboBoxSource;
  QStackedWidget* cxPageControlSource;
  QComboBox* ComboBoxHistoryServer;
  QComboBox* ComboBoxDatabase;
  QTableWidget* GridViewHistory;
  QComboBox* ComboBoxFileServer;
  QLineEdit* EditFileName;
  QPushButton* btnAdd;
  QPushButton* btnDelete;
  QPushButton* btnPurge;
  QTableWidget* GridViewFiles;
  QWidget* PanelFilesInfo;
  QLabel* IconFiles;
  QLabel* LabelFilesInfo;
  QLabel* LabelEnterPasswordFromFiles;
  // Required files page.
  QTableWidget* GridViewRequiredFiles;
  QWidget* PanelRequiredFilesInfo;
  QLabel* IconRequiredFiles;
  QLabel* LabelRequiredFilesInfo;
  QLabel* LabelEnterPasswordFromHistory;
  // Destination page.
  QRadioButton* RadioButtonExistDatabase;
  QComboBox* ComboBoxExistDatabase;
  QRadioButton* RadioButtonNewBackup;
  QLineEdit* EditNewBackup;
  QLabel* LabelCheckName;
  QLabel* LabelCheckDatabase;
  QLabel* LabelConnections;  // the other connections in the database overwritten
  QCheckBox* CheckBoxCloseConnections;
  QTreeWidget* PropertiesFileGroup;
  QPushButton* btnBrowseTreeItem;
  // Backup log page.
  QLabel* LabelInforamtion;
  QLabel* LabelHowToProceed;
  QRadioButton* RadioButtonBackupLog;
  QRadioButton* RadioButtonDiscardLog;
  QPushButton* btnBackupNow;
  QLabel* LabelBackupLogResult;
  QLabel* ImageBackupSuccessful;
  QLabel* ImageBackupError;
  QLabel* LabelNext;
  // Option page.
  QRadioButton* RadioButtonOperational;
  QRadioButton* RadioButtonNoOperational;
  QRadioButton* RadioButtonReadOnly;
  QLabel* LabelUndoFIle;
  QLineEdit* EditUndoFile;
  QPushButton* btnUndoFIle;
  QLabel* LabelInvalidFilename;
  QCheckBox* CheckBoxToPoint;
  QLabel* LabelLog;
  QComboBox* ComboBoxTransactionLog;
  QDateEdit* DateTimePickerDatePoint;
  QTimeEdit* DateTimePickerTimePoint;
  QSlider* TrackBarTime;
  QCheckBox* CheckBoxSendMail;
  QLabel* LabelSendMail;
  QLineEdit* EditMailTo;
  QMenu* PopupMenuSummary;
  QAction* MenuScriptToClipboard;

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

  void BuildSourcePage();
  void BuildRequiredFilesPage();
  void BuildDestinationPage();
  void BuildBackupLogPage();
  void BuildOptionPage();

  bool HistoryMode() const;
  jobs::TRestoreFileList& ActiveFiles();
  const jobs::TRestoreFileList& ActiveFiles() const;
  QTableWidget* ActiveGrid() const;
  QComboBox* ActiveServerCombo() const;
  jobs::TServerInfo* ActiveServer() const;
  std::string DestinationName() const;
  const jobs::TDatabaseProperties* SelectedDatabase(const QComboBox* Combo) const;

  void FillDatabaseCombo(QComboBox* Combo);
  void SelectDatabase(QComboBox* Combo, const std::string& Name);
  void ServerChanged();
  void SourceChanged();
  void DatabaseChanged();
  void HistoryRowChosen(int Row);
  // What the source page shows of the server: its databases and how much history it had.
  struct TShownServer {
    std::vector<std::string> Databases;
    int HistoryCount = 0;
  };
  TShownServer ShownServerState() const;
  void FollowServer();
  std::string CheckedHistoryID() const;
  void EnterRequiredFiles();

  // Starts the checks on the worker; the grid shows each result as it arrives.
  void CheckBackupFiles(std::vector<TCheckRequest> Requests, jobs::TRestoreFileList& List, QTableWidget* Grid,
                        const QString& Message);
  void AddFiles(const std::vector<std::string>& Names, jobs::TRestoreFileList& List, QTableWidget* Grid);
  void CheckDone(jobs::TRestoreFileList* List, QTableWidget* Grid, const jobs::TRestoreFileInfo& Result);
  void ChecksEnded(int Run);
  void StopChecks();
  void ShowFileRow(const jobs::TRestoreFileInfo& File, QTableWidget* Grid, int Row);
  int RowOfFile(QTableWidget* Grid, const std::string& ID) const;
  bool ValidateFiles(const jobs::TRestoreFileList& List, QWidget* Panel, QLabel* PasswordLink, QLabel* InfoLabel,
                     QLabel* Icon) const;
  void EnterPassword();
  void BrowseFailedRow(QTableWidget* Grid, int Row);
  void DeleteFile();
  void PurgeFiles();

  void EnterDestination();
  void DestinationChanged();
  void BuildFileTree();
  TFileTree TreeFromView() const;
  void TreeToView(const TFileTree& Tree);
  void PropertiesFileGroupExecute(QTreeWidgetItem* Item);
  bool CanLeaveDestination() const;
  // Counts, on a worker, the other connections in the database to be overwritten.
  void CountConnections();
  void ConnectionsCounted(const std::string& Database, int Count);
  void EnterBackupLog();
  void BackupNow();
  void TailLogClosed(std::intptr_t LParam);
  void AddTailLogFile();
  void PrepareOptionPage();
  void ShowLatestPoint(const jobs::TRestoreFileList& Files);
  void EnterOptionPage();
  void RecoveryChanged();
  void PointInTimeChanged();
  void UpdateLogRange();
  void TransactionLogChanged();
  void TrackBarTimeChange();
  // A typed date or time moves the slider to it.
  void PointTyped();
  void ScriptToClipboard();

  jobs::TRestoreFileList FHistoryFiles;
  jobs::TRestoreFileList FBrowsedFiles;
  TExecutingPanel* FBusyPanel = nullptr;
  TShownServer FShownServer;
  std::string FLastPreselected;
  std::string FLastTailLogDatabase;
  std::vector<std::string> FKnownBackups;  // the destination's backup sets before its tail-log backup
  struct {
    std::string Database, File;  // the tail-log backup made in this wizard, kept on the server
  } FTailLog;
  std::string FRequiredProblem;  // a gap in the log chain of the restore point
  // The last validated set (UpdateButtons validates the active page's set).
  mutable TFileValidation FValidation;
  double FLogDate = 0, FRangeStart = 0;
  bool FForward = false;  // Next is activating the page: its entry work runs
  bool FChecking = false;
  std::set<std::string> FBeingChecked;  // IDs of the files whose check has not answered yet
  int FCheckRun = 0;  // the run whose end is awaited; ends of stopped runs are ignored
  int FPasswordRun = 0;          // the run that tried a typed password
  int FLockedBefore = 0;         // files locked when it started
  bool FWrongPassword = false;   // it opened none of them: said beside the password link
  std::thread FCheckThread;
  std::thread FCountThread;
  std::shared_ptr<std::atomic<bool>> FStopChecks;
};

}  // namespace console::gui
