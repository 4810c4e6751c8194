// The main window's commands on the rows of its grids, and the binding of its actions.
#include <QCoreApplication>
#include <QMenu>
#include <QTimer>

#include "console/gui/dialogs/CheckUpdatesForm.h"
#include "console/core/InstallSetup.h"
#include "console/core/Messages.h"
#include "console/gui/wizards/BackupWizardForm.h"
#include "console/gui/wizards/ConvertWizardForm.h"
#include "console/gui/dialogs/InfoForm.h"
#include "console/gui/wizards/LogShippingWizardForm.h"
#include "console/gui/wizards/InstallWizardForm.h"
#include "console/gui/frame/MainActions.h"
#include "console/gui/frame/MainWindow.h"
#include "console/gui/report/ReportingForm.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/dialogs/OptionForm.h"
#include "console/gui/wizards/RestoreWizardForm.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/frame/ServerViews.h"
#include "console/gui/widgets/UiThread.h"
#include "jobs/util/SystemHelpers.h"
#include "jobs/tasks/BackupClient.h"
#include "jobs/tasks/ServerInstall.h"
#include "jobs/tasks/TaskTexts.h"
#include "platform/Processes.h"

namespace console::gui {
namespace {

// Converts a UTF-8 std::string from the jobs layer into the QString the Qt widgets need.
QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// Adds the job client to its server's tasks and runs it.
void ExecuteJobClient(jobs::TServerInfo& Server, std::unique_ptr<jobs::TBackupClient> Client) {
  // The server's operation list takes ownership of the client, and the pointer Add returns is used
  // at once to start it.
  Server.FOperations->Add(std::move(Client))->Execute();
}

}  // namespace

// FActions is made first because the `on` helper and every handler below reach it through this
// form; until then UpdateActions returns at once. The tree's commands are bound last, once the
// grid bindings are in place.
void TArkwellManagerForm::ConnectCommands() {
  FActions = std::make_unique<TMainActions>(*this);
  // Looks each action up by its Latin-1 object name and binds its triggered signal to the slot,
  // with this form as context so the binding ends with the form.
  const auto on = [this](const char* Name, auto Slot) {
    connect(FActions->Action(QString::fromLatin1(Name)), &QAction::triggered, this, Slot);
  };
  on("actFileExit", [this] { close(); });
  on("actJobStart", [this] { actJobStartExecute(jobs::baStartJob); });
  on("actJobStop", [this] { actJobStartExecute(jobs::baStopJob); });
  on("actJobDelete", [this] { actJobDeleteExecute(); });
  on("actJobEdit", [this] { actJobEditExecute(); });
  on("actBackup", [this] { actBackupExecute(false); });
  on("actSchedule", [this] { actBackupExecute(true); });
  on("actHistoryProperties", [this] { actHistoryPropertiesExecute(); });
  on("actRestore", [this] { actRestoreExecute(false); });
  on("actHistoryRestore", [this] { actRestoreExecute(true); });
  on("actToolsOption", [this] { actToolsOptionExecute(); });
  on("actHelpUpdate", [this] { actHelpUpdateExecute(); });
  on("actToolsReporting", [this] { actToolsReportingExecute(); });
  on("actToolsLogShipping", [this] { actToolsLogShippingExecute(); });
  on("actInstall", [this] { actInstallExecute(); });
  // The conversion wizard adds its tasks to FTasks, the list of tasks that belong to no server.
  on("actToolsConvert", [this] { RunConvertWizard(this, *FTasks); });
  // The enabling rules are applied again before the menu shows, so its items match the row under
  // the cursor rather than the last selection change.
  connect(FListJobs, &TGridView::PopupRequested, this, [this](QPoint At) {
    UpdateActions();
    FActions->PopupMenuJob->popup(At);
  });
  connect(FListJobs, &QAbstractItemView::doubleClicked, this, [this] { actJobEditExecute(); });
  // Moving to another row changes the Running cell that UpdateActions reads, so the Start and Stop
  // actions follow the current row.
  connect(FListJobs->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateActions(); });
  on("actInProgressStop", [this] { actInProgressStopExecute(); });
  // With no current row the menu does not open at all.
  connect(FListInProgress, &TGridView::PopupRequested, this, [this](QPoint At) {
    const int row = FListInProgress->CurrentRow();
    if (row < 0) return;
    // Only a row the agent names can be stopped: what an older agent lists, or what ended
    // since the view was drawn, cannot.
    FActions->SetEnabled(QStringLiteral("actInProgressStop"), !FListInProgress->Model().Row(row).Key.empty());
    FActions->PopupMenuInProgress->popup(At);
  });
  connect(FListJobs, &TGridView::DeleteRequested, this, [this] { actJobDeleteExecute(); });
  // Restore from a history row is offered only for a row whose Action is Backup and whose Outcome
  // is Successful; a Restore row or a failed backup leaves it disabled.
  connect(FListHistory, &TGridView::PopupRequested, this, [this](QPoint At) {
    const int row = FListHistory->CurrentRow();
    if (row < 0) return;
    const TGridModel& model = FListHistory->Model();
    FActions->SetEnabled(QStringLiteral("actHistoryRestore"),
                         model.Cell(row, QStringLiteral("Action")) == QStringLiteral("Backup") &&
                             model.Cell(row, QStringLiteral("Outcome")) == QStringLiteral("Successful"));
    FActions->PopupMenuHistory->popup(At);
  });
  connect(FListHistory, &QAbstractItemView::doubleClicked, this, [this] { actHistoryPropertiesExecute(); });
  ConnectTreeCommands();
}

// Requires the first activation, since FServerList is dereferenced without a check. The server is
// added under a fresh GUID and its node is named by the server's display name.
jobs::TServerInfo& TArkwellManagerForm::AddServer(const jobs::TConnectionProperties& Properties, TTreeNode* Group) {
  jobs::TServerInfo& server = *FServerList->Add(jobs::CreateGUIDString());
  server.SetConnectionProperties(Properties);
  TTreeNode* node = FTree.Add(Group, server.GetDisplayName(), jobs::kPictureServer);
  node->BindServer(server, UiThreadCall());
  server.SetState(jobs::ssUnknown);
  FTree.Select(node);
  // OnChange is assigned only after the state and selection are set, so those earlier steps are
  // not reported to HandleServerChange through it.
  server.OnChange = [this](jobs::TServerInfo& Server, jobs::TRefreshKind Kind) { HandleServerChange(&Server, Kind); };
  CountServers();
  return server;
}

// Gathers the selection, the server state, the ready count and the agent tip's visibility into one
// context, and TMainActions turns that context into enabled and disabled actions.
void TArkwellManagerForm::UpdateActions() {
  if (!FActions) return;
  const TTreeNode* node = FTree.Selected();
  const jobs::TServerInfo* server = GetSelectedServer();
  TActionContext context;
  context.NodeSelected = node != nullptr;
  context.Kind = GetNodeKind(node);
  context.HasServer = server != nullptr;
  context.ServerConnected = server && server->State() == jobs::ssConnected;
  context.ReadyCount = FReadyCount;
  context.AgentTipShowing = !FPanelSQLAgentTip->isHidden();
  // JobRunning keeps its default when the Jobs grid has no current row; otherwise it is true only
  // when the Running cell reads exactly "1".
  if (const int row = FListJobs->CurrentRow(); row >= 0)
    context.JobRunning = FListJobs->Model().Cell(row, QStringLiteral("Running")) == QStringLiteral("1");
  FActions->Update(context);
}

// Passes the row's key and the server's ID rather than the row or a pointer, so the job can be
// found again after a wait.
void TArkwellManagerForm::actJobStartExecute(jobs::TBackupAction Action) {
  jobs::TServerInfo* server = GetSelectedServer();
  const int row = FListJobs->CurrentRow();
  if (!server || row < 0) return;
  RunJobCommandWhenIdle(server->FID, FListJobs->Model().Row(row).Key, Action, ExecuteJobClient, 0);
}

// The server is looked up by ID on every attempt, so a server removed during the wait ends the
// chain. Each retry captures the arguments by value and runs on a 100 ms single-shot timer owned
// by this form. WaitedMs goes 0, 100, … up to 60000, which gives at most 601 checks; at 60000 a
// server that still refreshes gets no further attempt and the command is dropped.
void TArkwellManagerForm::RunJobCommandWhenIdle(const std::string& ServerID, const std::string& Key,
                                                jobs::TBackupAction Action, const TJobCommand& Command,
                                                int WaitedMs) {
  constexpr int kStepMs = 100;
  // Before the first activation there is no list, so the command is dropped.
  const int index = FServerList ? FServerList->IndexOfID(ServerID) : -1;
  if (index < 0) return;
  jobs::TServerInfo& server = *FServerList->Items(index);
  if (server.FRefreshing) {
    // The views' own refreshes run every few seconds while the agent works.
    if (WaitedMs < kJobCommandWaitMs)
      QTimer::singleShot(kStepMs, this,
                         [=, this] { RunJobCommandWhenIdle(ServerID, Key, Action, Command, WaitedMs + kStepMs); });
    return;
  }
  // The client is built only once the refresh has ended, from the job list as it stands then.
  std::unique_ptr<jobs::TBackupClient> client = NewJobClient(server, Key, Action);
  if (!client) return;  // a refresh removed the job since the row was drawn
  Command(server, std::move(client));
}

// Stops the agent job named by the row's key. The row's Database cell goes with the request, and a
// row with an empty key does nothing.
void TArkwellManagerForm::actInProgressStopExecute() {
  jobs::TServerInfo* server = GetSelectedServer();
  const int row = FListInProgress->CurrentRow();
  if (!server || row < 0) return;
  const std::string job = FListInProgress->Model().Row(row).Key;
  if (job.empty()) return;
  auto client = std::make_unique<jobs::TBackupClient>();
  client->FAction = jobs::baStopAgentJob;
  client->Name = job;
  client->RunProperties().DatabaseName = FListInProgress->Model().Cell(row, QStringLiteral("Database")).toStdString();
  ExecuteJobClient(*server, std::move(client));
}

// The question names the job from the row's Name cell. Only Ok goes on, and the delete then takes
// the same wait-until-idle path as Start and Stop.
void TArkwellManagerForm::actJobDeleteExecute() {
  jobs::TServerInfo* server = GetSelectedServer();
  const int row = FListJobs->CurrentRow();
  if (!server || row < 0) return;
  const QString question = msg::kDeleteJobQuestion.arg(FListJobs->Model().Cell(row, QStringLiteral("Name")));
  if (AskUser(this, QMessageBox::Question, windowTitle(), question, QMessageBox::Ok | QMessageBox::Cancel) !=
      QMessageBox::Ok)
    return;
  actJobStartExecute(jobs::baDeleteJobs);
}

void TArkwellManagerForm::actJobEditExecute() {
  jobs::TServerInfo* server = GetSelectedServer();
  const int row = FListJobs->CurrentRow();
  if (!server || row < 0) return;
  // Only Backup jobs can be edited; any other Action shows an error and no wizard opens.
  if (FListJobs->Model().Cell(row, QStringLiteral("Action")) != QStringLiteral("Backup")) {
    ShowError(this, msg::kEditCommandUnsupported);
    return;
  }
  RunJobCommandWhenIdle(server->FID, FListJobs->Model().Row(row).Key, jobs::baUpdateJobs,
                        [this](jobs::TServerInfo& Server, std::unique_ptr<jobs::TBackupClient> Job) {
                          TBackupWizardForm wizard(this);
                          wizard.OpenForSchedule(*FServerList, FTree.Selected(), Server.FID, Job.get());
                          wizard.exec();
                        },
                        0);
}

void TArkwellManagerForm::actBackupExecute(bool Schedule) {
  if (!FServerList) return;
  const TTreeNode* node = FTree.Selected();
  const std::string id = GetServerIDOfNode(node);
  TBackupWizardForm wizard(this);
  // Schedule mode opens with no existing job, so the wizard creates new ones.
  if (Schedule)
    wizard.OpenForSchedule(*FServerList, node, id, nullptr);
  else
    wizard.OpenForBackup(*FServerList, node, id);
  wizard.exec();
}

void TArkwellManagerForm::actHistoryPropertiesExecute() {
  jobs::TServerInfo* server = GetSelectedServer();
  const int row = FListHistory->CurrentRow();
  if (!server || row < 0) return;
  // The log entry is found again by the row's key; if it is gone, no window opens.
  const std::optional<jobs::TLogInfo> entry = FindHistoryEntry(*server, FListHistory->Model().Row(row).Key);
  if (!entry) return;
  const TGridModel& model = FListHistory->Model();
  const bool backup = model.Cell(row, QStringLiteral("Action")) == QStringLiteral("Backup");
  // The title is the server's display name, the outcome label and the Outcome cell. The Action
  // cell decides whether the backup or the restore part of the entry supplies ReturnInfo.
  const QString title = Q(server->GetDisplayName()) + (backup ? msg::kBackupOutcome : msg::kRestoreOutcome) +
                        model.Cell(row, QStringLiteral("Outcome"));
  ShowInfo(backup ? msg::kBackupProperties : msg::kRestoreProperties, title, QString(),
           Q(backup ? entry->FBackup.ReturnInfo : entry->FRestore.ReturnInfo), model.Row(row).Graph);
}

void TArkwellManagerForm::actRestoreExecute(bool FromHistoryRow) {
  if (!FServerList) return;
  jobs::TServerInfo* server = GetSelectedServer();
  std::optional<jobs::TLogInfo> entry;
  const int row = FListHistory->CurrentRow();
  // An entry is looked up only when the command came from a history row and both a server and a
  // current row exist; otherwise the wizard starts without one, and with an empty ID when no
  // server is selected.
  if (FromHistoryRow && server && row >= 0) entry = FindHistoryEntry(*server, FListHistory->Model().Row(row).Key);
  TRestoreWizardForm wizard(this);
  wizard.Start(*FServerList, FTree.Selected(), server ? server->FID : std::string(), entry ? &*entry : nullptr);
  wizard.exec();
}

void TArkwellManagerForm::actToolsOptionExecute() {
  if (!FServerList) return;
  std::vector<jobs::TServerInfo*> servers;
  for (int i = 0; i < FServerList->Count(); ++i) servers.push_back(FServerList->Items(i));
  TOptionForm form(this);
  // All servers are offered, and the selected node's server ID tells the form which one to show
  // first.
  form.LoadServers(servers, GetServerIDOfNode(FTree.Selected()));
  form.exec();
}

void TArkwellManagerForm::actHelpUpdateExecute() {
  TCheckUpdatesForm form(QCoreApplication::applicationDirPath().toStdString(), this);
  form.exec();
}

void TArkwellManagerForm::actToolsReportingExecute() {
  if (!FServerList) return;
  // The report file lives inside the settings folder, beside Server.xml.
  TReportingForm form(this, FSettingsFolder + QLatin1Char('/') + Q(std::string(console::msg::kReportFileName)));
  form.Open(*FServerList, FTree.Selected());
  form.exec();
}

void TArkwellManagerForm::actToolsLogShippingExecute() {
  if (!FServerList) return;
  std::vector<jobs::TServerInfo*> servers;
  for (int i = 0; i < FServerList->Count(); ++i) servers.push_back(FServerList->Items(i));
  const TTreeNode* node = FTree.Selected();
  const jobs::TServerInfo* selected = GetSelectedServer();
  // A database is passed only when the selected node is a database node that holds a Database; any
  // other node gives an empty name.
  const std::string database = GetNodeKind(node) == nkDatabase && node->Database() ? node->Database()->Name : "";
  TLogShippingWizardForm wizard(this);
  wizard.LoadServers(servers, selected ? selected->FID : "", database);
  wizard.exec();
}

void TArkwellManagerForm::actInstallExecute() {
  jobs::TServerInfo* server = GetSelectedServer();
  // Returns early while an installation runs on the server, so at most one install task is started
  // from here per server.
  if (!server || server->FInstalling) return;
  TInstallWizardForm wizard(*server, this);
  // A cancelled wizard creates no task.
  if (wizard.exec() != QDialog::Accepted) return;
  auto task = std::make_unique<jobs::TServiceInfo>();
  wizard.FillTask(*task);
  // The setup program is located from the console's own program file.
  task->FSetupFile = console::SetupProgramFile(platform::OwnProgramFile());
  server->FOperations->Add(std::move(task))->Execute();
}

}  // namespace console::gui
