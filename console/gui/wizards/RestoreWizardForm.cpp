/*
 * The restore wizard: the source page either picks a database's restore point from the server's
 * history or collects backup files by hand, the required-files page (history mode) gathers the
 * files that point needs, then come the destination, the tail-log backup, the options and a
 * summary. Every page works against the server the source page shows (ActiveServer) and against
 * one file set, chosen by the mode (ActiveSet). FChecking blocks page changes and file edits, and
 * FValidation, filled outside this file, steers the destination and option pages. A one-second
 * timer keeps the source page in step with the server's background refreshes. Finish fills a
 * backup client from all pages and hands it to the server's operations.
 */
#include "console/gui/wizards/RestoreWizardForm.h"

#include <QCloseEvent>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <mutex>

#include "console/core/NodeControl.h"
#include "console/core/ProgressText.h"
#include "console/core/RestoreChain.h"
#include "console/gui/dialogs/OpenFileForm.h"
#include "console/gui/dialogs/SmallForms.h"
#include "console/gui/widgets/ExecutingPanel.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/wizards/BackupWizardForm.h"
#include "console/gui/wizards/restore/BackupLogPage.h"
#include "console/gui/wizards/restore/DestinationPage.h"
#include "console/gui/wizards/restore/OptionPage.h"
#include "console/gui/wizards/restore/RequiredFilesPage.h"
#include "console/gui/wizards/restore/SourcePage.h"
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
  // The pickers and the tail-log runner are held as members rather than called directly; the pages
  // reach the pickers through the pointers that Services hands out, so they always use the current
  // members.
  FPickServerFiles = SelectServerFiles;
  FPickServerFolder = SelectServerFolder;
  // The tail-log backup runs a modal backup wizard set up for a tail log, with this form as its
  // notify window. True means that wizard was accepted; the job's end arrives later through
  // PostMessage.
  FTailLogBackup = [](QWidget* Owner, jobs::TServerInfo& Server, const std::string& Database,
                      jobs::TNotifyWindow& Notify) {
    TBackupWizardForm wizard(Owner);
    wizard.OpenForTailLog(Server, Database, &Notify);
    return wizard.exec() == QDialog::Accepted;
  };
  FSource = new TSourcePage();
  FRequired = new TRequiredFilesPage();
  FDestination = new TDestinationPage(Services());
  FBackupLog = new TBackupLogPage();
  FOption = new TOptionPage(Services());
  AddPage(FSource, msg::kRestoreTitleSource);
  AddPage(FRequired, msg::kRestoreTitleRequired);
  AddPage(FDestination, msg::kRestoreTitleDestination);
  AddPage(FBackupLog, msg::kRestoreTitleBackupLog);
  AddPage(FOption, msg::kRestoreTitleOption);
  AddSummaryPage(msg::kRestoreTitleConfirmation);
  // The pages must exist before their signals can be connected.
  ConnectPages();
  // The script menu builds a throwaway client from the current choices, so the script always
  // matches what Finish would run.
  AddScriptMenu([this] {
    jobs::TBackupClient client;
    FillClient(client);
    return RestoreScript(client);
  });
  // The backup-log page starts at tag 1. EnterDestination sets 1 again for multi-database sets,
  // and DestinationChanged applies the destination page's tag whenever that page has one.
  SetPageTag(kPageBackupLog, 1);
  FBusyPanel = new TExecutingPanel(this);
  // FollowServer returns at once unless the source page is showing and no check runs, so the timer
  // costs little on the other pages.
  auto* follow = new QTimer(this);
  follow->setInterval(1000);
  connect(follow, &QTimer::timeout, this, [this] { FollowServer(); });
  follow->start();
}

// Stops running checks before the pages they report to are destroyed.
TRestoreWizardForm::~TRestoreWizardForm() { StopChecks(); }

TPageServices TRestoreWizardForm::Services() {
  // The lambda captures this, so the pages ask for the active server at the time of each call.
  return {[this] { return ActiveServer(); }, &FPickServerFiles, &FPickServerFolder};
}

void TRestoreWizardForm::ConnectPages() {
  connect(FSource, &TSourcePage::ModeChanged, this, [this] { SourceChanged(); });
  connect(FSource, &TSourcePage::ServerChanged, this, [this] {
    // Files taken from the previous server are dropped before the new server's databases are
    // shown.
    PurgeFiles();
    ServerChanged();
    UpdateButtons();
  });
  connect(FSource, &TSourcePage::DatabaseChanged, this, [this] { DatabaseChanged(); });
  connect(FSource, &TSourcePage::RestorePointChosen, this, [this] { UpdateButtons(); });
  connect(FSource, &TSourcePage::AddRequested, this, [this] { AddTypedOrBrowsedFiles(); });
  connect(FSource, &TSourcePage::DeleteRequested, this, [this] { DeleteFile(); });
  connect(FSource, &TSourcePage::PurgeRequested, this, [this] { PurgeFiles(); });
  connect(FSource, &TSourcePage::PasswordRequested, this, [this] { EnterPassword(); });
  connect(FRequired, &TRequiredFilesPage::ChoiceChanged, this, [this] { UpdateButtons(); });
  connect(FRequired, &TRequiredFilesPage::PasswordRequested, this, [this] { EnterPassword(); });
  connect(FDestination, &TDestinationPage::Changed, this, [this] { DestinationChanged(); });
  connect(FBackupLog, &TBackupLogPage::Changed, this, [this] { UpdateButtons(); });
  connect(FBackupLog, &TBackupLogPage::BackupRequested, this, [this] { BackupNow(); });
  connect(FOption, &TOptionPage::Changed, this, [this] { UpdateButtons(); });
}

// ---- start and the frame -----------------------------------------------------------------

void TRestoreWizardForm::Start(jobs::TServerList& ServerList, const TTreeNode* Node, const std::string& ServerID,
                               const jobs::TLogInfo* HistoryEntry) {
  std::vector<jobs::TServerInfo*> servers;
  for (int i = 0; i < ServerList.Count(); ++i) servers.push_back(ServerList.Items(i));
  int selected = -1;
  // FillServerCombo reports through selected the index of the server whose ID is ServerID; it
  // stays -1 when none matched.
  const TComboItems items = FillServerCombo(servers, ServerID, &selected);
  FSource->ShowServers(items, selected);
  // SourceChanged sets the required-files tag for history mode. ServerChanged runs again after
  // Reset, so the mail offer holds for the freshly reset option page.
  FSource->ChooseHistoryMode();
  SourceChanged();
  FOption->Reset();
  ServerChanged();
  DestinationChanged();
  // A history entry wins over the tree node: its database is selected, then its backup set is
  // checked as the restore point.
  if (HistoryEntry) {
    SelectSourceDatabase(HistoryEntry->GetDatabaseName());
    FSource->ChooseRestorePoint(HistoryEntry->FBackup.BackupSetUUID);
  } else if (GetNodeKind(Node) == nkDatabase && Node->Database()) {
    SelectSourceDatabase(Node->Database()->Name);
  }
  UpdateButtons();
}

QString TRestoreWizardForm::StepText(int Index) const {
  static const char* const kSteps[] = {"Step 1 of ", "Step 1 (continued) of ", "Step 2 of ",
                                       "Step 2 (continued) of ", "Step 3 of ", "Step 4 of "};
  // The six texts map to pages 0 to 5, and clamp keeps any other index on the first or last text.
  // Index 3 gives "Step 2 (continued) of 4"; the total is always 4.
  return QString::fromLatin1(kSteps[std::clamp(Index, 0, 5)]) + QString::number(4);
}

bool TRestoreWizardForm::HistoryMode() const { return FSource->HistoryMode(); }
TFileSet& TRestoreWizardForm::ActiveSet() { return HistoryMode() ? FRequired->Files() : FSource->Files(); }
const TFileSet& TRestoreWizardForm::ActiveSet() const { return HistoryMode() ? FRequired->Files() : FSource->Files(); }
jobs::TServerInfo* TRestoreWizardForm::ActiveServer() const { return FSource->Server(); }

bool TRestoreWizardForm::CanLeavePage(int Index) const {
  if (FChecking) return false;
  switch (Index) {
    case kPageSource:
      if (!ActiveServer()) return false;
      // In file mode the typed or browsed files must validate; in history mode a restore point
      // must be checked.
      if (!HistoryMode()) return ValidateFiles(FSource->Files());
      return !FSource->CheckedHistoryID().empty();
    case kPageRequiredFiles: {
      const bool valid = ValidateFiles(FRequired->Files());
      // A problem found while collecting the required files blocks the page even when the files
      // validate, and is shown on it.
      if (FRequiredProblem.empty()) return valid;
      FRequired->Files().Info.ShowProblem(FRequiredProblem);
      return false;
    }
    case kPageDestination:
      return FDestination->CanLeave(FValidation);
    case kPageBackupLog:
      return FBackupLog->CanLeave();
    case kPageOption:
      return FOption->CanLeave();
    default:
      return true;
  }
}

void TRestoreWizardForm::EnterPage(int Index) {
  // PageChanged acts only after this flag was set and clears it, so each entry through EnterPage
  // runs the page set-up once; any other page change leaves the page as it was.
  FForward = true;
  if (Index == kPageOption) PrepareOptionPage();
}

void TRestoreWizardForm::PageChanged(int Index) {
  const bool forward = FForward;
  FForward = false;
  if (!forward) return;
  if (Index == kPageRequiredFiles) EnterRequiredFiles();
  if (Index == kPageDestination) EnterDestination();
  if (Index == kPageBackupLog) {
    FBackupLog->Ask(FDestination->Name());
    UpdateButtons();
  }
  // The option page is told whether the set spans several databases.
  if (Index == kPageOption) FOption->Enter(FValidation.MultiDatabase);
}

void TRestoreWizardForm::closeEvent(QCloseEvent* Event) {
  // Checks stop before the base class closes the form; reject does the same for Cancel.
  StopChecks();
  TWizardForm::closeEvent(Event);
}

void TRestoreWizardForm::reject() {
  StopChecks();
  TWizardForm::reject();
}

// ---- source -------------------------------------------------------------------------------

void TRestoreWizardForm::SourceChanged() {
  // Tag 0 in history mode, 1 in file mode.
  SetPageTag(kPageRequiredFiles, HistoryMode() ? 0 : 1);
  ServerChanged();
  UpdateButtons();
}

void TRestoreWizardForm::ServerChanged() {
  jobs::TServerInfo* server = ActiveServer();
  if (!server) return;
  // Mail is offered only when the server has both an SMTP server and an account.
  FOption->OfferMail(!server->FOptions.SMTPServer.empty() && !server->FOptions.SMTPAccount.empty());
  FSource->ShowDatabases();
  FDestination->ShowDatabases();
  DatabaseChanged();
}

// A database the source's server lacks is restored as a new database of its name.
void TRestoreWizardForm::SelectSourceDatabase(const std::string& Name) {
  if (!FSource->SelectDatabase(Name)) FDestination->ChooseNewDatabase(Name);
  DatabaseChanged();
}

void TRestoreWizardForm::DatabaseChanged() {
  FSource->ShowHistory();
  // The snapshot taken here is what FollowServer later compares with.
  FShownServer = ShownServerState();
  UpdateButtons();
}

TRestoreWizardForm::TShownServer TRestoreWizardForm::ShownServerState() const {
  TShownServer state;
  jobs::TServerInfo* server = ActiveServer();
  if (!server) return state;
  // The server's data lock is held while the names and the history count are copied, since the
  // server's refresh can change them.
  const std::lock_guard<std::mutex> lock(server->DataLock());
  for (int i = 0; i < server->FDatabaseCount; ++i) state.Databases.push_back(server->FDatabases[static_cast<size_t>(i)].Name);
  state.HistoryCount = server->FHistory ? server->FHistory->Count() : 0;
  return state;
}

// The server's refreshes go on while the wizard is open: a database the combos do not list
// yet, or restore points that came in since, are shown without losing what was chosen.
void TRestoreWizardForm::FollowServer() {
  if (ActivePage() != kPageSource || FChecking) return;
  const TShownServer now = ShownServerState();
  // Only the database names and the history count are compared. If the history grows from 12 to 13
  // entries with the same names, the combos are not refilled; the history is rebuilt and the
  // checked point chosen again.
  if (now.Databases == FShownServer.Databases && now.HistoryCount == FShownServer.HistoryCount) return;
  const std::string database = FSource->DatabaseName();
  const std::string destination = FDestination->ChosenDatabaseName();
  const std::string point = FSource->CheckedHistoryID();
  if (now.Databases != FShownServer.Databases) {
    FSource->ShowDatabases();
    FDestination->ShowDatabases();
    // ShowDatabases refills the combos, so the choices read before are put back afterwards.
    FSource->KeepDatabase(database);
    FDestination->KeepDatabase(destination);
  }
  DatabaseChanged();
  FSource->ChooseRestorePoint(point);
}

void TRestoreWizardForm::AddTypedOrBrowsedFiles() {
  jobs::TServerInfo* server = ActiveServer();
  if (!server || FChecking) return;
  // A typed path is added as it stands; else the server folder browser picks the files.
  const std::string typed = FSource->TakeTypedFile();
  const std::vector<std::string> names =
      typed.empty() ? FPickServerFiles(this, *server, std::string(), fkBackupFiles, true) : std::vector{typed};
  if (!names.empty()) AddFiles(names, FSource->Files());
}

// Checks on the old set stop and the page is cleared before the files for the checked restore
// point are collected.
void TRestoreWizardForm::EnterRequiredFiles() {
  StopChecks();
  FRequired->Clear();
  FRequiredProblem.clear();
  jobs::TServerInfo* server = ActiveServer();
  if (!server || !server->FHistory) return;
  TRequiredFiles required;
  {
    // The history is read under the data lock; the collected names are added only after the lock
    // is released.
    const std::lock_guard<std::mutex> lock(server->DataLock());
    required = CollectRequiredFiles(*server->FHistory, FindHistoryEntry(*server->FHistory, FSource->CheckedHistoryID()));
  }
  FRequiredProblem = required.Problem;
  // The problem is kept for CanLeavePage, and files are added only when the chain was found.
  if (required.Found) AddFiles(required.Names, FRequired->Files());
}

void TRestoreWizardForm::DeleteFile() {
  if (FChecking) return;
  FSource->DeleteCurrentFile();
  UpdateButtons();
}

void TRestoreWizardForm::PurgeFiles() {
  // Purging stops running checks, whereas a single delete is refused while checks run.
  if (FChecking) StopChecks();
  FSource->ClearFiles();
  UpdateButtons();
}

// ---- destination and tail log ---------------------------------------------------------------

void TRestoreWizardForm::EnterDestination() {
  std::string source;
  if (!HistoryMode()) {
    // A multi-database set has no one source name, so no database is preselected and the
    // backup-log tag is set to 1; otherwise the first file's database is proposed.
    if (FValidation.MultiDatabase) {
      FDestination->ChooseNoDatabase();
      SetPageTag(kPageBackupLog, 1);
    } else if (FSource->Files().Files.Count() > 0) {
      source = FSource->Files().Files.Items(0)->FDatabaseName;
    }
  } else if (const jobs::TDatabaseProperties* database = FSource->Database()) {
    source = database->Name;
  }
  FDestination->Preselect(source);
  FDestination->Offer(FValidation);
  DestinationChanged();
  FBackupLog->ChooseBackup();
}

void TRestoreWizardForm::DestinationChanged() {
  FDestination->ShowChoice();
  // Connections are counted only while the destination page is showing.
  if (ActivePage() == kPageDestination) FDestination->CountConnections();
  if (const std::optional<int> tag = FDestination->BackupLogTag()) SetPageTag(kPageBackupLog, *tag);
  // Only a restore that brings the data files (a full backup) may put them elsewhere.
  FDestination->ShowFileTree(ActiveSet().Files, FValidation.FullCount > 0);
  UpdateButtons();
}

void TRestoreWizardForm::BackupNow() {
  jobs::TServerInfo* server = ActiveServer();
  if (!server) return;
  {
    const std::lock_guard<std::mutex> lock(server->DataLock());
    // The backup sets already known for the destination are noted first, so that FindNewLogBackup
    // can later tell which one the tail backup added.
    FKnownBackups =
        server->FHistory ? BackupSetIDs(*server->FHistory, FDestination->Name()) : std::vector<std::string>();
  }
  FTailLog = {};
  // The form stays disabled while the tail backup runs; TailLogClosed enables it again.
  if (FTailLogBackup(this, *server, FDestination->Name(), *this)) setEnabled(false);
}

void TRestoreWizardForm::PostMessage(unsigned Message, std::intptr_t, std::intptr_t LParam) {
  // Only the end of the tail-log task matters; LParam 0 means it succeeded.
  if (Message != jobs::WM_TASKCLOSED) return;
  // Queued, so TailLogClosed runs later from the form's event loop rather than inside the caller.
  QMetaObject::invokeMethod(this, [this, LParam] { TailLogClosed(LParam); }, Qt::QueuedConnection);
}

void TRestoreWizardForm::TailLogClosed(std::intptr_t LParam) {
  FBackupLog->ShowOutcome(LParam == 0);
  setEnabled(true);
  if (LParam == 0) AddTailLogFile();
  UpdateButtons();
}

// The tail just backed up is kept. It joins the set, to restore last, only when the set
// ends at the latest point (the backup right before the tail); a set that ends earlier
// restores to its own point, as the tail would replay what the restore is to undo.
void TRestoreWizardForm::AddTailLogFile() {
  jobs::TServerInfo* server = ActiveServer();
  if (!server || !server->FHistory) return;
  TFileSet& set = ActiveSet();
  // The newest selected file, by IsBefore, is the one the set currently ends with.
  const jobs::TRestoreFileInfo* newest = nullptr;
  for (int i = 0; i < set.Files.Count(); ++i) {
    const jobs::TRestoreFileInfo* file = set.Files.Items(i);
    if (file->FSelected && (!newest || newest->IsBefore(*file))) newest = file;
  }
  bool continues = false;
  const std::string destination = FDestination->Name();
  {
    const std::lock_guard<std::mutex> lock(server->DataLock());
    const int tail = FindNewLogBackup(*server->FHistory, destination, FKnownBackups);
    // With no new log backup found, FTailLog stays as BackupNow cleared it, and the summary says
    // nothing of a tail.
    if (tail < 0) return;
    FTailLog = {destination, server->FHistory->Items(tail)->FBackup.FileName};
    // With no file selected there is nothing the tail could continue, so it is only recorded.
    continues = newest && TailContinuesRestore(*server->FHistory, tail, newest->FSourceFile);
  }
  if (continues) AddFiles({FTailLog.File}, set);
}

// ---- options, summary and finish --------------------------------------------------------------

void TRestoreWizardForm::PrepareOptionPage() {
  jobs::TServerInfo* server = ActiveServer();
  jobs::TRestoreFileList& files = ActiveSet().Files;
  const TFileTree tree = FDestination->Tree();
  // The destination tree supplies where each file's data and log files are moved to.
  CollectMoveTargets(tree, tree.Root, files);
  std::optional<std::string> undo;
  // The proposed undo file lies in the server's backup folder: with the folder D:\Backups and the
  // destination Sales it is D:\Backups\Undo_Sales.dat. Without a server nothing is proposed.
  if (server) undo = jobs::AddTrailingBackslash(server->FOptions.BackupFolder) + "Undo_" + FDestination->Name() + ".dat";
  FOption->Prepare(files, undo);
}

// The same filling feeds the script menu, the summary and Finish.
void TRestoreWizardForm::FillClient(jobs::TBackupInfo& Client) {
  jobs::TServerInfo* server = ActiveServer();
  TRestoreChoices choices;
  choices.DestinationName = FDestination->Name();
  choices.NewDatabase = FDestination->NewDatabase();
  FOption->FillChoices(choices);
  choices.CloseConnections = FDestination->CloseConnections();
  if (server) choices.AgentPublicKey = server->FOptions.FAgentPublicKey;
  FillRestoreJob(choices, ActiveSet().Files, Client);
}

void TRestoreWizardForm::BuildSummary(QTextEdit* Summary) {
  jobs::TServerInfo* server = ActiveServer();
  jobs::TBackupInfo job;
  FillClient(job);
  // One tab stop for the values lines them (and the further file names) up in one column.
  static const QRegularExpression tabRun(QStringLiteral("\t+"));
  SetSummaryColumns(Summary);
  const auto line = [Summary](QString Text) { AddSummaryLine(Summary, Text.replace(tabRun, QStringLiteral("\t")), false); };
  const auto heading = [Summary](QString Text) { AddSummaryLine(Summary, Text, true); };
  // A continuation starts a new line with five tabs, which line collapses to one, so each further
  // name sits under the first value.
  const QString nextLine = QStringLiteral("\r\n\t\t\t\t\t");
  heading(QStringLiteral("Destination Database"));
  line(QStringLiteral("SQL Server\t\t\t") + (server ? Q(server->GetDisplayName()) : QString()));
  QStringList databases, targets, names, types;
  for (int i = 0; i < job.FRestoreFiles.Count(); ++i) {
    const jobs::TRestoreFileInfo& file = *job.FRestoreFiles.Items(i);
    if (!databases.contains(Q(file.FRestoreToDatabase))) databases << Q(file.FRestoreToDatabase);
    // Move targets come from the first file only, unless the set spans several databases.
    if (i == 0 || FValidation.MultiDatabase)
      for (const auto& group : file.FMoveTargets)
        for (const auto& target : group->Files) targets << Q(target->PhysicalName);
    names << Q(file.FSourceFile);
    if (!types.contains(TypeText(file.FBackupType))) types << TypeText(file.FBackupType);
  }
  line(QStringLiteral("Database\t\t\t") + databases.join(QStringLiteral(", ")));
  line(QStringLiteral("Force restore\t\t\t") + Q(YesNoText(FDestination->Overwrite())));
  // Closing other connections matters only when the existing database is overwritten.
  if (FDestination->Overwrite()) line(QStringLiteral("Close other connections\t\t") + Q(YesNoText(job.CloseConnections)));
  line(QStringLiteral("Database files\t\t\t") + targets.join(nextLine));
  line(QString());
  heading(QStringLiteral("Backups to restore"));
  line(QStringLiteral("Server hosting files\t\t") +
       (job.FRestoreFiles.Count() > 0 ? Q(job.FRestoreFiles.Items(0)->FServerName) : QString()));
  line(QStringLiteral("File names\t\t\t") + names.join(nextLine));
  line(QStringLiteral("Restore type(s)\t\t\t") + types.join(QStringLiteral(", ")));
  // The tail is reported only when it was taken from this destination and the restore overwrites
  // it; it is called restored when it joined the file names, else kept.
  if (!FTailLog.File.empty() && FTailLog.Database == FDestination->Name() && FDestination->Overwrite())
    line((names.contains(Q(FTailLog.File)) ? msg::kSummaryTailRestored : msg::kSummaryTailKept).arg(Q(FTailLog.File)));
  line(QString());
  FOption->Summarize(heading, line);
}

void TRestoreWizardForm::Finish() {
  jobs::TServerInfo* server = ActiveServer();
  if (!server) return;
  auto client = std::make_unique<jobs::TBackupClient>();
  // FillClient can throw while building the job; the error is shown and the wizard stays open.
  try {
    FillClient(*client);
  } catch (const std::exception& Error) {
    ShowError(this, QString::fromStdString(Error.what()));
    return;
  }
  // The server's operations take the client over and run it before the wizard closes.
  server->FOperations->Add(std::move(client))->Execute();
  accept();
}

}  // namespace console::gui
