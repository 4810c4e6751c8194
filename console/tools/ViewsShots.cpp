// arkwell-views-shots SETTINGS OUTDIR BACKUPS DATABASE: the console's main window on the
// X display, over the Server.xml in SETTINGS (one server), driven as a user would: a
// scheduled full backup job of DATABASE into BACKUPS is made, started from the Jobs view
// and, once its backup is in the history, started again; pictures of the screen are saved
// as OUTDIR/jobs.png, OUTDIR/history.png and, while the second backup runs,
// OUTDIR/inprogress.png. The first backup's file is renamed nightly_full_first.akb so that
// the second one can be written. Every wait is bounded. Exit status 0 when all three were saved.
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QThread>
#include <cmath>
#include <cstdio>
#include <functional>

#include "console/gui/frame/InProgressForm.h"
#include "console/gui/frame/MainActions.h"
#include "console/gui/frame/MainWindow.h"
#include "console/gui/frame/ServerViews.h"
#include "console/gui/widgets/Placement.h"
#include "console/gui/widgets/UiThread.h"
#include "jobs/sql/DriverTrust.h"
#include "jobs/tasks/BackupClient.h"
#include "jobs/util/SystemHelpers.h"
#include "tests/e2e/JobDocuments.h"

namespace {

using console::gui::TArkwellManagerForm;

constexpr int kSecond = 1000;
const char* const kJobName = "Nightly full backup";

// Serves the UI thread until Done holds or Milliseconds pass.
bool WaitFor(const std::function<bool()>& Done, int Milliseconds) {
  const QDeadlineTimer deadline(Milliseconds);
  while (!Done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(20);
  }
  return true;
}

// Every task of Server has ended; their progress windows are put away.
bool TasksEnded(jobs::TServerInfo& Server) {
  const bool ended = WaitFor(
      [&] {
        for (int i = 0; i < Server.FOperations->Count(); ++i) {
          const jobs::TBaseInfo& task = *Server.FOperations->Items(i);
          const auto* form = dynamic_cast<const console::gui::TInProgressForm*>(task.ProgressForm());
          if (task.IsWorkerRunning() || (form && form->Running())) return false;
        }
        return !Server.FRefreshing;
      },
      120 * kSecond);
  for (int i = 0; i < Server.FOperations->Count(); ++i)
    if (QWidget* form = dynamic_cast<QWidget*>(Server.FOperations->Items(i)->ProgressForm())) form->hide();
  return ended;
}

// Refreshes Kind until Loaded holds; false when it never did.
bool RefreshUntil(jobs::TServerInfo& Server, jobs::TRefreshKind Kind, const std::function<bool()>& Loaded, int Seconds) {
  const QDeadlineTimer deadline(Seconds * kSecond);
  while (!deadline.hasExpired()) {
    Server.StartRefresh(false, Kind);
    if (!WaitFor([&] { return !Server.FRefreshing; }, 30 * kSecond)) return false;
    {
      std::lock_guard lock(Server.DataLock());
      if (Loaded()) return true;
    }
    WaitFor([] { return false; }, 300);
  }
  return false;
}

bool Shoot(TArkwellManagerForm& Window, int Page, const QString& File) {
  Window.findChild<QTabWidget*>(QStringLiteral("PageControl"))->setCurrentIndex(Page);
  WaitFor([] { return false; }, 700);  // drawn, and drawn again by the release timer
  const QRect frame = Window.frameGeometry();
  const QPixmap picture = Window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  if (picture.isNull() || !picture.save(File, "PNG")) {
    std::fprintf(stderr, "arkwell-views-shots: cannot write %s\n", qPrintable(File));
    return false;
  }
  std::printf("== %s\n", qPrintable(File));
  return true;
}

int Fail(const char* Text) {
  std::fprintf(stderr, "arkwell-views-shots: %s\n", Text);
  return 1;
}

// The job of the pictures: every night at 01:00, and whenever SQL Server Agent starts.
std::unique_ptr<jobs::TBackupClient> NewJob(const std::string& Database, const std::string& Backups) {
  auto job = std::make_unique<jobs::TBackupClient>();
  job->LoadFromPayload(e2e::FullBackupPayload(Database, Backups, "nightly_full"));
  job->FAction = jobs::baCreateJobs;
  jobs::TScheduleList& slot = job->FJobSlots[0];
  slot.FBackupType = jobs::btFull;
  slot.FJobName = kJobName;
  jobs::TScheduleInfo& nightly = *slot.Add();
  nightly.FKind = jobs::skRecurring;
  nightly.FFrequency = jobs::sfDaily;
  nightly.FEveryDays = 1;
  nightly.FOnceADay = true;
  nightly.FOnceTime = 1.0 / 24;
  nightly.FStartDate = std::floor(jobs::Now());
  slot.Add()->FKind = jobs::skAgentStart;
  job->FJobSlots[1].FBackupType = -1;
  return job;
}

// Starts the job from the Jobs view, as the pop-up menu's Start does.
bool StartJob(TArkwellManagerForm& Window) {
  console::gui::TGridView& grid = Window.GridJobs();
  for (int r = 0; r < grid.Model().rowCount(); ++r) {
    if (grid.Model().Cell(r, QStringLiteral("Name")) != QString::fromLatin1(kJobName)) continue;
    grid.setCurrentIndex(grid.Model().index(r, 1));
    QAction* start = Window.Actions().Action(QStringLiteral("actJobStart"));
    Window.UpdateActions();
    if (!start->isEnabled()) return false;
    start->trigger();
    return true;
  }
  return false;
}

int Run(const QString& Settings, const QString& OutDir, const std::string& Backups, const std::string& Database) {
  TArkwellManagerForm window(Settings);
  window.setGeometry(window.screen()->availableGeometry());
  window.show();
  if (!WaitFor([&] { return window.FirstActivationDone(); }, 10 * kSecond)) return Fail("the window did not start");
  if (window.Servers().Count() != 1) return Fail("Server.xml should name one server");
  jobs::TServerInfo& server = *window.Servers().Items(0);
  if (!WaitFor([&] { return !server.FRefreshing && server.State() != jobs::ssUnknown; }, 60 * kSecond) ||
      server.State() != jobs::ssConnected)
    return Fail("the server did not connect");
  console::TTreeNode* node = nullptr;
  for (console::TTreeNode* each : window.Tree().DepthFirst())
    if (each->Server() == &server) node = each;
  if (!node) return Fail("the server has no node");
  node->SetExpanded(true);
  window.Tree().Select(node);

  server.FOperations->Add(NewJob(Database, Backups))->Execute();
  if (!TasksEnded(server)) return Fail("the job was not made");
  if (!StartJob(window) || !TasksEnded(server)) return Fail("the job did not start");
  if (!RefreshUntil(server, jobs::rkAll, [&] { return server.FHistory->Count() > 0; }, 180))
    return Fail("the job's backup did not reach the history");
  window.RefreshViews(true, jobs::rkAll);
  bool saved = Shoot(window, 0, OutDir + QStringLiteral("/jobs.png"));
  saved = Shoot(window, 2, OutDir + QStringLiteral("/history.png")) && saved;

  // The job writes the same file each time: the first one is kept under another name.
  const QString first = QString::fromStdString(Backups) + QStringLiteral("/nightly_full.akb");
  if (!QFile::rename(first, QString::fromStdString(Backups) + QStringLiteral("/nightly_full_first.akb")))
    return Fail("the first backup's file could not be moved aside");
  if (!StartJob(window) || !TasksEnded(server)) return Fail("the job did not start again");
  window.findChild<QTabWidget*>(QStringLiteral("PageControl"))->setCurrentIndex(1);
  const auto runningWithData = [&] {
    return server.FActivity->Count() > 0 && server.FActivity->Items(0)->RunProperties().Processed > 0;
  };
  if (!RefreshUntil(server, jobs::rkActivity, runningWithData, 60))
    return Fail("the second backup ended before it could be seen running; make the database larger");
  saved = Shoot(window, 1, OutDir + QStringLiteral("/inprogress.png")) && saved;
  // Closing waits for nothing once the backup has ended.
  RefreshUntil(server, jobs::rkActivity, [&] { return server.FActivity->Count() == 0; }, 300);
  window.close();
  return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: arkwell-views-shots SETTINGS OUTDIR BACKUPS DATABASE\n");
    return 2;
  }
  jobs::UseDriverTrustFolder(std::string(argv[1]) + "/tds");  // before any thread starts
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  console::gui::InstallUiThread();
  console::gui::InstallWindowPlacement();
  QDir().mkpath(QString::fromLocal8Bit(argv[2]));
  return Run(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), argv[3], argv[4]);
}
