#include "console/gui/wizards/BackupWizardForm.h"

#include "console/gui/wizards/backup/PageItems.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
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
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>

#include "console/core/NodeControl.h"
#include "console/gui/widgets/CompressionList.h"
#include "console/gui/widgets/LocaleDates.h"
#include "console/gui/widgets/ExecutingPanel.h"
#include "console/gui/widgets/ImageLists.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/NamedWidgets.h"
#include "console/gui/dialogs/OpenFileForm.h"
#include "console/gui/dialogs/ScheduleEditorForm.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/dialogs/SmallForms.h"
#include "console/gui/widgets/UiThread.h"
#include "jobs/model/JobPassword.h"
#include "jobs/sql/SQLExecuteObject.h"
#include "jobs/sql/SQLModule.h"
#include "jobs/tasks/BackupClient.h"
#include "jobs/tasks/TaskSteps.h"

namespace console::gui {

using namespace backup;

TBackupWizardForm::TBackupWizardForm(QWidget* Parent)
    : TWizardForm(msg::kTopicCreatingBackups, Parent), FJob(std::make_unique<jobs::TBackupInfo>()) {
  setObjectName(QStringLiteral("BackupWizardForm"));
  AddPage(MakeTemplatePage(), msg::kTitleTemplatePage);
  AddPage(MakeBackupTypePage(), msg::kTitleBackupTypePage);
  AddPage(MakeFileGroupPage(), msg::kTitleFileGroupPage);
  AddPage(MakeSettingPage(), msg::kTitleSettingPage);
  AddPage(MakeCompressionPage(), msg::kTitleCompressionPage);
  AddPage(MakeSchedulePage(), msg::kTitleSchedulePage);
  MakeConfirmationPage();
  // The selected row of a list that does not have the focus is drawn light grey.
  for (QTreeWidget* list : findChildren<QTreeWidget*>())
    list->setStyleSheet(QStringLiteral("QTreeWidget::item:selected:!active { background: rgb(226, 226, 226); }"));
  FBusyPanel = new TExecutingPanel(this);
  ScheduleEditor = new TScheduleEditorForm(this);
  resize(720, 560);
  ApplyMode(M::BackupNow);
}

TBackupWizardForm::~TBackupWizardForm() {
  *FAlive = false;
  {
    // A query still on its way ends at once instead of holding the closing window.
    std::lock_guard lock(FQueryLock);
    if (FQueryObject) FQueryObject->Connection().Shutdown();
  }
  if (FWorker.joinable()) FWorker.join();
}

std::shared_ptr<jobs::TSQLExecuteObject> TBackupWizardForm::NewQueryObject(const jobs::TConnectionProperties& Login) {
  auto object = std::make_shared<jobs::TSQLExecuteObject>(Login);
  std::lock_guard lock(FQueryLock);
  FQueryObject = object;
  if (!*FAlive) object->Connection().Shutdown();
  return object;
}

// ---- opening and modes -------------------------------------------------------------------

void TBackupWizardForm::FillServerBox(jobs::TServerList& ServerList, const std::string& ServerID) {
  std::vector<jobs::TServerInfo*> all;
  for (int i = 0; i < ServerList.Count(); ++i) all.push_back(ServerList.Items(i));
  int selected = -1;
  const TComboItems items = FillServerCombo(all, ServerID, &selected);
  const QSignalBlocker quiet(ComboBoxServer);
  ComboBoxServer->clear();
  FServers.clear();
  for (const TComboItem& item : items) {
    ComboBoxServer->addItem(Q(item.Caption));
    FServers.push_back(item.Server);
  }
  ComboBoxServer->setCurrentIndex(selected);
}

void TBackupWizardForm::OpenForBackup(jobs::TServerList& ServerList, const TTreeNode* Node, const std::string& ServerID) {
  ApplyMode(M::BackupNow);
  FillServerBox(ServerList, ServerID);
  ServerChange();
  if (GetNodeKind(Node) == nkDatabase && Node->Database()) SelectDatabase(Node->Database()->Name);
}

void TBackupWizardForm::OpenForSchedule(jobs::TServerList& ServerList, const TTreeNode* Node,
                                        const std::string& ServerID, const jobs::TBackupInfo* Job) {
  ApplyMode(Job ? M::EditJobs : M::NewJobs);
  FillServerBox(ServerList, ServerID);
  ServerChange();
  if (Job) LoadControls(*Job);
  if (GetNodeKind(Node) == nkDatabase && Node->Database()) SelectDatabase(Node->Database()->Name);
}

void TBackupWizardForm::OpenForTailLog(jobs::TServerInfo& Server, const std::string& DatabaseName,
                                       jobs::TNotifyWindow* NotifyWindow) {
  FNotifyWindow = NotifyWindow;
  ApplyMode(M::TailLog);
  {
    const QSignalBlocker quiet(ComboBoxServer);
    ComboBoxServer->clear();
    ComboBoxServer->addItem(Q(Server.GetDisplayName()));
    FServers = {&Server};
    ComboBoxServer->setCurrentIndex(0);
  }
  ServerChange();
  RadioButtonTransactionLog->setChecked(true);
  SelectDatabase(DatabaseName);
}

void TBackupWizardForm::ApplyMode(TBackupWizardMode Mode) {
  FMode = Mode;
  setWindowTitle(Q(ModeCaption(Mode)));
  SetHelpTopic(IsScheduleMode(Mode) ? msg::kTopicSchedulingBackups : msg::kTopicCreatingBackups);
  const bool boxes = UsesTypeCheckBoxes(Mode);
  for (QWidget* radio : std::initializer_list<QWidget*>{RadioButtonFullBackup, RadioButtonDifferentialBackup,
                                                         RadioButtonTransactionLog, RadioButtonFileGroup})
    radio->setVisible(!boxes);
  for (QCheckBox* box : {CheckBoxFullBackup, CheckBoxDifferentialBackup, CheckBoxTransactionLog, CheckBoxFileGroup}) {
    box->setVisible(boxes);
    if (!boxes) box->setChecked(false);  // edit mode: no type demands schedules
  }
  const bool schedule = IsScheduleMode(Mode);
  PropertiesViewJobNames->setVisible(schedule);
  for (QWidget* widget : std::initializer_list<QWidget*>{CheckBoxSaveToTemplate, EditTemplateName,
                                                          findChild<QLabel*>(QStringLiteral("LabelTemplateName"))})
    widget->setVisible(!schedule);
  if (schedule) CheckBoxSaveToTemplate->setChecked(false);
  UpdatePageTags();
}

jobs::TServerInfo* TBackupWizardForm::SelectedServer() const {
  const int index = ComboBoxServer->currentIndex();
  return index >= 0 && index < static_cast<int>(FServers.size()) ? FServers[static_cast<size_t>(index)] : nullptr;
}

void TBackupWizardForm::ServerChange() {
  ++FServerGeneration;
  FAppliedTemplate.reset();
  FJob->SetDefaults();
  FDatabases.clear();
  if (jobs::TServerInfo* server = SelectedServer()) {
    std::lock_guard lock(server->DataLock());
    for (int i = 0; i < server->FDatabaseCount; ++i) FDatabases.push_back(server->FDatabases[static_cast<size_t>(i)]);
  }
  ApplyServerDefaults(*FJob);
  LoadControls(*FJob);
  RefreshTemplates();
  CheckBoxTemplate->setChecked(false);
  CheckBoxSaveToTemplate->setChecked(false);
  EditTemplateName->clear();
  TemplateCheckChanged();
  UpdateEnabling();
}

void TBackupWizardForm::ApplyServerDefaults(jobs::TBackupInfo& Job) {
  jobs::TServerInfo* server = SelectedServer();
  if (!server) return;
  bool mail = false;
  {
    std::lock_guard lock(server->DataLock());
    Job.BackupFolder = server->FOptions.BackupFolder;
    Job.BackupFilename = server->FOptions.BackupFilename;
    mail = !server->FOptions.SMTPServer.empty() && !server->FOptions.SMTPAccount.empty();
  }
  CheckBoxSendMail->setEnabled(mail);
  if (!mail) CheckBoxSendMail->setChecked(false);
  Job.FDatabases.Clear();
  for (const jobs::TDatabaseProperties& database : FDatabases) Job.FDatabases.Add()->DatabaseName = database.Name;
}

void TBackupWizardForm::SelectDatabase(const std::string& Name) {
  if (!SelectedServer()) return;
  for (size_t i = 0; i < FDatabases.size(); ++i) {
    if (QString::compare(Q(FDatabases[i].Name), Q(Name), Qt::CaseInsensitive) != 0) continue;
    FJob->FDatabases.Items(static_cast<int>(i))->Selected = true;
    break;
  }
  RebuildDatabaseTree();
  UpdateButtons();
}

void TBackupWizardForm::LoadControls(const jobs::TBackupInfo& Source) {
  const int type = Source.BackupType;
  if (type >= 0 && type < kSlots) {
    QRadioButton* radios[kSlots] = {RadioButtonFullBackup, RadioButtonDifferentialBackup, RadioButtonTransactionLog,
                                    RadioButtonFileGroup};
    QCheckBox* boxes[kSlots] = {CheckBoxFullBackup, CheckBoxDifferentialBackup, CheckBoxTransactionLog,
                                CheckBoxFileGroup};
    if (UsesTypeCheckBoxes(FMode))
      boxes[type]->setChecked(true);
    else
      radios[type]->setChecked(true);
  }
  LoadDatabaseSelection(Source);
  CheckBoxRemoveTruncateLog->setChecked(Source.TruncateLogOption == 1);
  EditBackupFolder->setText(Q(Source.BackupFolder));
  EditBackupFile->setText(Q(Source.BackupFilename));
  CheckBoxOverwrite->setChecked(Source.OverwriteExistFile);
  CheckBoxDeleteOld->setChecked(Source.BackupDelete);
  EditDeleteTime->setValue(Source.BackupDeleteHours);
  ComboBoxTimeUnit->setCurrentIndex(Source.BackupDeleteOptions);
  CheckBoxVerify->setChecked(Source.VerifyFile);
  CheckBoxSendMail->setChecked(Source.SendMail && CheckBoxSendMail->isEnabled());
  EditMailTo->setText(Q(Source.SendTo));
  CheckBoxSendOnFailure->setChecked(Source.SendOnFailure);
  CheckBoxCopyTo->setChecked(Source.CopyTo);
  EditCopyTo->setText(Q(Source.CopyToFolder));
  CheckBoxUseCompression->setChecked(Source.UseCompression);
  ComboBoxCompressionLevel->setCurrentIndex(CompressionChoiceIndex(Source.CompressionLevel));
  CheckBoxUseEncryption->setChecked(Source.UseEncryption);
  ComboBoxKeyType->setCurrentIndex(Source.EncryptionType);
  // The protected password has no clear text to show: a placeholder stands for it until
  // the user types a new one.
  FKeepLoadedPassword = !Source.Password.empty();
  const QString shown = FKeepLoadedPassword ? kPasswordPlaceholder : QString();
  EditPassword->setText(shown);
  EditConfirm->setText(shown);
  EditTemplateName->clear();
  if (&Source != FJob.get()) {
    FJob->Password = Source.Password;
    for (int slot = 0; slot < kSlots; ++slot) {
      FJob->FJobSlots[static_cast<size_t>(slot)] = Source.FJobSlots[static_cast<size_t>(slot)];
      FJob->FScheduleNames[static_cast<size_t>(slot)] = Source.FScheduleNames[static_cast<size_t>(slot)];
    }
  }
  TypeChanged();
  UpdateEnabling();
}

void TBackupWizardForm::LoadDatabaseSelection(const jobs::TBackupInfo& Source) {
  if (&Source != FJob.get()) {
    for (const auto& entry : FJob->FDatabases) {
      const jobs::TDBOptionInfo* named = Source.FDatabases.Find(entry->DatabaseName);
      entry->Selected = named && named->Selected;
      entry->FileSelection = named ? named->FileSelection : std::string();
    }
  }
  RebuildDatabaseTree();
}

TBackupTypeFlags TBackupWizardForm::Types() const {
  if (UsesTypeCheckBoxes(FMode))
    return {CheckBoxFullBackup->isChecked(), CheckBoxDifferentialBackup->isChecked(),
            CheckBoxTransactionLog->isChecked(), CheckBoxFileGroup->isChecked()};
  return {RadioButtonFullBackup->isChecked(), RadioButtonDifferentialBackup->isChecked(),
          RadioButtonTransactionLog->isChecked(), RadioButtonFileGroup->isChecked()};
}

void TBackupWizardForm::TypeChanged() {
  ApplyDatabaseFilter();
  CheckBoxRemoveTruncateLog->setEnabled(Types()[jobs::btLog]);
  UpdatePageTags();
  FillJobNames({});  // rebuilt with a new time stamp on the next visit of the last page
  UpdateButtons();
}

void TBackupWizardForm::UpdatePageTags() {
  const auto tags = PageTags(FMode, Types());
  for (int page = 0; page < kBackupWizardPages; ++page) SetPageTag(page, tags[static_cast<size_t>(page)]);
}

void TBackupWizardForm::UpdateEnabling() {
  const bool deleteOld = CheckBoxDeleteOld->isChecked();
  for (QWidget* widget : std::initializer_list<QWidget*>{findChild<QLabel*>(QStringLiteral("LabelDeleteOld")),
                                                          EditDeleteTime, ComboBoxTimeUnit})
    widget->setEnabled(deleteOld);
  EditCopyTo->setEnabled(CheckBoxCopyTo->isChecked());
  btnCopyToFolder->setEnabled(CheckBoxCopyTo->isChecked());
  const bool mail = CheckBoxSendMail->isChecked();
  for (QWidget* widget : std::initializer_list<QWidget*>{findChild<QLabel*>(QStringLiteral("LabelSendTo")), EditMailTo,
                                                          CheckBoxSendOnFailure})
    widget->setEnabled(mail);
  const bool compression = CheckBoxUseCompression->isChecked();
  findChild<QLabel*>(QStringLiteral("LabelCompressionLevel"))->setEnabled(compression);
  ComboBoxCompressionLevel->setEnabled(compression);
  const bool encryption = CheckBoxUseEncryption->isChecked();
  for (const char* name : {"LabelKeyType", "LabelPassword", "LabelConfirm"})
    findChild<QLabel*>(QString::fromLatin1(name))->setEnabled(encryption);
  for (QWidget* widget : std::initializer_list<QWidget*>{ComboBoxKeyType, EditPassword, EditConfirm})
    widget->setEnabled(encryption);
  ShowPasswordProblem();
  const bool save = CheckBoxSaveToTemplate->isChecked();
  EditTemplateName->setEnabled(save);
  findChild<QLabel*>(QStringLiteral("LabelTemplateName"))->setEnabled(save);
  UpdateButtons();
}

TBackupWizardChoices TBackupWizardForm::Choices() const {
  TBackupWizardChoices c;
  c.ServerSelected = SelectedServer() != nullptr;
  c.Types = Types();
  c.RemoveTruncateLog = CheckBoxRemoveTruncateLog->isChecked();
  c.BackupFolder = U(EditBackupFolder->text());
  c.BackupFilename = U(EditBackupFile->text());
  c.Overwrite = CheckBoxOverwrite->isChecked();
  c.DeleteOld = CheckBoxDeleteOld->isChecked();
  c.DeleteCount = ShowsValidCount(EditDeleteTime) ? std::optional<int>(EditDeleteTime->value()) : std::nullopt;
  c.DeleteUnit = ComboBoxTimeUnit->currentIndex();
  c.Verify = CheckBoxVerify->isChecked();
  c.CopyTo = CheckBoxCopyTo->isChecked();
  c.CopyToFolder = U(EditCopyTo->text());
  c.SendMail = CheckBoxSendMail->isChecked();
  c.SendTo = U(EditMailTo->text());
  c.SendOnFailure = CheckBoxSendOnFailure->isChecked();
  c.UseCompression = CheckBoxUseCompression->isChecked();
  c.CompressionLevel = CompressionChoiceLevel(ComboBoxCompressionLevel->currentIndex());
  c.UseEncryption = CheckBoxUseEncryption->isChecked();
  c.KeyType = ComboBoxKeyType->currentIndex();
  c.Password = U(EditPassword->text());
  c.Confirm = U(EditConfirm->text());
  c.PasswordRetyped = !FKeepLoadedPassword;
  c.SaveAsTemplate = CheckBoxSaveToTemplate->isChecked();
  c.TemplateName = U(EditTemplateName->text());
  c.JobNames = JobNameRows();
  c.Busy = FBusy > 0;
  return c;
}

// ---- navigation ----------------------------------------------------------------------------

bool TBackupWizardForm::CanLeavePage(int Index) const { return PageRuleHolds(Index, FMode, Choices(), *FJob); }
bool TBackupWizardForm::CanFinish() const { return console::CanFinish(FMode, Choices(), *FJob); }

QString TBackupWizardForm::StepText(int Index) const {
  std::array<int, kBackupWizardPages> tags{};
  for (int page = 0; page < kBackupWizardPages; ++page) tags[static_cast<size_t>(page)] = PageTag(page);
  return Q(console::StepText(Index, tags));
}

void TBackupWizardForm::EnterPage(int Index) {
  if (Index == wpBackupType && CheckBoxTemplate->isChecked() && FAppliedTemplate != SelectedTemplateID())
    LoadTemplate();
  if (Index == wpSchedule) ShowScheduleTabs();
  if (Index == wpConfirmation && IsScheduleMode(FMode) && JobNameRows().empty())
    FillJobNames(BuildJobNames(FMode, Types(), *FJob, DayNumberOf(CurrentTime()), LocaleFormats()));
}

void TBackupWizardForm::PageChanged(int Index) {
  if (Index == wpFileGroup) LoadFileGroups();
}

void TBackupWizardForm::BuildSummary(QTextEdit* Summary) {
  // The tab counts of the lines assume one font; one tab stop for the values lines them up
  // in any font.
  static const QRegularExpression kTabRun(QStringLiteral("\t+"));
  const TBackupWizardChoices choices = Choices();
  QStringList texts;
  std::vector<bool> headings;
  for (const TSummaryLine& line : console::BuildSummary(FMode, choices, *FJob, U(ComboBoxServer->currentText()), LocaleFormats())) {
    texts << Q(line.Text).replace(kTabRun, QStringLiteral("\t"));
    headings.push_back(line.Heading);
  }
  FitSummaryColumns(Summary, texts);
  for (qsizetype i = 0; i < texts.size(); ++i) AddSummaryLine(Summary, texts[i], headings[static_cast<size_t>(i)]);
}

void TBackupWizardForm::FillJobFromPages() {
  jobs::TServerInfo* server = SelectedServer();
  std::string key;
  if (server) {
    std::lock_guard lock(server->DataLock());
    key = server->FOptions.FAgentPublicKey;
  }
  const auto protect = [key](const std::string& Password) { return jobs::ProtectJobPassword(key, Password); };
  console::FillJob(Choices(), FMode, ChosenBackupType(FMode, Types()), protect, *FJob);
  // The password is now the job's own (protected); Back and Finish again keep it.
  if (!FJob->Password.empty() && !FKeepLoadedPassword) {
    FKeepLoadedPassword = true;
    const QSignalBlocker a(EditPassword), b(EditConfirm);
    EditPassword->setText(kPasswordPlaceholder);
    EditConfirm->setText(kPasswordPlaceholder);
  }
}

void TBackupWizardForm::Finish() {
  jobs::TServerInfo* server = SelectedServer();
  if (!server || IsBusy()) return;
  auto client = std::make_unique<jobs::TBackupClient>();
  try {
    FillJobFromPages();
  } catch (const std::exception& Error) {
    ShowError(this, QString::fromStdString(Error.what()));
    return;
  }
  client->Assign(*FJob);
  client->SetNotifyWindow(FNotifyWindow);
  if (FMode == M::NewJobs)
    client->FAction = jobs::baCreateJobs;
  else if (FMode == M::EditJobs)
    client->FAction = jobs::baUpdateJobs;
  else if (CheckBoxSaveToTemplate->isChecked())
    client->FOptions.insert(jobs::coSaveAsTemplate);
  server->FOperations->Add(std::move(client))->Execute();
  accept();
}

void TBackupWizardForm::ScriptToClipboard() {
  try {
    FillJobFromPages();
    QApplication::clipboard()->setText(Q(BackupScript(*FJob)));
  } catch (const std::exception& Error) {
    ShowError(this, QString::fromStdString(Error.what()));
  }
}

// ---- worker --------------------------------------------------------------------------------

void TBackupWizardForm::RunQuery(std::function<std::function<void()>()> Work) {
  if (FWorker.joinable()) FWorker.join();
  ++FBusy;
  UpdateButtons();
  const int generation = FServerGeneration;
  std::shared_ptr<std::atomic<bool>> alive = FAlive;
  FWorker = std::thread([this, Work = std::move(Work), generation, alive] {
    std::function<void()> done = Work();
    PostToUiThread(
        [this, done = std::move(done), generation, alive] {
          if (!*alive) return;
          if (generation == FServerGeneration) {
            done();
          } else {
            FBusyPanel->SetActive(false);
            EndQuery();
          }
        },
        this);
  });
}

void TBackupWizardForm::EndQuery() {
  FBusy = std::max(0, FBusy - 1);
  UpdateButtons();
}

}  // namespace console::gui
