#pragma once
// The backup wizard: describes one backup (back up now, or the tail of a database's log
// before a restore) or the SQL Server Agent jobs of a backup definition (new or edited),
// and on Finish hands a copy of its job to a new jobs::TBackupClient in the server's
// operation list, starts it and closes with the OK result. The client's progress window
// reports the outcome; the wizard keeps no reference to it.
//
// Use: create the form, call exactly one Open... operation, show it modally (exec) and
// free it. The rules of the pages live in console/core/BackupWizardModel.h.
//
// OpenForTailLog is the restore wizard's entry: it shows only the Setting, Compression and
// Confirmation pages, backs up DatabaseName's log with TruncateLogOption 2 (the agent
// leaves the database restoring) and gives NotifyWindow to the task, which receives
// WM_TASKCLOSED (LParam 0 when no step failed, -1 when one failed) when the backup's
// progress window closes. exec() returns QDialog::Accepted once the backup has started.
//
// Server queries of the wizard (filegroups and files, a template's settings) run on a
// worker thread while a busy panel shows; Next and Finish wait for them.
// REQUIRES: the UI thread; the servers outlive the form.
#include <QPointer>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/core/BackupWizardModel.h"
#include "console/core/ServerTree.h"
#include "console/gui/wizards/WizardForm.h"
#include "jobs/model/BackupInfo.h"
#include "jobs/sql/SQLExecuteObject.h"
#include "jobs/server/ServerList.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace console::gui {

class TExecutingPanel;
class TScheduleEditorForm;

class TBackupWizardForm : public TWizardForm {
  Q_OBJECT
 public:
  explicit TBackupWizardForm(QWidget* Parent = nullptr);
  ~TBackupWizardForm() override;

  // Back up now: the ready servers of ServerList, the one with ServerID selected, and the
  // database of Node when it is a database node.
  void OpenForBackup(jobs::TServerList& ServerList, const TTreeNode* Node, const std::string& ServerID);
  // New jobs when Job is nullptr, else edit mode for that listed job (an entry of the
  // server's FJobs, copied; the listed job itself is not changed).
  void OpenForSchedule(jobs::TServerList& ServerList, const TTreeNode* Node, const std::string& ServerID,
                       const jobs::TBackupInfo* Job);
  // The tail of DatabaseName's log on Server; NotifyWindow (may be nullptr) is told when
  // the backup's progress window closes.
  void OpenForTailLog(jobs::TServerInfo& Server, const std::string& DatabaseName, jobs::TNotifyWindow* NotifyWindow);
  // Marks the server database named Name (any letter case) selected.
  void SelectDatabase(const std::string& Name);

  TBackupWizardMode Mode() const { return FMode; }
  // The job the controls edit.
  const jobs::TBackupInfo& Job() const { return *FJob; }
  jobs::TServerInfo* SelectedServer() const;
  // What the controls hold, as the rules read it.
  TBackupWizardChoices Choices() const;
  // Writes the controls into the wizard's job (type -1 for new jobs); throws
  // std::exception when the password cannot be protected for the agent.
  void FillJobFromPages();
  // Puts the backup's statement on the clipboard.
  void ScriptToClipboard();
  // True while a server query of the wizard runs.
  bool IsBusy() const { return FBusy > 0; }

  // Page 0: server and templates.
  QComboBox* ComboBoxServer;
  QCheckBox* CheckBoxTemplate;
  QTreeWidget* GridViewTemplate;
  QPushButton* btnDeleteTemplate;
  // Page 1: backup type and databases.
  QRadioButton* RadioButtonFullBackup;
  QRadioButton* RadioButtonDifferentialBackup;
  QRadioButton* RadioButtonTransactionLog;
  QRadioButton* RadioButtonFileGroup;
  QCheckBox* CheckBoxFullBackup;
  QCheckBox* CheckBoxDifferentialBackup;
  QCheckBox* CheckBoxTransactionLog;
  QCheckBox* CheckBoxFileGroup;
  QCheckBox* CheckBoxRemoveTruncateLog;
  QTreeWidget* VSTDatabase;
  QCheckBox* CheckBoxFilterDatabase;
  // Page 2: filegroups and files.
  QTreeWidget* VSTFileGroup;
  // Page 3: file settings.
  QLineEdit* EditBackupFolder;
  QPushButton* btnBackupFolder;  // "..." beside the folder: the server folder browser
  QLineEdit* EditBackupFile;
  QCheckBox* CheckBoxOverwrite;
  QCheckBox* CheckBoxDeleteOld;
  QSpinBox* EditDeleteTime;
  QComboBox* ComboBoxTimeUnit;
  QCheckBox* CheckBoxVerify;
  QCheckBox* CheckBoxCopyTo;
  QLineEdit* EditCopyTo;
  QPushButton* btnCopyToFolder;
  QCheckBox* CheckBoxSendMail;
  QLineEdit* EditMailTo;
  QCheckBox* CheckBoxSendOnFailure;
  // Page 4: compression and encryption.
  QCheckBox* CheckBoxUseCompression;
  QComboBox* ComboBoxCompressionLevel;
  QCheckBox* CheckBoxUseEncryption;
  QComboBox* ComboBoxKeyType;
  QLineEdit* EditPassword;
  QLineEdit* EditConfirm;
  QLabel* LabelPasswordProblem;  // why the passwords keep Next disabled
  // Page 5: schedules, one list per type (tab index = type).
  QTabWidget* PageControlSchedule;
  QTreeWidget* GridViewSchedules[jobs::TBackupInfo::kJobSlots];
  QPushButton* btnCreateSchedule;
  QPushButton* btnEditSchedule;
  QPushButton* btnDeleteSchedule;
  TScheduleEditorForm* ScheduleEditor;  // the editor Create and Edit show
  // Page 6: job names, template name.
  QTreeWidget* PropertiesViewJobNames;
  QCheckBox* CheckBoxSaveToTemplate;
  QLineEdit* EditTemplateName;

 protected:
  bool CanLeavePage(int Index) const override;
  bool CanFinish() const override;
  void EnterPage(int Index) override;
  void PageChanged(int Index) override;
  void BuildSummary(QTextEdit* Summary) override;
  void Finish() override;
  QString StepText(int Index) const override;

 private:
  QWidget* MakeTemplatePage();
  QWidget* MakeBackupTypePage();
  QWidget* MakeFileGroupPage();
  QWidget* MakeSettingPage();
  QWidget* MakeCompressionPage();
  QWidget* MakeSchedulePage();
  void MakeConfirmationPage();

  void FillServerBox(jobs::TServerList& ServerList, const std::string& ServerID);
  void ApplyMode(TBackupWizardMode Mode);
  void ServerChange();
  void ApplyServerDefaults(jobs::TBackupInfo& Job);
  void LoadControls(const jobs::TBackupInfo& Source);
  void LoadDatabaseSelection(const jobs::TBackupInfo& Source);
  TBackupTypeFlags Types() const;
  void TypeChanged();
  void UpdateEnabling();
  void ShowPasswordProblem();
  void UpdatePageTags();
  // The server folder browser at Edit's folder; its choice replaces Edit's text.
  void BrowseFolder(QLineEdit* Edit);

  // Database tree.
  void RebuildDatabaseTree();
  void DatabaseItemChanged(QTreeWidgetItem* Item);
  void RefreshDatabaseStates();
  void ApplyDatabaseFilter();
  // Filegroup tree.
  void LoadFileGroups();
  void FillFileGroupTree();
  // Check states of the filegroup rows from the job's selection flags; then re-validates.
  void RefreshFileGroupStates();
  void FileGroupItemChanged(QTreeWidgetItem* Item);
  // Templates. The list keeps its selected row (by ID) when it is filled again.
  void RefreshTemplates();
  void TemplateCheckChanged();
  // The ID of the selected template row; "" when no row is selected.
  std::string SelectedTemplateID() const;
  // Loads the selected template into the controls, or the server defaults without a row.
  void LoadTemplate();
  void DeleteTemplate();
  // Schedules and job names.
  void ShowScheduleTabs();
  void RefreshSchedules();
  jobs::TScheduleList& CurrentSlot();
  int SelectedScheduleIndex() const;
  void CreateSchedule();
  void EditSchedule();
  void DeleteSchedule();
  void FillJobNames(const std::vector<TJobNameRow>& Rows);
  std::vector<TJobNameRow> JobNameRows() const;

  // Runs Work on the worker thread and Done with its result on the UI thread (not at all
  // when the server changed or the form is gone); Next and Finish wait meanwhile.
  void RunQuery(std::function<std::function<void()>()> Work);
  void EndQuery();
  // The worker's connection for one query, kept so that closing the form can end it.
  // Any thread.
  std::shared_ptr<jobs::TSQLExecuteObject> NewQueryObject(const jobs::TConnectionProperties& Login);

  TBackupWizardMode FMode = TBackupWizardMode::BackupNow;
  std::unique_ptr<jobs::TBackupInfo> FJob;
  jobs::TNotifyWindow* FNotifyWindow = nullptr;
  TExecutingPanel* FBusyPanel;
  std::vector<jobs::TServerInfo*> FServers;  // the server box's items
  std::vector<jobs::TDatabaseProperties> FDatabases;  // the selected server's, as read at the server change
  // What "Use template" last put into the controls: a template ID, "" for the server
  // defaults, nothing before the first pass. Passing the page again with the same choice
  // keeps the controls and the user's changes.
  std::optional<std::string> FAppliedTemplate;
  bool FKeepLoadedPassword = false;  // the password fields show a placeholder for the job's own password
  bool FUpdatingTree = false;
  int FBusy = 0;
  int FServerGeneration = 0;  // counts server changes, so late query results are dropped
  std::thread FWorker;
  std::mutex FQueryLock;  // guards FQueryObject
  std::shared_ptr<jobs::TSQLExecuteObject> FQueryObject;
  std::shared_ptr<std::atomic<bool>> FAlive = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace console::gui
