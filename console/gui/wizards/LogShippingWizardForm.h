#pragma once
// The log-shipping wizard: six pages that pick a database on a source server and, on a
// destination server, the copy (a new database, by default of the source's name, or an
// existing one that is replaced only after the user agreed), how the log backups are made and restored, the share both agents
// reach at the same path (tested from both), and the two schedules; Finish hands the job
// (console/core/LogShippingPlan.h) to a new log-shipping client on the source server and
// starts it. The rules live in LogShippingPlan; this form reads its controls into a
// TLogShippingChoices and shows what the rules say.
//
// Nothing long runs on the UI thread: choosing a server shows its databases as the console
// knows them and reloads them in the server's own background refresh; the share test runs
// on a worker of the form; the set-up itself runs in the client's worker and progress
// window. The restore side's mail controls are hidden: the job carries only one mail
// setting, the backup side's.
//
// The servers handed to LoadServers are not owned and must outlive the form.
// REQUIRES: the UI thread for every member.
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

#include "console/core/LogShippingPlan.h"
#include "console/core/NodeControl.h"
#include "console/gui/wizards/WizardForm.h"
#include "jobs/model/BackupInfo.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;

namespace console::gui {

class TLogShippingWizardForm : public TWizardForm {
  Q_OBJECT
 public:
  explicit TLogShippingWizardForm(QWidget* Parent = nullptr);
  // Waits for a share test still running (its answer is dropped).
  ~TLogShippingWizardForm() override;

  // Offers the ready servers as source and destination, chooses the source whose FID is
  // SourceID and, in it, Database (else its first healthy database); no destination yet.
  void LoadServers(const std::vector<jobs::TServerInfo*>& Servers, const std::string& SourceID,
                   const std::string& Database);
  // The controls as the rules read them.
  TLogShippingChoices Choices() const;
  const jobs::TBackupInfo& Job() const { return FJob; }
  // True while a server's databases are reloaded or the share is tested.
  bool DatabasesLoading() const;
  bool ShareTestRunning() const { return FShareTestRunning; }

  // Page 0.
  QComboBox* ComboBoxSourceServer;
  QComboBox* ComboBoxSourceDatabase;
  QComboBox* ComboBoxDestinationServer;
  QComboBox* ComboBoxDestinationDatabase;
  QLabel* LabelLoading;
  // Page 1.
  QLineEdit* EditBackupFolder;
  QPushButton* btnBackupFolder;
  QCheckBox* CheckBoxBackupFailureSendMail;
  QLineEdit* EditBackupFailureMailTo;
  QCheckBox* CheckBoxUseCompression;
  QComboBox* ComboBoxCompressionLevel;
  QCheckBox* CheckBoxUseEncryption;
  QComboBox* ComboBoxKeyType;
  QLineEdit* EditPassword;
  QLineEdit* EditConfirm;
  QLabel* LabelPasswordProblem;  // why the passwords keep Next disabled
  QCheckBox* CheckBoxDeleteOld;
  QSpinBox* EditDeleteTime;
  QComboBox* ComboBoxTimeUnit;
  // Page 2.
  QRadioButton* RadioButtonNoOperational;
  QRadioButton* RadioButtonReadOnly;
  QLineEdit* EditUndoFile;
  QPushButton* btnUndoFile;
  QCheckBox* CheckBoxRestoreFailureSendMail;  // hidden: the job cannot carry it
  QLineEdit* EditRestoreFailureMailTo;        // hidden with it
  QLineEdit* EditMoveToFolder;
  QPushButton* ButtonMoveToFolder;
  QCheckBox* CheckBoxDeleteOldMoveFiles;
  QSpinBox* EditDeleteOldMoveFilesTime;
  QComboBox* ComboBoxDeleteOldMoveFilesTime;
  // Page 3.
  QLineEdit* EditNetworkShare;
  QPushButton* btnTest;
  QLabel* ImageSuccess;
  QLabel* ImageError;
  QLabel* LabelTestResult;
  QLabel* LabelSourceServerName;
  QLabel* LabelSourceDatabaseName;
  QLabel* LabelDestinationServerName;
  QLabel* LabelDestinationDatabaseName;
  // Page 4.
  QPlainTextEdit* MemoBackupSchedule;
  QPushButton* btnBackupSchedule;
  QRadioButton* RadioButtonRestoreScheduleOffset;
  QSpinBox* EditOffsetTime;
  QRadioButton* RadioButtonRestoreScheduleSpecifyTime;
  QPlainTextEdit* MemoRestoreSchedule;
  QPushButton* btnRestoreSchedule;

 protected:
  bool CanLeavePage(int Index) const override;
  void EnterPage(int Index) override;
  void BuildSummary(QTextEdit* Summary) override;
  void Finish() override;

 private:
  QWidget* BuildDatabasePage();
  QWidget* BuildBackupPage();
  QWidget* BuildRestorePage();
  QWidget* BuildSharePage();
  QWidget* BuildSchedulePage();

  jobs::TServerInfo* ComboServer(const QComboBox* Box) const;
  static std::string ComboDatabase(const QComboBox* Box);
  void FillDatabaseCombo(jobs::TServerInfo* Server, QComboBox* Box, bool HealthyOnly, const std::string& Keep);
  void ReloadDatabases(jobs::TServerInfo* Server);
  void DatabasesReloaded();
  void SourceServerChange();
  void SourceDatabaseChange();
  void DestinationServerChange();
  void DestinationDatabaseChange();
  void ShowPasswordProblem();
  void UpdateEnabling();
  void ShareChange();
  void TestShareClicked();
  void ShareTested(const QString& Path, bool Success, const QString& ErrorText);
  void EditSchedule(int Slot);
  // The server folder browser on Server at Edit's text; the chosen folder (or first file)
  // replaces the text.
  void BrowseInto(QLineEdit* Edit, jobs::TServerInfo* Server, bool FileMode);
  void ShowSchedules();
  void ShowServerNames();
  // Asks before the destination that names an existing database is replaced; true when it
  // names none or the user agreed (asked once per server and database).
  bool ConfirmReplace();
  bool ReplaceConfirmed() const;

  jobs::TBackupInfo FJob;
  TComboItems FServerItems;
  std::vector<jobs::TServerInfo*> FReloading;  // servers whose database refresh we wait for
  QTimer FReloadTimer;
  QString FDefaultShare;        // the share the wizard proposed, replaced while the user keeps it
  QString FDefaultDestination;  // the copy's name the wizard proposed, likewise
  std::string FReplaceConfirmed;  // destination server ID + LF + the database the user agreed to replace
  bool FShareTested = false;
  std::thread FShareThread;
  std::atomic<bool> FShareTestRunning{false};
};

}  // namespace console::gui
