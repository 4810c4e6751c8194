/*
 * Runs the console's main window, with the server tree on the left and, on the right, a tip strip
 * (the selected path, or an install/upgrade tip) above the Jobs, In Progress and History grids.
 * The server list, certificate trust and release timer are set up only on the first activation,
 * which is deferred until after the first show. Server changes enter through HandleServerChange,
 * which refills the views and recounts servers. A one-second tick frees finished tasks, notices
 * task ends, starts view refreshes and feeds the closing dialog. Closing goes through MayClose,
 * which can wait on that dialog until no task or refresh remains.
 */
#include "console/gui/frame/MainWindow.h"

#include "console/gui/frame/MainActions.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <mutex>

#include "console/core/LocalSetting.h"
#include "console/core/Messages.h"
#include "console/core/ServerListFile.h"
#include "console/gui/widgets/Animation.h"
#include "console/gui/widgets/ImageLists.h"
#include "console/gui/frame/InProgressForm.h"
#include "console/gui/dialogs/CertificateForm.h"
#include "console/gui/dialogs/InfoForm.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/PopForm.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/frame/ServerTreeModel.h"
#include "console/gui/frame/ServerTreeView.h"
#include "console/gui/frame/ServerViews.h"
#include "console/gui/dialogs/SmallForms.h"
#include "console/gui/widgets/UiThread.h"
#include "console/gui/frame/WaitForCloseForm.h"
#include "jobs/model/BackupInfo.h"
#include "jobs/util/SystemHelpers.h"

namespace console::gui {
namespace {

// Index of the In Progress tab, matching the order the tabs are added: Jobs 0, In Progress 1,
// History 2.
constexpr int kInProgressPage = 1;
// jobs::Now differences are in days; multiplying gives seconds. For example, 0.0005 days × 86400 =
// 43.2 s.
constexpr double kSecondsPerDay = 86400.0;

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// At least 960 x 720, or most of a larger screen so that the Jobs grid shows every column,
// never more than the screen holds.
QSize InitialSize() {
  // Example: an available area of 1920×1040 scaled by 0.85 gives 1632×884, which is above the
  // 960×720 floor and fits the screen. An available area of 1024×700 gives 960×720 after the
  // floor, then 960×700 once bounded to the screen.
  QSize size(960, 720);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return size;
  const QSize available = screen->availableSize();
  size = size.expandedTo(available * 0.85);
  return size.boundedTo(available);
}

// Null when the task has no progress form or its form is not a TInProgressForm.
TInProgressForm* FormOf(const jobs::TBaseInfo& Task) { return dynamic_cast<TInProgressForm*>(Task.ProgressForm()); }

// Still working: not marked finished, or its window was closed while its worker runs.
bool IsRunning(const jobs::TBaseInfo& Task) {
  const TInProgressForm* form = FormOf(Task);
  return !Task.RunProperties().Finished || Task.IsWorkerRunning() || (form && form->Running());
}

// May be freed: finished, worker ended, window hidden, pop-up gone, no frame being drawn.
bool IsReleasable(const jobs::TBaseInfo& Task) {
  // Requires a TInProgressForm, so a task without one is never released by the tick.
  const TInProgressForm* form = FormOf(Task);
  return Task.RunProperties().Finished && !Task.IsWorkerRunning() && form && !form->Running() && !form->isVisible() &&
         !form->PopupShowing() && !InProgressThread().Painting();
}

// Empty when the task has no progress window.
QString TaskTitle(const jobs::TBaseInfo& Task) {
  const TInProgressForm* form = FormOf(Task);
  return form ? form->Title() : QString();
}

// A label that runs Click when pressed (the first status-bar panel).
class TClickPanel : public QLabel {
 public:
  explicit TClickPanel(std::function<void()> Click) : FClick(std::move(Click)) {}

 protected:
  // Only the left button runs the click; other buttons are ignored.
  void mousePressEvent(QMouseEvent* Event) override {
    if (Event->button() == Qt::LeftButton) FClick();
  }

 private:
  std::function<void()> FClick;
};

}  // namespace

TArkwellManagerForm::TArkwellManagerForm(QString SettingsFolder, QWidget* Parent)
    : QMainWindow(Parent), FSettingsFolder(std::move(SettingsFolder)), FTasks(std::make_unique<jobs::TBaseList>()) {
  setObjectName(QStringLiteral("ArkwellManagerForm"));
  const QSize size = InitialSize();
  resize(size);
  setWindowTitle(ProgramCaption());
  // Every progress window tells the status bar when its run begins or ends. Queued: a
  // task counts as running until its end handler, which ends the window's run, returns.
  jobs::TBaseInfo::SetProgressFormFactory([this](jobs::TBaseInfo& Task) -> std::unique_ptr<jobs::TInProgressForm> {
    // The task receives ownership of the returned window; the connection ends when either object
    // is destroyed.
    auto form = std::make_unique<TInProgressForm>(Task);
    connect(form.get(), &TInProgressForm::RunChanged, this, &TArkwellManagerForm::ShowRunningTasks,
            Qt::QueuedConnection);
    return form;
  });

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setHandleWidth(4);
  splitter->setChildrenCollapsible(false);
  FTreeView = new TServerTreeView(splitter);
  FTreeModel = new TServerTreeModel(FTree, *FTreeView);
  FTreeView->SetTreeModel(FTreeModel);
  // A non-forced refresh, so RefreshViews does nothing unless the selected node actually changed.
  connect(FTreeModel, &TServerTreeModel::SelectedNodeChanged, this, [this] { RefreshViews(false, jobs::rkAll); });

  auto* right = new QWidget(splitter);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->setSpacing(0);
  // Page 0 shows the drawn path of the selected node; page 1 shows the install tip. RefreshViews
  // chooses between them.
  FPageControlTip = new QStackedWidget(right);
  FPageControlTip->setObjectName(QStringLiteral("PageControlTip"));
  FPageControlTip->setFixedHeight(33);
  FImageSelectedPath = new QLabel();
  FImageSelectedPath->setObjectName(QStringLiteral("ImageSelectedPath"));
  FImageSelectedPath->setContentsMargins(8, 8, 0, 0);
  FImageSelectedPath->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FPageControlTip->addWidget(FImageSelectedPath);
  auto* installPage = new QWidget();
  auto* installLayout = new QHBoxLayout(installPage);
  installLayout->setContentsMargins(8, 4, 8, 4);
  auto* installPicture = new QLabel(installPage);
  installPicture->setPixmap(Resources().cxImageListLock.Image(0));
  FLabelInstallTip = new QLabel(installPage);
  FLabelInstallTip->setObjectName(QStringLiteral("LabelInstallTip"));
  // Pressing the link triggers actInstall, exactly as if the command had been chosen from a menu.
  FLabelInstallLink = new TClickPanel([this] { FActions->Action(QStringLiteral("actInstall"))->trigger(); });
  FLabelInstallLink->setObjectName(QStringLiteral("LabelInstallLink"));
  FLabelInstallLink->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
  FLabelInstallLink->setCursor(Qt::PointingHandCursor);
  installLayout->addWidget(installPicture);
  installLayout->addWidget(FLabelInstallTip);
  installLayout->addSpacing(10);
  installLayout->addWidget(FLabelInstallLink);
  installLayout->addStretch();
  FPageControlTip->addWidget(installPage);
  rightLayout->addWidget(FPageControlTip);

  FPageControl = new QTabWidget(right);
  FPageControl->setObjectName(QStringLiteral("PageControl"));
  auto* jobsPage = new QWidget();
  jobsPage->setObjectName(QStringLiteral("TabSheetJob"));
  auto* jobsLayout = new QVBoxLayout(jobsPage);
  jobsLayout->setContentsMargins(0, 0, 0, 0);
  FListJobs = new TGridView(QStringLiteral("GridViewJobs"), JobsColumns(), jobsPage);
  jobsLayout->addWidget(FListJobs);
  FPanelSQLAgentTip = new QWidget(jobsPage);
  FPanelSQLAgentTip->setObjectName(QStringLiteral("PanelSQLAgentTip"));
  FPanelSQLAgentTip->setFixedHeight(32);
  auto* agentLayout = new QHBoxLayout(FPanelSQLAgentTip);
  auto* agentTip = new QLabel(msg::kSQLAgentTip, FPanelSQLAgentTip);
  agentTip->setObjectName(QStringLiteral("LabelSQLAgentTip"));
  agentLayout->addWidget(agentTip);
  auto* agentLink = new TClickPanel([this] { LabelSQLAgentLinkClick(); });
  agentLink->setText(msg::kSQLAgentLink);
  agentLink->setObjectName(QStringLiteral("LabelSQLAgentLink"));
  agentLink->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
  agentLink->setCursor(Qt::PointingHandCursor);
  agentLayout->addWidget(agentLink);
  agentLayout->addStretch();
  // Stays hidden until RefreshViews finds the agent on a connected server not running.
  FPanelSQLAgentTip->hide();
  jobsLayout->addWidget(FPanelSQLAgentTip);
  FPageControl->addTab(jobsPage, msg::kJobsPage);
  FListInProgress = new TGridView(QStringLiteral("GridViewInProgress"), InProgressColumns(), FPageControl);
  FPageControl->addTab(FListInProgress, msg::kInProgressPage);
  FListHistory = new TGridView(QStringLiteral("GridViewHistory"), HistoryColumns(), FPageControl);
  FPageControl->addTab(FListHistory, msg::kHistoryPage);
  FPageControl->setCurrentIndex(0);
  // Switching tabs forces an activity-only refresh. FillViews therefore refills just the In
  // Progress grid, and the tip page is left as it is.
  connect(FPageControl, &QTabWidget::currentChanged, this, [this] { RefreshViews(true, jobs::rkActivity); });
  rightLayout->addWidget(FPageControl, 1);
  splitter->addWidget(FTreeView);
  splitter->addWidget(right);
  // The tree gets 250 px, and the rest of the initial width minus the 4 px handle goes to the
  // right side. For a 960 px window that is 706 px.
  splitter->setSizes({250, size.width() - 254});
  splitter->setStretchFactor(1, 1);
  setCentralWidget(splitter);

  // Clicking the task count reopens hidden progress windows of tasks that have not finished.
  FStatusTasks = new TClickPanel([this] { ShowHiddenProgressWindows(); });
  FStatusTasks->setObjectName(QStringLiteral("StatusPanelTasks"));
  FStatusTasks->setMinimumWidth(95);
  FStatusText = new QLabel();
  FStatusText->setObjectName(QStringLiteral("StatusPanelText"));
  statusBar()->addWidget(FStatusTasks);
  statusBar()->addWidget(FStatusText, 1);

  FWaitForCloseForm = new TWaitForCloseForm(this);
  // Registered before any task can finish, so that tasks ending while this dialog shows pop up
  // nothing.
  TInProgressForm::SetClosingDialog(FWaitForCloseForm);
  TInProgressForm::SetOwnerWindow(this);
  ConnectCommands();
  // Started only in FormActivate, once the server list exists.
  FTimerRelease.setInterval(1000);
  connect(&FTimerRelease, &QTimer::timeout, this, [this] { TimerReleaseTimer(); });
}

TArkwellManagerForm::~TArkwellManagerForm() {
  // Makes ShowRunningTasks a no-op while the tasks freed below still signal the end of their runs.
  FDestroying = true;
  // Connections made from here on no longer call back into this window's PinCertificate.
  jobs::SetCertificateTrust(nullptr);
  jobs::TBaseInfo::SetProgressFormFactory(TInProgressForm::Factory());  // the windows' factory no longer names this one
  FTimerRelease.stop();
  delete FTreeView;  // the view and its model go before the tree they show
  FTree.Clear();
  FTasks.reset();
  FServerList.reset();  // waits for the servers' refreshes and running tasks
}

// Empty ID when the node has no server.
std::string TArkwellManagerForm::GetServerIDOfNode(const TTreeNode* Node) const {
  const jobs::TServerInfo* server = GetServerOfNode(Node);
  return server ? server->FID : std::string();
}

void TArkwellManagerForm::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  // Posted rather than called, so activation runs after the show has been processed.
  // FormActivate's own check keeps repeated shows from loading the list twice.
  if (FFirstActivation) QTimer::singleShot(0, this, [this] { FormActivate(); });
}

// Runs once. It loads the server list and hooks each server's OnChange. It then selects the first
// node, fills the views, resumes the in-progress thread and starts the release timer. The
// getting-started form is offered last.
void TArkwellManagerForm::FormActivate() {
  if (!FFirstActivation) return;
  FFirstActivation = false;
  QCoreApplication::processEvents();  // the window is drawn before the list is read
  FServerListFile = FSettingsFolder + QLatin1Char('/') + Q(std::string(console::msg::kServerListFileName));
  // Every connection the console makes checks the server's certificate from now on.
  FCertificateTrust = std::make_shared<TConsoleCertificateTrust>(
      this, [this](const std::string& ServerName, const std::string& Fingerprint) { PinCertificate(ServerName, Fingerprint); });
  // Installed before the list is loaded, because the loader is handed a StartRefresh that opens
  // connections.
  jobs::SetCertificateTrust(FCertificateTrust);
  // The loader adds each server through FServerList, starts a full non-interactive refresh for it,
  // and reaches the UI thread through CallOnUiThread.
  TServerListSink sink;
  FServerList = std::make_unique<jobs::TServerList>();
  sink.AddServer = [this](const std::string& ID) { return FServerList->Add(ID); };
  sink.StartRefresh = [](jobs::TServerInfo& Server) { Server.StartRefresh(false, jobs::rkAll); };
  sink.CallOnUiThread = UiThreadCall();
  const TLoadOutcome outcome = LoadServerTreeFromFile(sink, FTree, FServerListFile.toStdString());
  // The message's three %s slots are filled in order: the file path, the problem, and the name of
  // the kept copy (or "-" when there is none).
  if (!outcome.Problem.empty()) {
    QString text = Q(std::string(console::msg::kServerListUnreadable));
    text.replace(text.indexOf(QStringLiteral("%s")), 2, FServerListFile);
    text.replace(text.indexOf(QStringLiteral("%s")), 2, Q(outcome.Problem));
    text.replace(text.indexOf(QStringLiteral("%s")), 2, outcome.KeptAs.empty() ? QStringLiteral("-") : Q(outcome.KeptAs));
    ShowError(this, text);
  }
  // Hooked after loading, so every server in the list, including ones the loader added, reports
  // its changes here.
  EachServer([this](jobs::TServerInfo& Server) {
    Server.OnChange = [this](jobs::TServerInfo& Changed, jobs::TRefreshKind Kind) { HandleServerChange(&Changed, Kind); };
  });
  // The first node is selected so that the views show something from the start.
  if (!FTree.Empty()) FTree.Select(FTree.First());
  RefreshViews(true, jobs::rkAll);
  DrawSelectedPath();
  InProgressThread().Resume();
  FTimerRelease.start();
  const QString settingFile = FSettingsFolder + QLatin1Char('/') + Q(std::string(console::msg::kLocalSettingFileName));
  if (ReadGettingStartedFlag(settingFile.toStdString())) {
    FGettingStarted = new TGettingStartedForm(settingFile, this);
    FGettingStarted->OnAddServer = [this] { emit AddServerRequested(); };
    FGettingStarted->show();
  }
}

// Forces a refill only when the change concerns what is shown. A change on the selected server
// forces it, and so does a change without a server while no server is selected. Any other server's
// change leaves RefreshViews to skip unless the selection moved.
void TArkwellManagerForm::HandleServerChange(jobs::TServerInfo* Server, jobs::TRefreshKind Kind) {
  const bool force = Server ? Server == GetSelectedServer() : GetSelectedServer() == nullptr;
  RefreshViews(force, Kind);
  FTreeView->viewport()->update();
  CountServers();
  // Only servers marked interactive show a problem window.
  if (Server && Server->FInteractive) ReportServerProblem(*Server);
}

void TArkwellManagerForm::EachServer(const std::function<void(jobs::TServerInfo&)>& Visit) const {
  // Walks from the last server to the first. It does nothing before FormActivate creates the list
  // or after the destructor resets it.
  for (int i = FServerList ? FServerList->Count() - 1 : -1; i >= 0; --i) Visit(*FServerList->Items(i));
}

// Both counts are rebuilt from zero. A server counts as ready only when it is connected and has
// the server components installed.
void TArkwellManagerForm::CountServers() {
  FConnectedCount = 0;
  FReadyCount = 0;
  EachServer([this](jobs::TServerInfo& Server) {
    if (Server.State() != jobs::ssConnected) return;
    ++FConnectedCount;
    if (Server.FServiceProperties.Installed) ++FReadyCount;
  });
  UpdateActions();
}

void TArkwellManagerForm::ReportServerProblem(jobs::TServerInfo& Server) {
  const QString name = Q(Server.GetDisplayName());
  QString title;
  int picture = 0;
  // Only the not-sysadmin and error states are reported. For an error, a pending replaced
  // certificate is offered first, and if that is handled no info window is shown.
  if (Server.State() == jobs::ssNotSysAdmin) {
    title = msg::kLoginFailureWith + name;
    picture = kInfoLoginFailure;
  } else if (Server.State() == jobs::ssError) {
    if (OfferReplacedCertificate(Server)) return;
    title = msg::kServerProblemWith + name;
    picture = kInfoServerProblem;
  } else {
    return;
  }
  ShowInfo(title, title, msg::kProblemMessage, Q(Server.FErrorText), picture);
}

void TArkwellManagerForm::ListWaitingTask(const QString& Title) {
  // Titles are collected only while the closing dialog is waiting.
  if (FWaitForCloseForm->FWaiting) FWaitForCloseForm->AddTask(Title);
}

void TArkwellManagerForm::ReleaseFinished(jobs::TBaseList& List, int Index) {
  // The pointer is dropped before the task is deleted, so a later task at the same address is not
  // mistaken for one already noticed.
  FEndsNoticed.erase(List.Items(Index));
  List.Delete(Index);
}

// Acts once per end of a task. Seeing the task running again clears its mark, so the next end is
// noticed too. On an end, the owner's views are refreshed if it is connected, and for a backup, a
// different destination server still in the list gets a full refresh.
void TArkwellManagerForm::NoticeTaskEnd(jobs::TServerInfo& Owner, const jobs::TBaseInfo& Task, bool Running) {
  if (Running) {
    FEndsNoticed.erase(&Task);
    return;
  }
  // A false result from insert means this end was already handled.
  if (!FEndsNoticed.insert(&Task).second || FWaitForCloseForm->FWaiting) return;  // closing: no new work
  if (Owner.State() == jobs::ssConnected) Owner.StartRefresh(false, jobs::rkViews);
  const auto* job = dynamic_cast<const jobs::TBackupInfo*>(&Task);
  jobs::TServerInfo* other = job ? job->FDestinationServer : nullptr;
  if (other && other != &Owner && FServerList->IndexOfID(other->FID) >= 0) other->StartRefresh(false, jobs::rkAll);
}

void TArkwellManagerForm::RefreshSelectedViews() {
  jobs::TServerInfo* server = GetSelectedServer();
  // Nothing is started for no selection, a disconnected or already refreshing server, or while the
  // closing dialog waits.
  if (!server || server->State() != jobs::ssConnected || server->FRefreshing || FWaitForCloseForm->FWaiting) return;
  bool agentBusy = false;
  {
    // The activity and job lists are read under the server's data lock. The agent counts as busy
    // with any activity row or any running job slot.
    std::lock_guard lock(server->DataLock());
    agentBusy = server->FActivity->Count() > 0;
    // A running job is watched until it ends, so that its Stop does not outlive it.
    for (int i = 0; i < server->FJobs->Count() && !agentBusy; ++i)
      if (const auto* job = dynamic_cast<const jobs::TBackupInfo*>(server->FJobs->Items(i)))
        for (const jobs::TScheduleList& slot : job->FJobSlots) agentBusy = agentBusy || slot.FRunning;
  }
  // The activity is read more often than the other views while its progress shows: the
  // views' own clock is the last views refresh started here.
  const double now = jobs::Now();
  // With no views refresh started here yet for this server, the last activity refresh serves as
  // the clock.
  const auto started = FViewsRefreshStarted.find(server->FID);
  const double viewsIdle = started == FViewsRefreshStarted.end()
                               ? (now - server->FLastActivityRefresh) * kSecondsPerDay
                               : (now - started->second) * kSecondsPerDay;
  // A views refresh also covers the activity, so returning avoids starting a second refresh in the
  // same tick.
  if (viewsIdle >= kViewsRefreshSeconds || (agentBusy && viewsIdle >= kBusyRefreshSeconds)) {
    FViewsRefreshStarted[server->FID] = now;
    server->StartRefresh(false, jobs::rkViews);
    return;
  }
  const double activityIdle = (now - server->FLastActivityRefresh) * kSecondsPerDay;
  // Between views refreshes, only the activity is refreshed, and only while the agent is busy and
  // the In Progress tab shows.
  if (agentBusy && FPageControl->currentIndex() == kInProgressPage && activityIdle >= kProgressRefreshSeconds)
    server->StartRefresh(false, jobs::rkActivity);
}

void TArkwellManagerForm::TimerReleaseTimer() {
  // A call made while a tick is still running, such as from MayClose, returns at once instead of
  // nesting.
  if (FInTick) return;
  FInTick = true;
  try {
    // The closing dialog's list is rebuilt from scratch each tick.
    if (FWaitForCloseForm->FWaiting) FWaitForCloseForm->ClearTasks();
    // Going backwards keeps the indices of unvisited tasks valid when one is deleted.
    for (int i = FTasks->Count() - 1; i >= 0; --i) {
      jobs::TBaseInfo& task = *FTasks->Items(i);
      if (IsRunning(task)) {
        ListWaitingTask(TaskTitle(task));
      } else if (IsReleasable(task)) {
        ReleaseFinished(*FTasks, i);
      }
    }
    // Every server, connected or not: a task of a server that lost its connection still
    // has a worker to wait for.
    const jobs::TServerInfo* selected = GetSelectedServer();
    std::set<const jobs::TBaseInfo*> present;
    EachServer([&](jobs::TServerInfo& server) {
      for (int i = server.FOperations->Count() - 1; i >= 0; --i) {
        jobs::TBaseInfo& task = *server.FOperations->Items(i);
        present.insert(&task);
        // The end is noticed before the task may be released in the same pass.
        NoticeTaskEnd(server, task, IsRunning(task));
        if (IsReleasable(task)) {
          ReleaseFinished(*server.FOperations, i);
        } else if (IsRunning(task)) {
          const double idle = (jobs::Now() - server.FLastActivityRefresh) * kSecondsPerDay;
          // Only the selected, connected server on the In Progress tab gets the faster activity
          // refresh, and only once its activity has been idle long enough.
          if (&server == selected && server.State() == jobs::ssConnected &&
              FPageControl->currentIndex() == kInProgressPage && idle >= kProgressRefreshSeconds)
            server.StartRefresh(false, jobs::rkActivity);
          ListWaitingTask(TaskTitle(task));
        }
      }
    });
    // Forgets marks of tasks that are no longer in any server's operations, so the set does not
    // keep stale pointers.
    std::erase_if(FEndsNoticed, [&](const jobs::TBaseInfo* Task) { return !present.contains(Task); });
    RefreshSelectedViews();
    EachServer([&](jobs::TServerInfo& server) {
      if (!server.FRefreshing) return;
      ListWaitingTask(Q(server.GetDisplayName()) + QStringLiteral(": ") + msg::kUpdatingServer);
    });
    // Closes the dialog with kNothingLeft once, while closing, no task or refresh remains.
    if (FWaitForCloseForm->FWaiting && FWaitForCloseForm->TaskCount() == 0) FWaitForCloseForm->CloseNothingLeft();
    ShowRunningTasks();
  } catch (...) {
    // A tick never ends the program; the next one tries again.
  }
  // Reached after the catch too, so a failing tick never leaves the guard set.
  FInTick = false;
}

// Lists running tasks from the general list and from each server's operations, but not server
// refreshes.
QStringList TArkwellManagerForm::RunningTaskTitles() const {
  QStringList running;
  const auto list = [&](const jobs::TBaseList& Tasks) {
    for (int i = Tasks.Count() - 1; i >= 0; --i)
      if (IsRunning(*Tasks.Items(i))) running.append(TaskTitle(*Tasks.Items(i)));
  };
  list(*FTasks);
  EachServer([&](jobs::TServerInfo& Server) { list(*Server.FOperations); });
  return running;
}

void TArkwellManagerForm::ShowRunningTasks() {
  if (FDestroying) return;  // the tasks being freed still end their runs
  // What runs, by name, for the one who wonders which task the count means; a refresh of a
  // server is no task of the user's and counts only for the closing dialog.
  const QStringList running = RunningTaskTitles();
  // For example, 0 running tasks leave the panel empty, 1 gives "1" plus kTaskRunning, and 3 give
  // "3" plus kTasksRunning.
  FStatusTasks->setText(running.isEmpty()     ? QString()
                        : running.size() == 1 ? QStringLiteral("1") + msg::kTaskRunning
                                              : QString::number(running.size()) + msg::kTasksRunning);
  FStatusTasks->setToolTip(running.join(QLatin1Char('\n')));
}

// Counts running tasks plus refreshing servers, which is what decides whether closing must wait.
int TArkwellManagerForm::CountRunningWork() const {
  auto count = static_cast<int>(RunningTaskTitles().size());
  EachServer([&](jobs::TServerInfo& Server) { count += Server.FRefreshing ? 1 : 0; });
  return count;
}

bool TArkwellManagerForm::MayClose() {
  // The timer is paused so that no tick runs during the count. It restarts only if activation has
  // already happened.
  FTimerRelease.stop();
  const int running = CountRunningWork();
  if (!FFirstActivation) FTimerRelease.start();
  if (running == 0) return true;
  FWaitForCloseForm->FWaiting = true;
  // Running one tick at once fills the dialog's list. If everything ended meanwhile, the list
  // stays empty and the window closes without showing the dialog.
  TimerReleaseTimer();
  if (FWaitForCloseForm->TaskCount() == 0) {
    FWaitForCloseForm->FWaiting = false;
    return true;
  }
  return FWaitForCloseForm->exec() == TWaitForCloseForm::kNothingLeft;
}

void TArkwellManagerForm::SaveServerList() {
  // Before activation the list was never read; writing then would replace it.
  if (FFirstActivation) return;  // the list was never read: writing would replace it
  try {
    SaveServerTreeToFile(FTree, FServerListFile.toStdString());
  } catch (const std::exception& e) {
    QString text = Q(std::string(console::msg::kServerListNotSaved));
    text.replace(text.indexOf(QStringLiteral("%s")), 2, FServerListFile);
    text.replace(text.indexOf(QStringLiteral("%s")), 2, Q(e.what()));
    ShowError(this, text);
  }
}

void TArkwellManagerForm::PinCertificate(const std::string& ServerName, const std::string& Fingerprint) {
  // A leading "admin:" (6 characters) is stripped so the name matches the connection's server
  // name; for example "admin:db1" becomes "db1". Every server with that name gets the fingerprint,
  // and then the list is saved.
  const std::string name = ServerName.rfind("admin:", 0) == 0 ? ServerName.substr(6) : ServerName;
  EachServer([&](jobs::TServerInfo& Server) {
    jobs::TConnectionProperties properties = Server.ConnectionProperties();
    if (properties.ServerName != name) return;
    properties.CertificateFingerprint = Fingerprint;
    Server.SetConnectionProperties(properties);
  });
  SaveServerList();
}

bool TArkwellManagerForm::OfferReplacedCertificate(jobs::TServerInfo& Server) {
  // TakeReplaced hands over the pending replacement record for this server name, and is skipped
  // before the trust exists.
  const std::optional<jobs::ReplacedCertificate> replaced =
      FCertificateTrust ? FCertificateTrust->TakeReplaced(Server.ConnectionProperties().ServerName) : std::nullopt;
  // Only the refusal this refresh met: its text names the certificate shown.
  if (!replaced || Server.FErrorText.find(replaced->shown) == std::string::npos) return false;
  const QString text =
      msg::kReplacedCertificateQuestion.arg(Q(Server.GetDisplayName()), Q(replaced->trusted), Q(replaced->shown));
  // Declining still returns true, so the usual server-problem window is not shown as well.
  if (AskUser(this, QMessageBox::Warning, msg::kReplacedCertificateCaption, text, QMessageBox::Yes | QMessageBox::No,
              QMessageBox::No) != QMessageBox::Yes)
    return true;
  // After the refresh that failed has ended: its thread is still being released.
  QTimer::singleShot(0, this, [this, id = Server.FID, pin = *replaced] {
    const int index = FServerList ? FServerList->IndexOfID(id) : -1;
    if (index < 0) return;
    PinCertificate(pin.serverName, pin.shown);
    FServerList->Items(index)->StartRefresh(true, jobs::rkAll);
  });
  return true;
}

void TArkwellManagerForm::closeEvent(QCloseEvent* Event) {
  if (!MayClose()) {
    Event->ignore();
    return;
  }
  // Reached only once MayClose allows closing, so no task is still waiting when the thread is
  // terminated.
  InProgressThread().Terminate();
  FTimerRelease.stop();
  // Before the first activation the list was never read: writing would replace it.
  if (!FFirstActivation) SaveServerList();
  if (FGettingStarted) FGettingStarted->hide();
  Event->accept();
}

void TArkwellManagerForm::changeEvent(QEvent* Event) {
  QMainWindow::changeEvent(Event);
  const bool settings = Event->type() == QEvent::PaletteChange || Event->type() == QEvent::FontChange;
  // rkLogin fills none of the grids. It redoes the agent tip, the actions and the tip page, so the
  // path picture is repainted with the new palette and font.
  if (settings && !FFirstActivation) RefreshViews(true, jobs::rkLogin);
}

void TArkwellManagerForm::ShowHiddenProgressWindows() {
  // Only unfinished tasks of connected servers whose windows are hidden are shown again.
  EachServer([](jobs::TServerInfo& Server) {
    if (Server.State() != jobs::ssConnected) return;
    for (int i = Server.FOperations->Count() - 1; i >= 0; --i) {
      const jobs::TBaseInfo& task = *Server.FOperations->Items(i);
      TInProgressForm* form = FormOf(task);
      if (form && !task.RunProperties().Finished && !form->isVisible()) form->show();
    }
  });
}

void TArkwellManagerForm::RefreshViews(bool Force, jobs::TRefreshKind Kind) {
  const TTreeNode* selected = FTree.Selected();
  // Unless forced, a refresh is skipped once views exist and the selection is unchanged.
  if (!Force && FViewsBuilt && selected == FLastSelected) return;
  FViewsBuilt = true;
  FLastSelected = selected;
  FillViews(selected, Kind);
  jobs::TServerInfo* server = GetSelectedServer();
  // The agent tip shows only on the Jobs tab for a connected server. The agent state must not be
  // "RUNNING." (compared case-insensitively) and must not be exactly "Not Installed.".
  FPanelSQLAgentTip->setVisible(FPageControl->currentIndex() == 0 && server && server->State() == jobs::ssConnected &&
                                QString::fromStdString(server->FServerProperties.SQLAgentState).toUpper() !=
                                    QStringLiteral("RUNNING.") &&
                                server->FServerProperties.SQLAgentState != "Not Installed.");
  UpdateActions();
  // Only full and login refreshes recompute which tip page shows.
  if (Kind != jobs::rkAll && Kind != jobs::rkLogin) return;
  int page = 0;
  if (server && server->State() == jobs::ssConnected && !server->FRefreshing) {
    const bool installed = server->FServiceProperties.Installed;
    // The install tip shows when the components are missing or older than this program; the texts
    // differ between the two cases.
    if (!installed || jobs::IsAgentVersionOlder(server->FServiceProperties.Version, jobs::GetProgramVersion(true))) {
      page = 1;
      FLabelInstallTip->setText(installed ? msg::kInstallTooOld : msg::kInstallMissing);
      FLabelInstallLink->setText(installed ? msg::kUpgradeLink : msg::kInstallLink);
    }
  }
  FPageControlTip->setCurrentIndex(page);
  if (page == 0) DrawSelectedPath();
}

void TArkwellManagerForm::FillViews(const TTreeNode* Node, jobs::TRefreshKind Kind) {
  jobs::TServerInfo* server = GetServerOfNode(Node);
  // The database name is set only for database nodes; other nodes show the server's whole data.
  const std::string database = GetNodeKind(Node) == nkDatabase && Node->Database() ? Node->Database()->Name : "";
  // rkAll fills every grid; any other kind fills only the grid of that kind.
  const auto wanted = [Kind](jobs::TRefreshKind Own) { return Kind == jobs::rkAll || Kind == Own; };
  if (wanted(jobs::rkJobs)) {
    const QFont gridFont = FListJobs->font();
    // Without a server the grid is emptied; "ID" is passed along with the rows.
    FListJobs->Fill(server ? BuildJobRows(*server, database, gridFont.family(), gridFont.pointSize())
                           : std::vector<TGridRow>{},
                    QStringLiteral("ID"));
    UpdateActions();  // Start and Stop follow the running state just read
  }
  if (wanted(jobs::rkActivity))
    FListInProgress->Fill(server ? BuildInProgressRows(*server, database, FActivityMeters) : std::vector<TGridRow>{},
                          QString());
  if (wanted(jobs::rkHistory)) {
    const THistoryShown wantedHistory{server ? server->FID : std::string(), database,
                                      server ? HistoryVersion(*server) : 0};
    // History is rebuilt only when the server, database or history version differs from what is
    // shown. The stored version is then replaced with the one the builder returned.
    if (FHistoryShown != wantedHistory) {
      FHistoryShown = wantedHistory;
      THistoryRows history = server ? BuildHistoryRowsLazily(*server, database) : THistoryRows{};
      FHistoryShown->Version = history.Version;
      FListHistory->Fill(std::move(history.Rows), QStringLiteral("Date"), std::move(history.Format));
    }
  }
}

void TArkwellManagerForm::DrawSelectedPath() {
  // The path is drawn onto a fixed 630×16 picture filled with the tip strip's background colour.
  QPixmap picture(630, 16);
  picture.fill(FPageControlTip->palette().color(QPalette::Window));
  const TTreeNode* selected = FTree.Selected();
  if (selected && !FTree.Empty()) {
    QPainter painter(&picture);
    painter.setFont(font());
    std::vector<const TTreeNode*> path;
    // Collects the nodes from the root down to the selection.
    for (const TTreeNode* node = selected; node; node = node->Parent()) path.insert(path.begin(), node);
    const TImageList& images = Resources().cxImageListTree;
    const int busy = CommonResources().cxImageListBusy.Tag;
    int x = 0;
    for (const TTreeNode* node : path) {
      // Images at or above the busy list's Tag are drawn as image 1.
      const int image = node->ImageIndex() >= busy ? 1 : node->ImageIndex();
      images.Draw(painter, x, 0, image);
      const QString text = Q(node->Text());
      painter.drawText(QRect(x + 20, 0, 600, 16), Qt::AlignLeft | Qt::AlignVCenter, text);
      // Each step advances by the text width plus 42 px. For example, a 60 px name at x = 0 moves
      // x to 102, and the separator before the next node is drawn at 84.
      x += painter.fontMetrics().horizontalAdvance(text) + 42;
      if (node != selected) images.Draw(painter, x - 18, 0, kTreeSeparator);
    }
  }
  FImageSelectedPath->setPixmap(picture);
}

}  // namespace console::gui
