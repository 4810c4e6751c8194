#include "console/gui/wizards/RestoreWizardForm.h"
#include "console/gui/wizards/restore/RestoreGrid.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QSlider>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <utility>

#include "console/core/NodeControl.h"
#include "console/core/ProgressText.h"
#include "console/core/RestoreChain.h"
#include "console/gui/wizards/BackupWizardForm.h"
#include "console/gui/widgets/DateTimeFields.h"
#include "console/gui/widgets/LocaleDates.h"
#include "console/gui/widgets/ExecutingPanel.h"
#include "console/gui/widgets/ImageLists.h"
#include "console/gui/dialogs/InputForms.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/dialogs/OpenFileForm.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/dialogs/SmallForms.h"
#include "jobs/model/BackupTypes.h"
#include "jobs/sql/SQLExecuteObject.h"
#include "jobs/tasks/BackupClient.h"
#include "jobs/util/SystemHelpers.h"

namespace console::gui {

using namespace restore;

// ---- construction ----------------------------------------------------------------------

TRestoreWizardForm::TRestoreWizardForm(QWidget* Parent)
    : TWizardForm(msg::kTopicRestoringBackups, Parent), FStopChecks(std::make_shared<std::atomic<bool>>(false)) {
  setObjectName(QStringLiteral("RestoreWizardForm"));
  setWindowTitle(msg::kRestoreCaption);
  resize(720, 540);
  FPickServerFiles = SelectServerFiles;
  FPickServerFolder = SelectServerFolder;
  FTailLogBackup = [](QWidget* Owner, jobs::TServerInfo& Server, const std::string& Database,
                      jobs::TNotifyWindow& Notify) {
    TBackupWizardForm wizard(Owner);
    wizard.OpenForTailLog(Server, Database, &Notify);
    return wizard.exec() == QDialog::Accepted;
  };
  BuildSourcePage();
  BuildRequiredFilesPage();
  BuildDestinationPage();
  BuildBackupLogPage();
  BuildOptionPage();
  AddSummaryPage(msg::kRestoreTitleConfirmation);
  PopupMenuSummary = new QMenu(this);
  MenuScriptToClipboard = PopupMenuSummary->addAction(QStringLiteral("&Script to Clipboard"));
  MenuScriptToClipboard->setObjectName(QStringLiteral("MenuScriptToClipboard"));
  EditConfirmation->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(EditConfirmation, &QWidget::customContextMenuRequested, this,
          [this](QPoint At) { PopupMenuSummary->popup(EditConfirmation->mapToGlobal(At)); });
  connect(MenuScriptToClipboard, &QAction::triggered, this, &TRestoreWizardForm::ScriptToClipboard);
  SetPageTag(kPageBackupLog, 1);
  FBusyPanel = new TExecutingPanel(this);
  auto* follow = new QTimer(this);
  follow->setInterval(1000);
  connect(follow, &QTimer::timeout, this, [this] { FollowServer(); });
  follow->start();
}

TRestoreWizardForm::~TRestoreWizardForm() {
  StopChecks();
  if (FCountThread.joinable()) FCountThread.join();
}

// ---- start and the frame -----------------------------------------------------------------

void TRestoreWizardForm::Start(jobs::TServerList& ServerList, const TTreeNode* Node, const std::string& ServerID,
                               const jobs::TLogInfo* HistoryEntry) {
  std::vector<jobs::TServerInfo*> servers;
  for (int i = 0; i < ServerList.Count(); ++i) servers.push_back(ServerList.Items(i));
  int selected = -1;
  const TComboItems items = FillServerCombo(servers, ServerID, &selected);
  for (QComboBox* combo : {ComboBoxHistoryServer, ComboBoxFileServer}) {
    const QSignalBlocker block(combo);
    combo->clear();
    for (const TComboItem& item : items)
      combo->addItem(Q(item.Caption), QVariant::fromValue(static_cast<void*>(item.Server)));
    combo->setCurrentIndex(selected);
  }
  ComboBoxSource->setCurrentIndex(0);
  SourceChanged();
  RecoveryChanged();
  PointInTimeChanged();
  LabelSendMail->setEnabled(false);
  EditMailTo->setEnabled(false);
  const bool any = ComboBoxFileServer->count() > 0 && ComboBoxFileServer->currentIndex() >= 0;
  for (QPushButton* button : {btnAdd, btnDelete, btnPurge}) button->setEnabled(any);
  ServerChanged();
  DestinationChanged();
  if (HistoryEntry) {
    SelectDatabase(ComboBoxDatabase, HistoryEntry->GetDatabaseName());
    for (int row = 0; row < GridViewHistory->rowCount(); ++row)
      if (Cell(GridViewHistory, row, QStringLiteral("ID"))->text().toStdString() == HistoryEntry->FBackup.BackupSetUUID)
        HistoryRowChosen(row);
  } else if (GetNodeKind(Node) == nkDatabase && Node->Database()) {
    SelectDatabase(ComboBoxDatabase, Node->Database()->Name);
  }
  UpdateButtons();
}

QString TRestoreWizardForm::StepText(int Index) const {
  static const char* const kSteps[] = {"Step 1 of ", "Step 1 (continued) of ", "Step 2 of ",
                                       "Step 2 (continued) of ", "Step 3 of ", "Step 4 of "};
  return QString::fromLatin1(kSteps[std::clamp(Index, 0, 5)]) + QString::number(4);
}

bool TRestoreWizardForm::HistoryMode() const { return ComboBoxSource->currentIndex() == 0; }
jobs::TRestoreFileList& TRestoreWizardForm::ActiveFiles() { return HistoryMode() ? FHistoryFiles : FBrowsedFiles; }
const jobs::TRestoreFileList& TRestoreWizardForm::ActiveFiles() const {
  return HistoryMode() ? FHistoryFiles : FBrowsedFiles;
}
QTableWidget* TRestoreWizardForm::ActiveGrid() const { return HistoryMode() ? GridViewRequiredFiles : GridViewFiles; }
QComboBox* TRestoreWizardForm::ActiveServerCombo() const {
  return HistoryMode() ? ComboBoxHistoryServer : ComboBoxFileServer;
}
jobs::TServerInfo* TRestoreWizardForm::ActiveServer() const {
  const QComboBox* combo = ActiveServerCombo();
  if (combo->currentIndex() < 0) return nullptr;
  return static_cast<jobs::TServerInfo*>(combo->currentData().value<void*>());
}

std::string TRestoreWizardForm::DestinationName() const {
  if (!RadioButtonExistDatabase->isChecked()) return EditNewBackup->text().toStdString();
  const jobs::TDatabaseProperties* database = SelectedDatabase(ComboBoxExistDatabase);
  return database && ComboBoxExistDatabase->isEnabled() ? database->Name : std::string();
}

const jobs::TDatabaseProperties* TRestoreWizardForm::SelectedDatabase(const QComboBox* Combo) const {
  jobs::TServerInfo* server = ActiveServer();
  if (!server || Combo->currentIndex() < 0) return nullptr;
  // By name: a refresh meanwhile may have added a database before it in the server's list.
  const int index = server->IndexOfDatabase(Combo->currentData().toString().toStdString());
  return index >= 0 ? &server->FDatabases[static_cast<size_t>(index)] : nullptr;
}

bool TRestoreWizardForm::CanLeavePage(int Index) const {
  if (FChecking) return false;
  switch (Index) {
    case kPageSource:
      if (ActiveServerCombo()->currentIndex() < 0) return false;
      if (!HistoryMode())
        return ValidateFiles(FBrowsedFiles, PanelFilesInfo, LabelEnterPasswordFromFiles, LabelFilesInfo, IconFiles);
      return !CheckedHistoryID().empty();
    case kPageRequiredFiles: {
      const bool valid = ValidateFiles(FHistoryFiles, PanelRequiredFilesInfo, LabelEnterPasswordFromHistory,
                                       LabelRequiredFilesInfo, IconRequiredFiles);
      if (FRequiredProblem.empty()) return valid;
      PanelRequiredFilesInfo->show();
      LabelRequiredFilesInfo->setText(Q(FRequiredProblem));
      IconRequiredFiles->setPixmap(ValidationPicture(TValidationPicture::Error));
      return false;
    }
    case kPageDestination:
      return CanLeaveDestination();
    case kPageBackupLog:
      return RadioButtonDiscardLog->isChecked() || !LabelNext->isHidden();
    case kPageOption: {
      const std::string undo = EditUndoFile->text().toStdString();
      const bool invalid = RadioButtonReadOnly->isChecked() && jobs::IsInvalidPathTemplate(BareFileName(undo));
      LabelInvalidFilename->setText(undo.empty() ? msg::kUndoFolderEmpty : msg::kUndoFolderInvalid);
      LabelInvalidFilename->setVisible(invalid);
      if (invalid) return false;
      // A point the chosen backups cannot reach would restore another state without a word.
      const std::string outside =
          CheckBoxToPoint->isChecked() && CheckBoxToPoint->isEnabled()
              ? PointOutsideReach(ActiveFiles(), ComboBoxTransactionLog->currentData().toString().toStdString(),
                                  DateTimeToDay(DateTimePickerDatePoint->date(), DateTimePickerTimePoint->time()),
                                  [](double Day) { return DayToDateTime(Day).toString(Qt::ISODate).replace('T', ' ').toStdString(); })
              : std::string();
      LabelInvalidFilename->setText(Q(outside));
      LabelInvalidFilename->setVisible(!outside.empty());
      return outside.empty();
    }
    default:
      return true;
  }
}

void TRestoreWizardForm::EnterPage(int Index) {
  FForward = true;
  if (Index == kPageOption) PrepareOptionPage();
}

void TRestoreWizardForm::PageChanged(int Index) {
  const bool forward = FForward;
  FForward = false;
  if (!forward) return;
  if (Index == kPageRequiredFiles) EnterRequiredFiles();
  if (Index == kPageDestination) EnterDestination();
  if (Index == kPageBackupLog) EnterBackupLog();
  if (Index == kPageOption) EnterOptionPage();
}

void TRestoreWizardForm::closeEvent(QCloseEvent* Event) {
  StopChecks();
  TWizardForm::closeEvent(Event);
}

void TRestoreWizardForm::reject() {
  StopChecks();
  TWizardForm::reject();
}

void TRestoreWizardForm::FillClient(jobs::TBackupInfo& Client) {
  jobs::TServerInfo* server = ActiveServer();
  TRestoreChoices choices;
  choices.DestinationName = DestinationName();
  choices.NewDatabase = RadioButtonNewBackup->isChecked();
  choices.Recovery = RadioButtonOperational->isChecked()     ? jobs::rmRecovery
                     : RadioButtonNoOperational->isChecked() ? jobs::rmNoRecovery
                                                             : jobs::rmStandby;
  choices.UndoFile = EditUndoFile->text().toStdString();
  choices.PointInTime = CheckBoxToPoint->isChecked() && CheckBoxToPoint->isEnabled();
  choices.StopAt = DateTimeToDay(DateTimePickerDatePoint->date(), DateTimePickerTimePoint->time());
  choices.StopLogID = ComboBoxTransactionLog->currentData().toString().toStdString();
  choices.SendMail = CheckBoxSendMail->isChecked() && CheckBoxSendMail->isEnabled();
  choices.SendTo = EditMailTo->text().toStdString();
  choices.CloseConnections = CheckBoxCloseConnections->isChecked();
  if (server) choices.AgentPublicKey = server->FOptions.FAgentPublicKey;
  FillRestoreJob(choices, ActiveFiles(), Client);
}

void TRestoreWizardForm::BuildSummary(QTextEdit* Summary) {
  jobs::TServerInfo* server = ActiveServer();
  jobs::TBackupInfo job;
  FillClient(job);
  // One tab stop for the values lines them (and the further file names) up in one column.
  static const QRegularExpression tabRun(QStringLiteral("\t+"));
  SetSummaryColumns(Summary);
  const auto line = [Summary](QString Text) { AddSummaryLine(Summary, Text.replace(tabRun, QStringLiteral("\t")), false); };
  const auto heading = [Summary](const QString& Text) { AddSummaryLine(Summary, Text, true); };
  const QString nextLine = QStringLiteral("\r\n\t\t\t\t\t");
  heading(QStringLiteral("Destination Database"));
  line(QStringLiteral("SQL Server\t\t\t") + (server ? Q(server->GetDisplayName()) : QString()));
  QStringList databases, targets, names, types;
  for (int i = 0; i < job.FRestoreFiles.Count(); ++i) {
    const jobs::TRestoreFileInfo& file = *job.FRestoreFiles.Items(i);
    if (!databases.contains(Q(file.FRestoreToDatabase))) databases << Q(file.FRestoreToDatabase);
    if (i == 0 || FValidation.MultiDatabase)
      for (const auto& group : file.FMoveTargets)
        for (const auto& target : group->Files) targets << Q(target->PhysicalName);
    names << Q(file.FSourceFile);
    if (!types.contains(TypeText(file.FBackupType))) types << TypeText(file.FBackupType);
  }
  line(QStringLiteral("Database\t\t\t") + databases.join(QStringLiteral(", ")));
  line(QStringLiteral("Force restore\t\t\t") + Q(YesNoText(RadioButtonExistDatabase->isChecked())));
  if (RadioButtonExistDatabase->isChecked())
    line(QStringLiteral("Close other connections\t\t") + Q(YesNoText(job.CloseConnections)));
  line(QStringLiteral("Database files\t\t\t") + targets.join(nextLine));
  line(QString());
  heading(QStringLiteral("Backups to restore"));
  line(QStringLiteral("Server hosting files\t\t") +
       (job.FRestoreFiles.Count() > 0 ? Q(job.FRestoreFiles.Items(0)->FServerName) : QString()));
  line(QStringLiteral("File names\t\t\t") + names.join(nextLine));
  line(QStringLiteral("Restore type(s)\t\t\t") + types.join(QStringLiteral(", ")));
  if (!FTailLog.File.empty() && FTailLog.Database == DestinationName() && RadioButtonExistDatabase->isChecked())
    line((names.contains(Q(FTailLog.File)) ? msg::kSummaryTailRestored : msg::kSummaryTailKept).arg(Q(FTailLog.File)));
  line(QString());
  heading(QStringLiteral("Settings"));
  const QRadioButton* recovery = RadioButtonOperational->isChecked()     ? RadioButtonOperational
                                 : RadioButtonNoOperational->isChecked() ? RadioButtonNoOperational
                                                                         : RadioButtonReadOnly;
  line(QStringLiteral("Recovery completion state\t") + recovery->text());
  if (recovery == RadioButtonReadOnly) line(QStringLiteral("Undo file\t\t\t") + EditUndoFile->text());
  if (CheckBoxToPoint->isChecked() && CheckBoxToPoint->isEnabled())
    line(QStringLiteral("Point in time\t\t\t") +
         DateTimeText(QDateTime(DateTimePickerDatePoint->date(), DateTimePickerTimePoint->time())));
  line(QString());
  heading(QStringLiteral("On completion"));
  if (CheckBoxSendMail->isChecked() && CheckBoxSendMail->isEnabled()) {
    line(QStringLiteral("Send Email notification\t\tYes"));
    line(QStringLiteral("Send to\t\t\t") + EditMailTo->text());
  } else {
    line(QStringLiteral("Send Email notification\t\tNo"));
  }
}

void TRestoreWizardForm::Finish() {
  jobs::TServerInfo* server = ActiveServer();
  if (!server) return;
  auto client = std::make_unique<jobs::TBackupClient>();
  try {
    FillClient(*client);
  } catch (const std::exception& Error) {
    ShowError(this, QString::fromStdString(Error.what()));
    return;
  }
  server->FOperations->Add(std::move(client))->Execute();
  accept();
}

void TRestoreWizardForm::ScriptToClipboard() {
  try {
    jobs::TBackupClient client;
    FillClient(client);
    QGuiApplication::clipboard()->setText(Q(RestoreScript(client)));
  } catch (const std::exception& Error) {
    ShowError(this, QString::fromStdString(Error.what()));
  }
}

}  // namespace console::gui
