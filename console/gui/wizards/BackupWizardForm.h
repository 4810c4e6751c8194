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
// Each page is a class of its own in backup/ that keeps its widgets; the wizard keeps the
// page flow, the job the pages edit and what passes between them. Server queries of the
// wizard (filegroups and files, a template's settings) run on a worker thread while a
// busy panel shows; Next and Finish wait for them.
// REQUIRES: the UI thread; the servers outlive the form.
#include <atomic>
#include <functional>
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

namespace console::gui {

class TExecutingPanel;
namespace backup {
class TTemplatePage;
class TBackupTypePage;
class TFileGroupPage;
class TSettingPage;
class TCompressionPage;
class TSchedulePage;
class TConfirmationPage;
}  // namespace backup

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

 protected:
  bool CanLeavePage(int Index) const override;
  bool CanFinish() const override;
  void EnterPage(int Index) override;
  void PageChanged(int Index) override;
  void BuildSummary(QTextEdit* Summary) override;
  void Finish() override;
  QString StepText(int Index) const override;

 private:
  void ConnectPages();
  void FillServerBox(jobs::TServerList& ServerList, const std::string& ServerID);
  void ApplyMode(TBackupWizardMode Mode);
  void ServerChange();
  void ApplyServerDefaults(jobs::TBackupInfo& Job);
  void LoadControls(const jobs::TBackupInfo& Source);
  void LoadDatabaseSelection(const jobs::TBackupInfo& Source);
  void TypeChanged();
  void UpdateEnabling();
  void UpdatePageTags();
  // The backup's statement, after the pages were written into the job.
  std::string FilledScript();
  // Loads the selected template into the pages, or the server defaults without a row.
  void LoadTemplate();
  // Reads the groups and files of the selected databases that have none yet, then shows them.
  void LoadFileGroups();

  // Runs Work on the worker thread and Done with its result on the UI thread (not at all
  // when the server changed or the form is gone); Next and Finish wait meanwhile.
  void RunQuery(std::function<std::function<void()>()> Work);
  void EndQuery();
  // The worker's connection for one query, kept so that closing the form can end it.
  // Any thread.
  std::shared_ptr<jobs::TSQLExecuteObject> NewQueryObject(const jobs::TConnectionProperties& Login);

  TBackupWizardMode FMode = TBackupWizardMode::BackupNow;
  std::unique_ptr<jobs::TBackupInfo> FJob;  // the pages edit it; the same object for the form's life
  jobs::TNotifyWindow* FNotifyWindow = nullptr;
  backup::TTemplatePage* FTemplate;
  backup::TBackupTypePage* FType;
  backup::TFileGroupPage* FFileGroup;
  backup::TSettingPage* FSetting;
  backup::TCompressionPage* FCompression;
  backup::TSchedulePage* FSchedule;
  backup::TConfirmationPage* FConfirmation;
  TExecutingPanel* FBusyPanel;
  // What "Use template" last put into the controls: a template ID, "" for the server
  // defaults, nothing before the first pass. Passing the page again with the same choice
  // keeps the controls and the user's changes.
  std::optional<std::string> FAppliedTemplate;
  int FBusy = 0;
  int FServerGeneration = 0;  // counts server changes, so late query results are dropped
  std::thread FWorker;
  std::mutex FQueryLock;  // guards FQueryObject
  std::shared_ptr<jobs::TSQLExecuteObject> FQueryObject;
  std::shared_ptr<std::atomic<bool>> FAlive = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace console::gui
