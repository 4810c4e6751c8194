// The main window's commands on tree nodes: Add Group, Add Server, Edit (a group: its name in
// place), Delete, Refresh, Properties and Start SQL Server Agent, and the tree's own events
// (pop-up menus, the problem report, double click, expansion, drag and drop, the Delete
// key). Every change of the tree is saved to Server.xml when it is made.
#include <QMenu>

#include "console/core/Messages.h"

#include "console/gui/dialogs/AddGroupForm.h"
#include "console/gui/dialogs/AddServerForm.h"
#include "console/gui/frame/InProgressForm.h"
#include "console/gui/frame/MainActions.h"
#include "console/gui/frame/MainWindow.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/dialogs/PropertiesForm.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/frame/ServerTreeModel.h"
#include "console/gui/frame/ServerTreeView.h"
#include "console/gui/frame/ServerViews.h"
#include "jobs/model/BackupInfo.h"
#include "jobs/tasks/SQLAgentControl.h"
#include "jobs/tasks/UpdateServerInfoControl.h"
#include "jobs/util/SystemHelpers.h"

namespace console::gui {
namespace {

// Converts through QString::fromStdString, so the std::string is read as UTF-8.
QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// Its worker still runs, or its run has not ended yet (a finished run whose window is
// still open holds nothing of the server).
bool IsRunningTask(const jobs::TBaseInfo& Task) {
  // The progress form is found by dynamic_cast. A task with no form, or a form of another type,
  // counts as running only while its worker runs.
  const auto* form = dynamic_cast<const TInProgressForm*>(Task.ProgressForm());
  return Task.IsWorkerRunning() || (form && form->Running());
}

// Every server node of Node's subtree, Node included.
std::vector<TTreeNode*> ServerNodesIn(TTreeNode* Node) {
  std::vector<TTreeNode*> found;
  // Walks with an explicit stack, not recursion. Children are pushed in order and popped in
  // reverse, so the result is not in tree order. A node is kept only if it is a server node and
  // also carries a server object.
  std::vector<TTreeNode*> pending{Node};
  while (!pending.empty()) {
    TTreeNode* node = pending.back();
    pending.pop_back();
    if (GetNodeKind(node) == nkServer && node->Server()) found.push_back(node);
    for (int i = 0; i < node->Count(); ++i) pending.push_back(node->Item(i));
  }
  return found;
}

// A day number of zero means no date was recorded, so "Unknown" is shown instead of formatting day
// zero.
QString DayText(double Value) { return Value == 0 ? QStringLiteral("Unknown") : FormatDayNumber(Value); }

}  // namespace

void TArkwellManagerForm::ConnectTreeCommands() {
  // Binds the named action's triggered signal to a slot on this window. The name must exist in
  // FActions, since the returned action is dereferenced.
  const auto on = [this](const char* Name, auto Slot) {
    connect(FActions->Action(QString::fromLatin1(Name)), &QAction::triggered, this, Slot);
  };
  on("actAddGroup", [this] { actAddGroupExecute(); });
  on("actAddServer", [this] { ShowAddServerDialog(); });
  on("actEdit", [this] { actEditExecute(); });
  on("actDelete", [this] { actDeleteExecute(); });
  on("actRefresh", [this] { actRefreshExecute(); });
  on("actProperties", [this] { actPropertiesExecute(); });
  ConnectHelpCommands();
  connect(this, &TArkwellManagerForm::AddServerRequested, this, [this] { ShowAddServerDialog(); });
  // UpdateActions runs first, so the menu's items are enabled for the node under the click. Nodes
  // of any other kind, or no selection, get no menu.
  connect(FTreeView, &TServerTreeView::PopupRequested, this, [this](QPoint At) {
    UpdateActions();
    QMenu* menu = nullptr;
    switch (GetNodeKind(FTree.Selected())) {
      case nkGroup: menu = FActions->PopupMenuGroup; break;
      case nkServer: menu = FActions->PopupMenuServer; break;
      case nkDatabase: menu = FActions->PopupMenuDatabase; break;
      default: return;
    }
    menu->popup(At);
  });
  // Renames typed in the tree reach RenameGroup through the model's hook, so they get the same
  // checks and save as any other rename.
  FTreeModel->OnRename = [this](TTreeNode& Group, const QString& Name) { RenameGroup(Group, Name); };
  connect(FTreeView, &TServerTreeView::NodeDropped, this, [this] {
    DrawSelectedPath();
    SaveServerList();
  });
  // UpdateActions sets the action's enabled state before triggering. Triggering a disabled QAction
  // emits nothing, so the key does nothing whenever Delete is disabled for the selection.
  connect(FTreeView, &TServerTreeView::DeleteRequested, this, [this] {
    UpdateActions();
    FActions->Action(QStringLiteral("actDelete"))->trigger();
  });
  connect(FTreeView, &TServerTreeView::ProblemIconClicked, this,
          [this](jobs::TServerInfo* Server) { ReportServerProblem(*Server); });
  connect(FTreeView, &TServerTreeView::NodeDoubleClicked, this, [this](TTreeNode* Node) {
    // Only a server node that is not connected opens the connection editor. A double click on a
    // connected server, a group or a database does nothing here.
    if (GetNodeKind(Node) == nkServer && Node->Server() && Node->Server()->State() != jobs::ssConnected)
      actEditExecute();
  });
  // A server whose databases were never listed shows one empty child until it is refreshed.
  connect(FTreeView, &QTreeView::expanded, this, [this](const QModelIndex& Index) {
    // The refresh starts only when the single child is the placeholder: empty text, no server, no
    // database. A server already refreshing, or one with zero or several children, is left alone.
    TTreeNode* node = FTreeModel->NodeOf(Index);
    if (GetNodeKind(node) != nkServer || !node->Server() || node->Server()->FRefreshing || node->Count() != 1) return;
    const TTreeNode* only = node->Item(0);
    if (only->Text().empty() && !only->Server() && !only->Database()) node->Server()->StartRefresh(false, jobs::rkAll);
  });
}

void TArkwellManagerForm::actAddGroupExecute() {
  TAddGroupForm form(this);
  form.Prepare(FTree, FTree.Selected());
  if (form.exec() != QDialog::Accepted) return;
  // The group is added under the parent the dialog chose, which can differ from the selection
  // given to Prepare. It is then selected, so the drawn path follows it.
  TTreeNode* node = FTree.Add(form.FParentNode, form.GroupName().toStdString(), kImageGroup);
  FTree.Select(node);
  DrawSelectedPath();
  SaveServerList();
}

bool TArkwellManagerForm::RenameGroup(TTreeNode& Group, const QString& Name) {
  // The name is trimmed before any check. Returns false, changing nothing, for a non-group, an
  // empty name, or the exact current text. For example, "Sales" to "SALES" skips HasGroupNamed,
  // while "Sales" to "Ops" is refused if the parent already has a group that HasGroupNamed
  // matches.
  const std::string name = Name.trimmed().toStdString();
  if (GetNodeKind(&Group) != nkGroup || name.empty() || name == Group.Text()) return false;
  // Only the letter case may change without a check: the other name is this group's own.
  if (QString::fromStdString(name).compare(Q(Group.Text()), Qt::CaseInsensitive) != 0 &&
      HasGroupNamed(FTree, Group.Parent(), name)) {
    ShowError(this, msg::kGroupNameTaken.arg(Q(name)));
    return false;
  }
  Group.SetText(name);
  DrawSelectedPath();
  SaveServerList();
  return true;
}

void TArkwellManagerForm::ShowAddServerDialog() {
  // With no server list loaded there is nothing to add to, so the dialog is not shown.
  if (!FServerList) return;
  TAddServerForm form(this);
  form.Prepare(*FServerList, FTree.Selected());
  form.exec();
  if (!form.Accepted()) return;
  jobs::TConnectionProperties properties;
  form.SaveConnection(properties);
  // The new server is refreshed straight away, and the list is saved whether or not that refresh
  // succeeds.
  AddServer(properties, form.FGroupNode).StartRefresh(true, jobs::rkAll);
  SaveServerList();
}

void TArkwellManagerForm::actEditExecute() {
  TTreeNode* node = FTree.Selected();
  // A group is not edited in a dialog. The view's inline editor is opened, and its commit goes
  // through OnRename to RenameGroup.
  if (GetNodeKind(node) == nkGroup) {
    FTreeView->setFocus();
    FTreeView->edit(FTreeModel->IndexOf(node));  // renamed in place, as with F2
    return;
  }
  if (GetNodeKind(node) != nkServer || !node->Server()) return;
  jobs::TServerInfo& server = *node->Server();
  // A refreshing or busy server cannot be edited. The same test is made again after the modal
  // dialog closes.
  if (server.FRefreshing || server.FBusy) return;
  TAddServerForm form(this);
  form.LoadConnection(*FServerList, node, server.ConnectionProperties());
  form.exec();
  // The server may have begun a refresh while the dialog was open (the release timer).
  if (!form.Accepted() || server.FRefreshing || server.FBusy) return;
  // Starts from the server's current properties, so any field the form does not save keeps its
  // value.
  jobs::TConnectionProperties properties = server.ConnectionProperties();
  form.SaveConnection(properties);
  server.SetConnectionProperties(properties);
  node->SetText(server.GetDisplayName());
  // The node moves only when the dialog chose another group than its present parent.
  if (form.FGroupNode && form.FGroupNode != node->Parent()) DropOnGroup(node, form.FGroupNode);
  DrawSelectedPath();
  SaveServerList();
  // The connection made with the old properties is closed before the refresh begins.
  server.Connection().Close();
  server.StartRefresh(true, jobs::rkAll);
}

// Lists the servers under Node that must not be freed. A running history reload over this window's
// list marks every one of them. Otherwise a server is busy when it is flagged busy, installing or
// starting its agent, runs an operation of its own, or is the destination of a running backup on
// any server. For example, with servers A and B in a group and a backup on C restoring onto B, the
// result is [B].
std::vector<jobs::TServerInfo*> TArkwellManagerForm::BusyServersIn(const TTreeNode* Node) const {
  std::vector<jobs::TServerInfo*> busy;
  bool historyReload = false;  // a reload of every server's history runs
  for (int i = 0; i < FTasks->Count(); ++i) {
    const auto* reload = dynamic_cast<const jobs::TUpdateServerInfoControl*>(FTasks->Items(i));
    historyReload = historyReload || (reload && reload->FServers == FServerList.get() && IsRunningTask(*reload));
  }
  // The const_cast is only there because ServerNodesIn takes a non-const node; the walk changes
  // nothing.
  for (TTreeNode* node : ServerNodesIn(const_cast<TTreeNode*>(Node))) {
    jobs::TServerInfo* server = node->Server();
    bool working = historyReload || server->FBusy || server->FInstalling || server->FAgentStarting;
    for (int i = 0; !working && i < server->FOperations->Count(); ++i) working = IsRunningTask(*server->FOperations->Items(i));
    // A log shipping of another server that restores onto this one.
    EachServer([&](jobs::TServerInfo& Other) {
      for (int i = 0; !working && i < Other.FOperations->Count(); ++i) {
        const auto* job = dynamic_cast<const jobs::TBackupInfo*>(Other.FOperations->Items(i));
        working = job && job->FDestinationServer == server && IsRunningTask(*job);
      }
    });
    if (working) busy.push_back(server);
  }
  return busy;
}

void TArkwellManagerForm::FreeServersInSubtree(TTreeNode* Node) {
  // Expects BusyServersIn to have found nothing under Node. Each server is waited on, detached
  // from its node, then removed from FServerList by ID. An ID that is not found is skipped.
  for (TTreeNode* node : ServerNodesIn(Node)) {
    jobs::TServerInfo* server = node->Server();
    server->WaitUntilIdle();  // its refresh ends first; nothing else runs (BusyServersIn)
    node->ClearData();
    const int index = FServerList->IndexOfID(server->FID);
    if (index >= 0) FServerList->Delete(index);
  }
}

void TArkwellManagerForm::actDeleteExecute() {
  TTreeNode* node = FTree.Selected();
  const TNodeKind kind = GetNodeKind(node);
  if (kind != nkGroup && kind != nkServer) return;
  // A server being refreshed cannot be deleted on its own. For a group, FreeServersInSubtree waits
  // for such refreshes instead.
  if (kind == nkServer && (!node->Server() || node->Server()->FRefreshing)) return;
  // Deleting a server frees it: refused while anything still works with it.
  const std::vector<jobs::TServerInfo*> busy = BusyServersIn(node);
  if (!busy.empty()) {
    ShowError(this, msg::kServerStillWorking.arg(Q(busy.front()->GetDisplayName())));
    return;
  }
  if (kind == nkGroup) {
    // The count picks the wording: 0 gives kNoServerRegistration, 1 gives kOneServerRegistration,
    // and 3 gives kServerRegistrations with 3.
    const size_t servers = ServerNodesIn(node).size();
    const QString count = servers == 0   ? msg::kNoServerRegistration
                          : servers == 1 ? msg::kOneServerRegistration
                                         : msg::kServerRegistrations.arg(servers);
    if (AskUser(this, QMessageBox::Question, windowTitle(), msg::kDeleteGroupQuestion.arg(Q(node->Text()), count),
                QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
      return;
  }
  // The release timer stays stopped from freeing the servers until their nodes are deleted.
  // Starting it again begins a full interval.
  FTimerRelease.stop();
  FreeServersInSubtree(node);
  FTree.Delete(node);
  FTimerRelease.start();
  // After the nodes are gone, the viewport is repainted, then the path, the server count and the
  // saved list are brought up to date.
  FTreeView->viewport()->update();
  DrawSelectedPath();
  CountServers();
  SaveServerList();
}

void TArkwellManagerForm::actRefreshExecute() {
  const TTreeNode* node = FTree.Selected();
  const TNodeKind kind = GetNodeKind(node);
  // A database node refreshes its owning server. Groups and nodes without a server are ignored.
  if ((kind == nkServer || kind == nkDatabase) && GetServerOfNode(node))
    GetServerOfNode(node)->StartRefresh(true, jobs::rkAll);
}

void TArkwellManagerForm::actPropertiesExecute() {
  const TTreeNode* node = FTree.Selected();
  const TNodeKind kind = GetNodeKind(node);
  jobs::TServerInfo* server = GetServerOfNode(node);
  if ((kind != nkServer && kind != nkDatabase) || !server || server->FRefreshing) return;
  TPropertiesForm& form = PropertiesForm();
  {
    // The facts are read under the server's data lock, so a refresh cannot change them halfway
    // through the rows. The lock is released before the form is shown.
    std::lock_guard lock(server->DataLock());
    const jobs::TServerProperties& facts = server->FServerProperties;
    const auto set = [&form](const char* Row, const std::string& Value) { form.SetValue(kServerCategory, Row, Q(Value)); };
    set("Name", server->ConnectionProperties().ServerName);
    set("SQLServerVersion", facts.ProductVersion);
    set("TimeZone", facts.TimeZone);
    set("Collation", facts.Collation);
    set("Clustered", std::string(facts.IsClustered ? console::msg::kYes : console::msg::kNo));
    set("SQLAgentState", facts.SQLAgentState);
    set("PlatformInformation", facts.Platform);
    set("ArkwellManagerVersion", jobs::GetProgramVersion(true));
    set("ServiceApplicationVersion", server->FServiceProperties.Version);
    const jobs::TDatabaseProperties* database = kind == nkDatabase ? node->Database() : nullptr;
    // The database category appears only for a database node that has properties. A server node
    // hides it.
    form.SetCategoryVisible(kDatabaseCategory, database != nullptr);
    if (database) {
      const auto row = [&form](const char* Row, const QString& Value) { form.SetValue(kDatabaseCategory, Row, Value); };
      row("Name", Q(database->Name));
      // The Status row is always left blank.
      row("Status", QString());
      row("Type", database->IsSystemDatabase ? QStringLiteral("System") : QStringLiteral("User"));
      row("CreationDate", FormatDayNumber(database->CreationDate));
      row("PrimaryFile", Q(database->FileName));
      row("Size", Q(jobs::FormatSizeKB(static_cast<double>(database->DataSize))));
      row("LogSize", Q(jobs::FormatSizeKB(static_cast<double>(database->LogSize))));
      row("Collation", Q(database->Collation));
      row("LastFullBackup", DayText(database->LastFullBackup));
      row("LastDiffBackup", DayText(database->LastDiffBackup));
      row("LastLogBackup", DayText(database->LastLogBackup));
    }
  }
  form.show();
  form.raise();
}

void TArkwellManagerForm::LabelSQLAgentLinkClick() {
  jobs::TServerInfo* server = GetSelectedServer();
  // Nothing happens with no selected server, or while its agent is already starting. Otherwise the
  // control is added to the server's operations and run, and BusyServersIn then counts it while it
  // runs.
  if (!server || server->FAgentStarting) return;
  auto control = std::make_unique<jobs::TSQLAgentControl>();
  control->FServer = server;
  server->FOperations->Add(std::move(control))->Execute();
}

bool TArkwellManagerForm::DropSelectedOn(TTreeNode* Target) {
  // When the view refuses the drop, nothing is redrawn or saved and false is returned.
  if (!FTreeView->DropSelectedOn(Target)) return false;
  DrawSelectedPath();
  SaveServerList();
  return true;
}

}  // namespace console::gui
