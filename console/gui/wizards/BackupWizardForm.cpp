/*
 * The backup wizard keeps one TBackupInfo, FJob, which several pages edit by reference; the others
 * fill a TBackupWizardChoices, from which the page rules and FillJob complete the job. Each Open
 * call sets a mode and a server, and ServerChange resets the job to that server's defaults and
 * reloads every page. Templates and file groups are read on one worker thread through RunQuery.
 * The worker's result comes back as a closure posted to the UI thread, and it is dropped when the
 * form is gone or the server has changed since (FServerGeneration). Finish fills the job and hands
 * a TBackupClient to the server's operations.
 */
#include "console/gui/wizards/BackupWizardForm.h"

#include <QElapsedTimer>
#include <QLayout>
#include <QRegularExpression>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <exception>

#include "console/core/NodeControl.h"
#include "console/gui/dialogs/SmallForms.h"
#include "console/gui/widgets/ExecutingPanel.h"
#include "console/gui/widgets/LocaleDates.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/widgets/UiThread.h"
#include "console/gui/wizards/backup/BackupTypePage.h"
#include "console/gui/wizards/backup/CompressionPage.h"
#include "console/gui/wizards/backup/ConfirmationPage.h"
#include "console/gui/wizards/backup/FileGroupPage.h"
#include "console/gui/wizards/backup/PageItems.h"
#include "console/gui/wizards/backup/SchedulePage.h"
#include "console/gui/wizards/backup/SettingPage.h"
#include "console/gui/wizards/backup/TemplatePage.h"
#include "jobs/model/JobPassword.h"
#include "jobs/sql/SQLExecuteObject.h"
#include "jobs/sql/SQLModule.h"
#include "jobs/tasks/BackupClient.h"
#include "jobs/tasks/TaskSteps.h"

namespace console::gui {

using namespace backup;

namespace {

// Searches the server's templates by ID and skips entries that are not TBackupInfo; LoadTemplate
// calls it under the server's DataLock.
jobs::TBackupInfo* TemplateEntry(jobs::TServerInfo& Server, const std::string& ID) {
  for (int i = 0; i < Server.FTemplates->Count(); ++i) {
    auto* entry = dynamic_cast<jobs::TBackupInfo*>(Server.FTemplates->Items(i));
    if (entry && entry->ID() == ID) return entry;
  }
  return nullptr;
}

}  // namespace

TBackupWizardForm::TBackupWizardForm(QWidget* Parent)
    : TWizardForm(msg::kTopicCreatingBackups, Parent), FJob(std::make_unique<jobs::TBackupInfo>()) {
  setObjectName(QStringLiteral("BackupWizardForm"));
  FTemplate = new TTemplatePage();
  FType = new TBackupTypePage(*FJob);
  FFileGroup = new TFileGroupPage(*FJob);
  FSetting = new TSettingPage([this] { return SelectedServer(); });
  FCompression = new TCompressionPage();
  FSchedule = new TSchedulePage(*FJob);
  AddPage(FTemplate, msg::kTitleTemplatePage);
  AddPage(FType, msg::kTitleBackupTypePage);
  AddPage(FFileGroup, msg::kTitleFileGroupPage);
  AddPage(FSetting, msg::kTitleSettingPage);
  AddPage(FCompression, msg::kTitleCompressionPage);
  AddPage(FSchedule, msg::kTitleSchedulePage);
  AddSummaryPage(msg::kTitleConfirmationPage);
  // AddSummaryPage builds the summary page around EditConfirmation, so the confirmation controls
  // are added to that page's layout.
  QWidget* summaryPage = EditConfirmation->parentWidget();
  FConfirmation = new TConfirmationPage(EditConfirmation);
  summaryPage->layout()->addWidget(FConfirmation);
  // Each use of the script menu fills the job from the pages first.
  AddScriptMenu([this] { return FilledScript(); });
  // The selected row of a list that does not have the focus is drawn light grey.
  for (QTreeWidget* list : findChildren<QTreeWidget*>())
    list->setStyleSheet(QStringLiteral("QTreeWidget::item:selected:!active { background: rgb(226, 226, 226); }"));
  FBusyPanel = new TExecutingPanel(this);
  resize(720, 560);
  ConnectPages();
  // The form stays in BackupNow mode until an Open call sets another mode.
  ApplyMode(M::BackupNow);
}

TBackupWizardForm::~TBackupWizardForm() {
  *FAlive = false;
  {
    // A query still on its way ends at once instead of holding the closing window.
    std::lock_guard lock(FQueryLock);
    // NewQueryObject takes the same lock and checks FAlive after registering. A worker therefore
    // either registers its connection before this shutdown, or sees FAlive already false and shuts
    // the connection itself.
    if (FQueryObject) FQueryObject->Connection().Shutdown();
  }
  // Results posted after this point find FAlive false and touch nothing.
  if (FWorker.joinable()) FWorker.join();
}

void TBackupWizardForm::ConnectPages() {
  connect(FTemplate, &TTemplatePage::ServerChanged, this, [this] { ServerChange(); });
  connect(FType, &TBackupTypePage::TypeChanged, this, [this] { TypeChanged(); });
  // Any change on any page re-checks the wizard's buttons.
  const auto validate = [this] { UpdateButtons(); };
  connect(FType, &TBackupTypePage::SelectionChanged, this, validate);
  connect(FFileGroup, &TFileGroupPage::Changed, this, validate);
  connect(FSetting, &TSettingPage::Changed, this, validate);
  connect(FCompression, &TCompressionPage::Changed, this, validate);
  connect(FSchedule, &TSchedulePage::Changed, this, validate);
  connect(FConfirmation, &TConfirmationPage::Changed, this, validate);
}

std::shared_ptr<jobs::TSQLExecuteObject> TBackupWizardForm::NewQueryObject(const jobs::TConnectionProperties& Login) {
  auto object = std::make_shared<jobs::TSQLExecuteObject>(Login);
  std::lock_guard lock(FQueryLock);
  FQueryObject = object;
  // This closes the gap with the destructor described there: a connection made while the form is
  // closing ends at once.
  if (!*FAlive) object->Connection().Shutdown();
  return object;
}

// ---- opening and modes -------------------------------------------------------------------

void TBackupWizardForm::FillServerBox(jobs::TServerList& ServerList, const std::string& ServerID) {
  std::vector<jobs::TServerInfo*> all;
  for (int i = 0; i < ServerList.Count(); ++i) all.push_back(ServerList.Items(i));
  int selected = -1;
  const TComboItems items = FillServerCombo(all, ServerID, &selected);
  FTemplate->ShowServers(items, selected);
}

void TBackupWizardForm::OpenForBackup(jobs::TServerList& ServerList, const TTreeNode* Node, const std::string& ServerID) {
  ApplyMode(M::BackupNow);
  FillServerBox(ServerList, ServerID);
  ServerChange();
  // A database is preselected only when the wizard was opened on a database node.
  if (GetNodeKind(Node) == nkDatabase && Node->Database()) SelectDatabase(Node->Database()->Name);
}

void TBackupWizardForm::OpenForSchedule(jobs::TServerList& ServerList, const TTreeNode* Node,
                                        const std::string& ServerID, const jobs::TBackupInfo* Job) {
  // A given Job means editing existing jobs; without one, new jobs are made.
  ApplyMode(Job ? M::EditJobs : M::NewJobs);
  FillServerBox(ServerList, ServerID);
  ServerChange();
  // The job is loaded after ServerChange, which would otherwise reset FJob to the server defaults
  // over it.
  if (Job) LoadControls(*Job);
  if (GetNodeKind(Node) == nkDatabase && Node->Database()) SelectDatabase(Node->Database()->Name);
}

void TBackupWizardForm::OpenForTailLog(jobs::TServerInfo& Server, const std::string& DatabaseName,
                                       jobs::TNotifyWindow* NotifyWindow) {
  // The notify window is kept for the client made in Finish.
  FNotifyWindow = NotifyWindow;
  ApplyMode(M::TailLog);
  TComboItem item;
  item.Caption = Server.GetDisplayName();
  item.Server = &Server;
  // Tail-log mode offers only this server.
  FTemplate->ShowServers({item}, 0);
  ServerChange();
  FType->ChooseType(jobs::btLog);
  SelectDatabase(DatabaseName);
}

void TBackupWizardForm::ApplyMode(TBackupWizardMode Mode) {
  FMode = Mode;
  setWindowTitle(Q(ModeCaption(Mode)));
  SetHelpTopic(IsScheduleMode(Mode) ? msg::kTopicSchedulingBackups : msg::kTopicCreatingBackups);
  FType->ApplyMode(Mode);
  FConfirmation->ApplyMode(IsScheduleMode(Mode));
  UpdatePageTags();
}

jobs::TServerInfo* TBackupWizardForm::SelectedServer() const { return FTemplate->Server(); }

void TBackupWizardForm::ServerChange() {
  // Queries started for the previous server carry the old generation, so RunQuery drops their
  // results.
  ++FServerGeneration;
  // With nothing applied, the next entry to the backup type page loads the chosen template again.
  FAppliedTemplate.reset();
  FJob->SetDefaults();
  FType->ReadDatabases(SelectedServer());
  // The defaults come after ReadDatabases because the job's database entries are taken from
  // FType->Databases().
  ApplyServerDefaults(*FJob);
  LoadControls(*FJob);
  FConfirmation->ClearTemplate();
  FTemplate->ResetTemplates();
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
    // Mail is offered only when both an SMTP server and an account are set.
    mail = !server->FOptions.SMTPServer.empty() && !server->FOptions.SMTPAccount.empty();
  }
  FSetting->OfferMail(mail);
  Job.FDatabases.Clear();
  // One entry per server database, in the order of Databases(); SelectDatabase relies on this
  // order.
  for (const jobs::TDatabaseProperties& database : FType->Databases()) Job.FDatabases.Add()->DatabaseName = database.Name;
}

void TBackupWizardForm::SelectDatabase(const std::string& Name) {
  if (!SelectedServer()) return;
  const std::vector<jobs::TDatabaseProperties>& databases = FType->Databases();
  for (size_t i = 0; i < databases.size(); ++i) {
    // Names match case-insensitively and only the first match is selected; with no match the
    // selection stays as it was.
    if (QString::compare(Q(databases[i].Name), Q(Name), Qt::CaseInsensitive) != 0) continue;
    // Index i of Databases() is also the index into FJob->FDatabases, because ApplyServerDefaults
    // built both in the same order.
    FJob->FDatabases.Items(static_cast<int>(i))->Selected = true;
    break;
  }
  FType->RebuildDatabaseTree();
  UpdateButtons();
}

void TBackupWizardForm::LoadControls(const jobs::TBackupInfo& Source) {
  FType->ChooseType(Source.BackupType);
  LoadDatabaseSelection(Source);
  // The option box is checked only when TruncateLogOption is 1.
  FType->SetRemoveTruncateLog(Source.TruncateLogOption == 1);
  FSetting->Load(Source);
  FCompression->Load(Source);
  FConfirmation->ClearTemplateName();
  // When FJob is loaded into itself nothing is copied; only another job brings its password, job
  // slots and schedule names.
  if (&Source != FJob.get()) {
    FJob->Password = Source.Password;
    for (int slot = 0; slot < kSlots; ++slot) {
      FJob->FJobSlots[static_cast<size_t>(slot)] = Source.FJobSlots[static_cast<size_t>(slot)];
      FJob->FScheduleNames[static_cast<size_t>(slot)] = Source.FScheduleNames[static_cast<size_t>(slot)];
    }
  }
  FType->FollowType();
  UpdateEnabling();
}

void TBackupWizardForm::LoadDatabaseSelection(const jobs::TBackupInfo& Source) {
  if (&Source != FJob.get()) {
    // Each server database takes its selection and file selection from the same-named entry of
    // Source. Databases missing from Source end up unselected with an empty file selection, and
    // Source entries not on the server are dropped.
    for (const auto& entry : FJob->FDatabases) {
      const jobs::TDBOptionInfo* named = Source.FDatabases.Find(entry->DatabaseName);
      entry->Selected = named && named->Selected;
      entry->FileSelection = named ? named->FileSelection : std::string();
    }
  }
  FType->RebuildDatabaseTree();
}

void TBackupWizardForm::TypeChanged() {
  UpdatePageTags();
  // Empty rows make EnterPage build the job names again.
  FConfirmation->FillJobNames({});  // rebuilt with a new time stamp on the next visit of the last page
  UpdateButtons();
}

void TBackupWizardForm::UpdatePageTags() {
  const auto tags = PageTags(FMode, FType->Types());
  for (int page = 0; page < kBackupWizardPages; ++page) SetPageTag(page, tags[static_cast<size_t>(page)]);
}

void TBackupWizardForm::UpdateEnabling() {
  FSetting->UpdateEnabling();
  FCompression->UpdateEnabling();
  FConfirmation->UpdateEnabling();
  UpdateButtons();
}

TBackupWizardChoices TBackupWizardForm::Choices() const {
  TBackupWizardChoices c;
  c.ServerSelected = SelectedServer() != nullptr;
  c.Types = FType->Types();
  c.RemoveTruncateLog = FType->RemoveTruncateLog();
  FSetting->FillChoices(c);
  FCompression->FillChoices(c);
  FConfirmation->FillChoices(c);
  // FBusy counts the queries in flight, so Busy holds while any of them runs.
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
  // A template loads only when the chosen ID differs from the one applied; after a server change
  // nothing is applied, so it always loads then.
  if (Index == wpBackupType && FTemplate->UseTemplate() && FAppliedTemplate != FTemplate->SelectedTemplateID())
    LoadTemplate();
  if (Index == wpSchedule) FSchedule->ShowTabs(ScheduleTabs(FMode, FType->Types()));
  // Job names are built only while the list is empty, so names edited on the page survive going
  // back and forth.
  if (Index == wpConfirmation && IsScheduleMode(FMode) && FConfirmation->JobNameRows().empty())
    FConfirmation->FillJobNames(BuildJobNames(FMode, FType->Types(), *FJob, DayNumberOf(CurrentTime()), LocaleFormats()));
}

void TBackupWizardForm::PageChanged(int Index) {
  // The file groups are read each time their page is shown.
  if (Index == wpFileGroup) LoadFileGroups();
}

void TBackupWizardForm::BuildSummary(QTextEdit* Summary) {
  // The tab counts of the lines assume one font; one tab stop for the values lines them up
  // in any font.
  static const QRegularExpression kTabRun(QStringLiteral("\t+"));
  const TBackupWizardChoices choices = Choices();
  QStringList texts;
  std::vector<bool> headings;
  for (const TSummaryLine& line : console::BuildSummary(FMode, choices, *FJob, U(FTemplate->ServerCaption()), LocaleFormats())) {
    texts << Q(line.Text).replace(kTabRun, QStringLiteral("\t"));
    headings.push_back(line.Heading);
  }
  // The columns are fitted to all the texts before any line is added.
  FitSummaryColumns(Summary, texts);
  for (qsizetype i = 0; i < texts.size(); ++i) AddSummaryLine(Summary, texts[i], headings[static_cast<size_t>(i)]);
}

void TBackupWizardForm::FillJobFromPages() {
  jobs::TServerInfo* server = SelectedServer();
  std::string key;
  if (server) {
    std::lock_guard lock(server->DataLock());
    // The key is copied under the lock, and the password is protected with it outside the lock.
    key = server->FOptions.FAgentPublicKey;
  }
  const auto protect = [key](const std::string& Password) { return jobs::ProtectJobPassword(key, Password); };
  // This can throw; Finish reports the error and keeps the wizard open.
  console::FillJob(Choices(), FMode, ChosenBackupType(FMode, FType->Types()), protect, *FJob);
  // The password is now the job's own (protected); Back and Finish again keep it.
  if (!FJob->Password.empty()) FCompression->KeepJobPassword();
}

void TBackupWizardForm::Finish() {
  jobs::TServerInfo* server = SelectedServer();
  // With no server, or while a query runs, Finish does nothing.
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
  // NewJobs creates jobs and EditJobs updates them; only a backup run now can be saved as a
  // template.
  if (FMode == M::NewJobs)
    client->FAction = jobs::baCreateJobs;
  else if (FMode == M::EditJobs)
    client->FAction = jobs::baUpdateJobs;
  else if (FConfirmation->SaveAsTemplate())
    client->FOptions.insert(jobs::coSaveAsTemplate);
  // The operations list takes the client and runs it at once; the wizard closes without waiting
  // for it.
  server->FOperations->Add(std::move(client))->Execute();
  accept();
}

std::string TBackupWizardForm::FilledScript() {
  // Filling changes FJob itself, so the script matches the pages and the password is protected the
  // same way as on Finish.
  FillJobFromPages();
  return BackupScript(*FJob);
}

void TBackupWizardForm::ScriptToClipboard() {
  CopyScript([this] { return FilledScript(); });
}

// ---- server queries ------------------------------------------------------------------------

void TBackupWizardForm::LoadTemplate() {
  // The defaults go first, so a missing or failed template leaves the job at the server defaults.
  ApplyServerDefaults(*FJob);
  const std::string id = FTemplate->SelectedTemplateID();
  // The ID is recorded before the query, so entering the page again does not start a second load
  // of the same template.
  FAppliedTemplate = id;
  jobs::TServerInfo* server = SelectedServer();
  if (id.empty() || !server) {
    FType->RebuildDatabaseTree();
    FTemplate->RefreshTemplates();
    return;
  }
  // The worker gets a copy of the login and touches form state only through NewQueryObject.
  const jobs::TConnectionProperties login = server->ConnectionProperties();
  FBusyPanel->FMessage = msg::kLoadingTemplate;
  FBusyPanel->SetActive(true);
  // Work runs on the worker and returns the closure that runs later on the UI thread.
  RunQuery([this, id, login]() -> std::function<void()> {
    auto loaded = std::make_shared<jobs::TBackupInfo>();
    std::string error;
    bool found = false;
    try {
      const std::shared_ptr<jobs::TSQLExecuteObject> sql = NewQueryObject(login);
      jobs::SqlQuery& q = sql->Query();
      q.SetSQL(jobs::AgentCall("GetTemplate", {id}));
      q.Open();
      // A missing row, or one with no id or an empty id, counts as not found and shows no error.
      if (!q.Eof() && q.HasField("id") && !q.FieldByName("id").AsString().empty()) {
        loaded->LoadFromPayload(q.FieldByName("data").AsString());
        found = true;
      }
    } catch (const std::exception& Error) {
      error = Error.what();
    }
    return [this, loaded, error, found, id] {
      FBusyPanel->SetActive(false);
      if (!error.empty()) ShowError(this, Q(error));
      // The server is read again when the result arrives; RunQuery has already checked that it is
      // the same generation.
      jobs::TServerInfo* current = SelectedServer();
      if (found && current) {
        // The entry keeps what it loaded until the server's template list is read again.
        std::lock_guard lock(current->DataLock());
        if (jobs::TBackupInfo* entry = TemplateEntry(*current, id)) {
          // The name is copied separately from Assign.
          entry->Assign(*loaded);
          entry->Name = loaded->Name;
        }
      }
      if (found) {
        LoadControls(*loaded);
      } else {
        FType->RebuildDatabaseTree();  // the server defaults the load began with
      }
      FTemplate->RefreshTemplates();
      EndQuery();
    };
  });
}

void TBackupWizardForm::LoadFileGroups() {
  FFileGroup->Clear();
  std::vector<std::string> missing;
  // Only selected databases without groups are read, so groups read on an earlier visit are kept.
  for (const auto& entry : FJob->FDatabases)
    if (entry->Selected && entry->FileGroups.Count() == 0) missing.push_back(entry->DatabaseName);
  jobs::TServerInfo* server = SelectedServer();
  if (missing.empty() || !server) {
    FFileGroup->Fill();
    return;
  }
  FBusyPanel->FMessage = msg::kLoadingFileGroups;
  FBusyPanel->SetActive(true);
  const jobs::TConnectionProperties login = server->ConnectionProperties();
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  RunQuery([this, login, missing, started]() -> std::function<void()> {
    // Each database's groups and files, read until the first failure.
    auto loaded = std::make_shared<std::vector<std::pair<std::string, jobs::TFileGroupList>>>();
    try {
      const std::shared_ptr<jobs::TSQLExecuteObject> sql = NewQueryObject(login);
      jobs::SqlQuery& q = sql->Query();
      for (const std::string& name : missing) {
        jobs::TFileGroupList groups = ReadFileGroups(q, name);
        loaded->emplace_back(name, groups);
      }
    } catch (const std::exception&) {
      // Nothing reaches the user: the databases not read have no rows and Next stays off.
    }
    return [this, loaded, started] {
      for (auto& [name, groups] : *loaded) {
        // Entries missing from the job by now are skipped.
        jobs::TDBOptionInfo* entry = FJob->FDatabases.Find(name);
        if (!entry) continue;
        entry->FileGroups = groups;
        // The stored file selection text is applied to the newly read groups.
        entry->TextToSelection(entry->FileSelection);
      }
      // A quick load keeps the panel up a moment longer, so it does not merely flicker.
      const int wait = started->elapsed() < 2000 ? 1000 : 0;
      // With this form as context, the timer never fires after the form is destroyed.
      QTimer::singleShot(wait, this, [this] {
        FBusyPanel->SetActive(false);
        FFileGroup->Fill();
        EndQuery();
      });
    };
  });
}

void TBackupWizardForm::RunQuery(std::function<std::function<void()>()> Work) {
  // Assigning to a std::thread that is still joinable would terminate the program, so the previous
  // worker is joined first.
  if (FWorker.joinable()) FWorker.join();
  ++FBusy;
  UpdateButtons();
  const int generation = FServerGeneration;
  // The shared flag outlives the form, so a late result can still read it.
  std::shared_ptr<std::atomic<bool>> alive = FAlive;
  FWorker = std::thread([this, Work = std::move(Work), generation, alive] {
    std::function<void()> done = Work();
    PostToUiThread(
        [this, done = std::move(done), generation, alive] {
          // Once the form is destroyed the result is dropped without touching it.
          if (!*alive) return;
          if (generation == FServerGeneration) {
            done();
          } else {
            // A stale result is discarded, but the panel and the busy count are still cleared.
            FBusyPanel->SetActive(false);
            EndQuery();
          }
        },
        this);
  });
}

void TBackupWizardForm::EndQuery() {
  // Clamped at zero, so an extra EndQuery cannot make the count negative.
  FBusy = std::max(0, FBusy - 1);
  UpdateButtons();
}

}  // namespace console::gui
