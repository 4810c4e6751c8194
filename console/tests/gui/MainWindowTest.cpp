// The main window's life: first activation with and without Server.xml, the release timer,
// closing through the closing dialog, and one console per user.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "console/core/LocalSetting.h"
#include "console/core/ServerListFile.h"
#include "console/gui/dialogs/InfoForm.h"
#include "console/gui/frame/InProgressForm.h"
#include "console/gui/frame/MainActions.h"
#include "console/gui/frame/MainWindow.h"
#include "console/gui/frame/RunningConsole.h"
#include "console/gui/widgets/PopForm.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/dialogs/SmallForms.h"
#include "console/gui/frame/WaitForCloseForm.h"
#include "console/tests/gui/TestTask.h"
#include "platform/Files.h"
#include "platform/Processes.h"
#include "updater/UpdateList.h"

namespace console::gui {
namespace {

using testing::TTestTask;

// Builds UTF-16 little-endian bytes: the FF FE byte order mark, then each char followed by a zero
// byte, so "ab" becomes FF FE 61 00 62 00. The input must be ASCII, because each char is widened
// on its own.
std::string Utf16(const std::string& Ascii) {
  std::string bytes = "\xFF\xFE";
  for (char c : Ascii) bytes += std::string{c, '\0'};
  return bytes;
}

// A server that waits for its password: loaded without connecting.
const char* const kWaitingServer =
    R"(<ServerList><Server Name="Group" Level="0" Type="Group"/><Server Name="SQL07" Level="1" ID="{7}">)"
    R"(<ServerName>SQL07</ServerName><AuthenticationMode>1</AuthenticationMode><LoginName>sa</LoginName>)"
    R"(<RememberPassword>False</RememberPassword></Server></ServerList>)";

// Each test gets a fresh temporary folder. The window uses it as its data folder, and its "keys"
// subfolder serves as the per-user configuration folder.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before any window exists, so the window reads and writes keys inside the temporary
    // folder. The last argument 1 replaces any value inherited from the shell.
    setenv("ARKWELL_USER_CONFIG_DIR", FFolder.filePath("keys").toUtf8().constData(), 1);
    FServerXml = FFolder.filePath("Server.xml").toStdString();
  }
  void TearDown() override {
    // The window is destroyed before the variable is removed, so anything it writes while closing
    // still goes to the temporary folder.
    FWindow.reset();
    unsetenv("ARKWELL_USER_CONFIG_DIR");
  }
  // The 5 second wait is an EXPECT rather than an ASSERT. A slow first activation is reported, but
  // the test still gets the window back.
  TArkwellManagerForm& Open() {
    FWindow = std::make_unique<TArkwellManagerForm>(FFolder.path());
    FWindow->show();
    // First activation happens after show(); it is the step that loads Server.xml and
    // LocalSetting.xml from the folder.
    EXPECT_TRUE(QTest::qWaitFor([&] { return FWindow->FirstActivationDone(); }, 5000));
    return *FWindow;
  }
  // Reads the status bar panel that the release timer and the tasks' events update. An empty text
  // means no user task is running.
  QString StatusText() { return FWindow->findChild<QLabel*>("StatusPanelTasks")->text(); }
  // Runs Steps once the closing dialog shows (inside its modal run), then returns.
  void WhenClosingDialogShows(std::function<void(TWaitForCloseForm&)> Steps) {
    // A zero-delay single shot runs at the next event loop pass, which is the modal loop that
    // close() enters for the closing dialog. With FWindow as the context, the call is dropped if
    // the window is gone.
    QTimer::singleShot(0, FWindow.get(), [this, Steps] {
      TWaitForCloseForm& dialog = FWindow->WaitForCloseForm();
      // An ASSERT inside the lambda only leaves the lambda, not the test, so Steps is skipped if
      // the dialog never shows.
      ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isVisible(); }, 3000));
      Steps(dialog);
    });
  }
  // Adds a one-step task that reports success and starts it. The list owns the task; the returned
  // pointer is only borrowed.
  TTestTask* AddHeldTask(jobs::TBaseList& List, const std::string& Server) {
    auto* task = static_cast<TTestTask*>(
        List.Add(std::make_unique<TTestTask>(Server, "Backup", std::vector<std::string>{"one"},
                                             std::vector<testing::TReportStep>{{0, jobs::psSuccessful, "done"}})));
    // Must be set before Execute(), so the worker stays running until Release() is called and the
    // test decides when the task ends.
    task->HoldWorker = true;
    task->Execute();
    return task;
  }
  // Relies on every task's progress form being a TInProgressForm.
  static TInProgressForm& Form(jobs::TBaseInfo& Task) { return *dynamic_cast<TInProgressForm*>(Task.ProgressForm()); }

  // Declared before FWindow, so the folder is created first and removed after the window is
  // destroyed.
  QTemporaryDir FFolder;
  std::string FServerXml;
  std::unique_ptr<TArkwellManagerForm> FWindow;
};

// With no Server.xml, the tree holds one default group, which is selected. Closing the window
// writes that tree to Server.xml.
TEST_F(MainWindowTest, WithoutServerXmlTheTreeHoldsOneGroupAndClosingWritesIt) {
  TArkwellManagerForm& window = Open();
  ASSERT_EQ(window.Tree().DepthFirst().size(), 1u);
  EXPECT_EQ(window.Tree().First()->Text(), "Microsoft SQL Server");
  EXPECT_EQ(window.Tree().Selected(), window.Tree().First());
  ASSERT_NE(window.GettingStartedForm(), nullptr);
  EXPECT_TRUE(window.GettingStartedForm()->isVisible());  // no LocalSetting.xml yet
  // The program's name once, with the version the About box shows; the window on the screen.
  EXPECT_EQ(window.windowTitle(), ProgramCaption());
  EXPECT_EQ(window.windowTitle().count("Arkwell Manager"), 1);
  // The whole frame, title bar included, lies within the primary screen's available area.
  EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(window.frameGeometry()));
  EXPECT_TRUE(StatusText().isEmpty());
  window.close();
  EXPECT_FALSE(window.isVisible());
  // Loads the written file into a fresh tree, so the test checks the file on disk rather than the
  // window's memory.
  TServerTree saved;
  LoadServerTree({}, saved, *platform::ReadWholeFile(FServerXml));
  ASSERT_EQ(saved.DepthFirst().size(), 1u);
  EXPECT_EQ(saved.First()->Text(), "Microsoft SQL Server");
}

// A truncated file cannot be parsed. The window reports it in a message naming the ".unreadable"
// copy, and the preset Ok answer keeps that message from blocking.
TEST_F(MainWindowTest, AnUnreadableServerXmlIsReportedAndKeptInsteadOfOverwritten) {
  platform::WriteFileAtomically(FServerXml, "<ServerList><Server", 0600);
  SetNextAnswer(QMessageBox::Ok);
  TArkwellManagerForm& window = Open();
  EXPECT_TRUE(AnsweredTexts().last().contains(".unreadable"));
  EXPECT_EQ(*platform::ReadWholeFile(FServerXml + ".unreadable"), "<ServerList><Server");
  window.close();
  // Closing writes a new Server.xml but leaves the copy with the original bytes.
  EXPECT_EQ(*platform::ReadWholeFile(FServerXml + ".unreadable"), "<ServerList><Server");
  EXPECT_TRUE(platform::FileExists(FServerXml));
}

// With RememberPassword set to False, the loaded server waits in ssPasswordRequired and does not
// connect.
TEST_F(MainWindowTest, ClosingListsARunningTaskOfAServerThatIsNotConnectedAndClosesWhenItEnds) {
  platform::WriteFileAtomically(FServerXml, Utf16(kWaitingServer), 0600);
  TArkwellManagerForm& window = Open();
  ASSERT_EQ(window.Servers().Count(), 1);
  jobs::TServerInfo& server = *window.Servers().Items(0);
  EXPECT_EQ(server.State(), jobs::ssPasswordRequired);
  TTestTask* task = AddHeldTask(*server.FOperations, "SQL07");
  // Calls the timer's slot directly, so the status bar is updated now instead of at the timer's
  // next tick.
  window.TimerReleaseTimer();
  EXPECT_EQ(StatusText(), "1 task running.");
  EXPECT_EQ(window.findChild<QLabel*>("StatusPanelTasks")->toolTip(), "SQL07: Backup - In Progress");

  bool listed = false;
  // close() finds a running task and opens the modal closing dialog. Releasing the task inside the
  // dialog lets the dialog close itself and the window finish closing.
  WhenClosingDialogShows([&](TWaitForCloseForm& Dialog) {
    listed = Dialog.Tasks() == QStringList{"SQL07: Backup - In Progress"};
    task->Release();  // its window stays open: the task is finished all the same
  });
  window.close();  // returns once the dialog has closed itself
  EXPECT_TRUE(listed);
  // The task's own window outlives the main window's closing.
  EXPECT_TRUE(Form(*task).isVisible());
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(platform::FileExists(FServerXml));
}

// Pressing Cancel in the closing dialog aborts the close, so the main window stays visible.
TEST_F(MainWindowTest, CancelInTheClosingDialogKeepsTheConsoleRunning) {
  TArkwellManagerForm& window = Open();
  // A task with an empty server name is listed without the "server: " prefix.
  TTestTask* task = AddHeldTask(window.Tasks(), "");  // a task of no server counts as well
  WhenClosingDialogShows([&](TWaitForCloseForm& Dialog) {
    EXPECT_EQ(Dialog.Tasks(), QStringList{"Backup - In Progress"});
    QTest::mouseClick(Dialog.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
  });
  window.close();
  EXPECT_TRUE(window.isVisible());
  task->Release();
  // Waits for the task to finish so TearDown does not destroy the window under a running worker.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form(*task).Running(); }, 3000));
}

// A finished task is freed only after its window and its completion pop-up are both gone.
TEST_F(MainWindowTest, TheReleaseTimerFreesAFinishedTaskOnlyOnceItsWindowIsHidden) {
  TArkwellManagerForm& window = Open();
  TTestTask* task = AddHeldTask(window.Tasks(), "");
  // Hides the form, then shows it and closes it while the worker still runs, so the task ends up
  // finished but not freed.
  QTest::mouseClick(Form(*task).findChild<QPushButton*>("btnHide"), Qt::LeftButton);
  Form(*task).show();
  Form(*task).close();  // closed while the worker runs: finished, but not freed
  window.TimerReleaseTimer();
  EXPECT_EQ(window.Tasks().Count(), 1);
  EXPECT_EQ(StatusText(), "1 task running.");
  task->Release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form(*task).Running(); }, 3000));
  window.TimerReleaseTimer();
  // The task is no longer counted as running, but its pop-up keeps it in the list.
  EXPECT_EQ(window.Tasks().Count(), 1);  // its completion pop-up still shows
  Form(*task).Popup().Close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form(*task).PopupShowing(); }, 3000));
  window.TimerReleaseTimer();
  // With the pop-up closed, the timer frees the task and the status text clears.
  EXPECT_EQ(window.Tasks().Count(), 0);
  EXPECT_TRUE(StatusText().isEmpty());
}

// The status bar counts the user's tasks from the window's list and from a server's operations. A
// server's background refresh is not counted.
TEST_F(MainWindowTest, TheStatusBarCountsTheUsersRunningTasksInTheRightNumberAndNoRefreshOfAServer) {
  platform::WriteFileAtomically(FServerXml, Utf16(kWaitingServer), 0600);
  TArkwellManagerForm& window = Open();
  jobs::TServerInfo& server = *window.Servers().Items(0);
  // The flag is reset at the end of the test.
  server.FRefreshing = true;  // a refresh in the background is not the user's task
  window.TimerReleaseTimer();
  EXPECT_TRUE(StatusText().isEmpty());
  TTestTask* first = AddHeldTask(window.Tasks(), "");
  TTestTask* second = AddHeldTask(*server.FOperations, "SQL07");
  window.TimerReleaseTimer();
  EXPECT_EQ(StatusText(), "2 tasks running.");
  first->Release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form(*first).Running(); }, 3000));
  // A finished task whose window is still open is no longer counted as running.
  window.TimerReleaseTimer();  // its finished window is still open
  EXPECT_EQ(StatusText(), "1 task running.");
  second->Release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form(*second).Running(); }, 3000));
  window.TimerReleaseTimer();
  EXPECT_TRUE(StatusText().isEmpty());
  server.FRefreshing = false;
}

// The timer is stopped, so every change to the status text must come from a task's start and end
// events.
TEST_F(MainWindowTest, TheStatusBarFollowsATasksStartAndEndAtOnceAlsoForAStoppedOneWhoseWindowStaysOpen) {
  TArkwellManagerForm& window = Open();
  window.ReleaseTimer().stop();  // only the tasks' own events may change the count
  TTestTask* done = AddHeldTask(window.Tasks(), "");
  // A second held task whose single step reports psCanceled, so it finishes in the stopped state.
  auto* stopped = static_cast<TTestTask*>(window.Tasks().Add(std::make_unique<TTestTask>(
      "SQL07", "Backup", std::vector<std::string>{"one"},
      std::vector<testing::TReportStep>{{0, jobs::psCanceled, "Operation was stopped."}})));
  stopped->HoldWorker = true;
  stopped->Execute();
  // On a timeout, the text actually shown is streamed into the failure message.
  ASSERT_TRUE(QTest::qWaitFor([&] { return StatusText() == "2 tasks running."; }, 5000)) << StatusText().toStdString();

  done->Release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return StatusText() == "1 task running."; }, 5000)) << StatusText().toStdString();
  EXPECT_EQ(window.findChild<QLabel*>("StatusPanelTasks")->toolTip(), "SQL07: Backup - In Progress");

  // Cancel is pressed while the worker is held. Release() then lets the step report psCanceled,
  // and the title ends in "Canceled".
  QTest::mouseClick(Form(*stopped).findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
  stopped->Release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return StatusText().isEmpty(); }, 5000)) << StatusText().toStdString();
  EXPECT_TRUE(Form(*stopped).isVisible()) << "its finished window is still open";
  EXPECT_EQ(Form(*stopped).Title(), "SQL07: Backup - Canceled");
  EXPECT_TRUE(window.findChild<QLabel*>("StatusPanelTasks")->toolTip().isEmpty());
}

// Bytes the process holds in memory now.
long ResidentBytes() {
  // /proc/self/statm lists total pages and then resident pages. Resident pages times the page size
  // gives bytes. If the file cannot be read, both values stay 0 and the result is 0.
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// A server that is not connected holds its settings, not room for what a connection fills:
// 1,000 such entries grow the console by far less than 64 KB each.
TEST_F(MainWindowTest, ServersThatAreNotConnectedHoldLittleMoreThanTheirSettings) {
  // Opening and dropping one window first keeps the window's one-time allocations out of the
  // measured growth.
  Open();  // the window's own memory, once
  FWindow.reset();
  const long before = ResidentBytes();
  constexpr int kServers = 1000;
  std::string xml = R"(<ServerList><Server Name="Group" Level="0" Type="Group"/>)";
  // Each entry gets a unique name and ID; for example, i = 7 gives SQL7 with ID {7}.
  for (int i = 0; i < kServers; ++i) {
    const std::string name = "SQL" + std::to_string(i);
    xml += R"(<Server Name=")" + name + R"(" Level="1" ID="{)" + std::to_string(i) + R"(}"><ServerName>)" + name +
           R"(</ServerName><AuthenticationMode>1</AuthenticationMode><LoginName>sa</LoginName>)"
           R"(<RememberPassword>False</RememberPassword></Server>)";
  }
  platform::WriteFileAtomically(FServerXml, Utf16(xml + "</ServerList>"), 0600);
  TArkwellManagerForm& window = Open();
  ASSERT_EQ(window.Servers().Count(), kServers);
  const long growth = ResidentBytes() - before;
  // Integer division gives the average growth per entry. For example, 20,971,520 bytes of growth
  // over 1,000 entries is 20,971 bytes, below the 65,536-byte limit.
  EXPECT_LT(growth / kServers, 64 * 1024) << growth / kServers << " bytes per entry";
}

// A welcome flag of false stops the getting-started window from being created. A server error
// marked interactive is shown in the info form, which is modal.
TEST_F(MainWindowTest, AWelcomeFlagOfFalseKeepsTheWelcomeWindowAwayAndAnInteractiveProblemIsReported) {
  platform::WriteFileAtomically(FServerXml, Utf16(kWaitingServer), 0600);
  WriteGettingStartedFlag(FFolder.filePath("LocalSetting.xml").toStdString(), false);
  TArkwellManagerForm& window = Open();
  EXPECT_EQ(window.GettingStartedForm(), nullptr);
  jobs::TServerInfo& server = *window.Servers().Items(0);
  server.SetState(jobs::ssError);
  server.FErrorText = "E0:Login failed for user 'sa'.";
  server.FInteractive = true;
  QString caption, text;
  QTimer::singleShot(0, &window, [&] {
    ASSERT_TRUE(QTest::qWaitFor([] { return InfoForm().isVisible(); }, 3000));
    caption = InfoForm().windowTitle();
    text = InfoForm().MessageEdit->toPlainText();
    InfoForm().accept();
  });
  // Blocks inside the info form until the queued lambda reads it and accepts it.
  window.HandleServerChange(&server, jobs::rkAll);
  EXPECT_EQ(caption, "Server Problem with SQL07");
  EXPECT_EQ(text, "E0:Login failed for user 'sa'.");
  server.FInteractive = false;
  // With FInteractive false, no form must appear; if one did, nothing would answer it and the test
  // would hang.
  window.HandleServerChange(&server, jobs::rkAll);  // no window this time: it would block
}

TEST_F(MainWindowTest, TheOptionsOnlineUpdateAndInstallCommandsOpenTheirWindowsModally) {
  platform::WriteFileAtomically(FServerXml, Utf16(kWaitingServer), 0600);
  TArkwellManagerForm& window = Open();
  // Selects the first server under the first top node, because Install needs a selected server to
  // be enabled.
  window.Tree().Select(window.Tree().Top(0)->Item(0));  // the server: Install acts on it
  for (const auto& [action, form] : {std::pair{"actToolsOption", "OptionForm"}, {"actHelpUpdate", "CheckUpdatesForm"},
                                     {"actInstall", "InstallWizardForm"}}) {
    QAction* command = window.Actions().Action(QString::fromLatin1(action));
    ASSERT_NE(command, nullptr);
    EXPECT_TRUE(command->isEnabled()) << action;
    QString shown;
    // The queued lambda waits for the modal dialog, records its object name and rejects it;
    // trigger() returns only after that.
    QTimer::singleShot(0, &window, [&shown] {
      EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000));
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        shown = dialog->objectName();
        dialog->reject();
      }
    });
    command->trigger();
    // shown stays empty if the modal widget was not a QDialog.
    EXPECT_EQ(shown, QString::fromLatin1(form));
  }
}

// The environment of a console started as a program: offscreen, with its runtime and
// settings folders in `home`.
QProcessEnvironment ConsoleEnvironment(const QTemporaryDir& home) {
  // Starts from the current environment and redirects the runtime, configuration and key folders
  // into home, with rendering done offscreen.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("XDG_RUNTIME_DIR", home.filePath("run"));
  environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
  environment.insert("ARKWELL_USER_CONFIG_DIR", home.filePath("keys"));
  QDir().mkpath(home.filePath("run"));
  // Leaves the runtime folder readable, writable and searchable by its owner alone, as XDG runtime
  // folders are expected to be.
  QFile::setPermissions(home.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return environment;
}

// Starts the built console program as separate processes that share one environment, and therefore
// one runtime folder and lock file.
TEST(ConsoleProgramTest, ASecondStartForTheSameUserEndsAtOnceAndACrashedConsoleLocksNobodyOut) {
  QTemporaryDir home;
  const QProcessEnvironment environment = ConsoleEnvironment(home);
  QProcess first;
  first.setProcessEnvironment(environment);
  first.start(ARKWELL_MANAGER_EXECUTABLE, {});
  ASSERT_TRUE(first.waitForStarted());
  // The lock file appears once the first console holds it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(home.filePath("run/Norvale Arkwell Manager.lock")); }, 5000));
  QProcess second;
  second.setProcessEnvironment(environment);
  second.start(ARKWELL_MANAGER_EXECUTABLE, {});
  // The second start must end on its own within 5 seconds with exit code 0, while the first keeps
  // running.
  ASSERT_TRUE(second.waitForFinished(5000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(first.state(), QProcess::Running);
  // kill() ends the process without letting it clean up, so the lock file stays on disk.
  first.kill();  // a console that dies leaves its lock file behind
  ASSERT_TRUE(first.waitForFinished(5000));
  ASSERT_TRUE(QFile::exists(home.filePath("run/Norvale Arkwell Manager.lock")));
  QProcess after;
  after.setProcessEnvironment(environment);
  after.start(ARKWELL_MANAGER_EXECUTABLE, {});
  ASSERT_TRUE(after.waitForStarted());
  // Still running after 1.5 seconds means the new console took over the stale lock instead of
  // exiting.
  EXPECT_FALSE(after.waitForFinished(1500));  // the lock of a process that is gone is taken over
  after.kill();
  after.waitForFinished(5000);
}

TEST(ConsoleProgramTest, ASecondStartBringsTheRunningWindowToTheFrontAndHearsItsAnswer) {
  QTemporaryDir folder;
  const QString socket = folder.filePath("console.socket");
  // Before any listener exists, asking fails within its 1,000 ms limit.
  EXPECT_FALSE(AskRunningConsoleToShow(socket, 1000)) << "nobody listens yet";
  QWidget window;
  window.setObjectName("RunningWindow");
  {
    QFile stale(socket);  // what a console that died left behind
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  }
  // A plain file is left at the socket path, and the listener must still be able to listen there.
  const TRunningConsoleListener listener(window, socket);
  ASSERT_TRUE(listener.Listening());
  ASSERT_FALSE(window.isVisible());
  std::atomic<int> answered{-1};
  // The request runs on another thread, because the listener answers through the main thread's
  // event loop, which qWaitFor keeps running.
  std::thread second([&] { answered = AskRunningConsoleToShow(socket, 5000) ? 1 : 0; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return answered >= 0; }, 10000));
  second.join();
  EXPECT_EQ(answered, 1);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isMinimized());
}

TEST(ConsoleProgramTest, AStartThatFindsAnUnfinishedUpdateHasTheUpdaterFinishItAndComesBack) {
  namespace fs = std::filesystem;
  // The updater beside the console, and where the package puts it: among the private programs.
  const struct {
    // Label shown through SCOPED_TRACE, so a failure names its layout.
    const char* name;
    // Folder of the copied console, relative to the temporary home.
    std::string programs;
    // Folder of the copied updater; in the "beside" layout it is the console's own folder.
    std::string updater;
  } layouts[] = {{"beside", "program", "program"},
                 {"packaged", "usr/" ARKWELL_INSTALL_BINDIR, "usr/" ARKWELL_INSTALL_PKGLIBDIR}};
  // Each layout gets its own temporary home, lock file and copies of both programs.
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    QTemporaryDir home;
    const QProcessEnvironment environment = ConsoleEnvironment(home);
    const std::string folder = home.filePath(QString::fromStdString(layout.programs)).toStdString();
    const std::string updaterFolder = home.filePath(QString::fromStdString(layout.updater)).toStdString();
    const auto path = [&](const std::string& Name) { return folder + "/" + Name; };
    fs::create_directories(folder);
    fs::create_directories(updaterFolder);
    fs::copy_file(ARKWELL_MANAGER_EXECUTABLE, path("arkwell-manager"));
    fs::copy_file(UPGRADER_EXECUTABLE, updaterFolder + "/arkwell-upgrader", fs::copy_options::overwrite_existing);
    // An updater killed between the link and the rename of one file, before the other.
    std::ofstream(path("version.txt")) << "v1";
    // version.txt keeps its old text with a .~bf hard link and a .~up file beside it, while
    // notes.txt has only its .~up file. The update list must finish both states.
    fs::create_hard_link(path("version.txt"), path("version.txt.~bf"));
    std::ofstream(path("version.txt.~up")) << "v2";
    std::ofstream(path("notes.txt")) << "old notes";
    std::ofstream(path("notes.txt.~up")) << "new notes";
    updater::SaveUpdateList(path(updater::kListFileName),
                            {{"0", path("version.txt")}, {"0", path("notes.txt")}});
    const auto read = [](const std::string& File) {
      std::stringstream text;
      text << std::ifstream(File).rdbuf();
      return text.str();
    };

    QProcess console;
    console.setProcessEnvironment(environment);
    console.start(QString::fromStdString(path("arkwell-manager")), {});
    ASSERT_TRUE(console.waitForStarted());
    // Waits up to 10 seconds. The console is killed before the ASSERT, so a failing run leaves no
    // process behind.
    const bool handedOver = console.waitForFinished(10000);
    if (!handedOver) console.kill();
    ASSERT_TRUE(handedOver) << "the console hands the update over and ends";
    // It returns at once, unless the updater's SIGTERM, which ends it, comes first.
    if (console.exitStatus() == QProcess::NormalExit) EXPECT_EQ(console.exitCode(), 0);
    else EXPECT_EQ(console.exitCode(), SIGTERM);

    // The updater completes the update and starts the console again, which takes the lock.
    const std::string lock = home.filePath("run/Norvale Arkwell Manager.lock").toStdString();
    // Reads the process ID written in the lock file; std::atoi gives 0 for text that is not a
    // number. It counts as a restart only if that process runs the copied console, so an ID from
    // an earlier process does not match.
    const auto restarted = [&]() -> int {
      const int pid = std::atoi(read(lock).c_str());
      return pid > 0 && platform::ProgramOfProcess(pid) == fs::canonical(path("arkwell-manager")).string() ? pid : 0;
    };
    // Waits up to 20 seconds for a restarted console, with the update list and the
    // "~arkwell-upgrader" file removed.
    EXPECT_TRUE(QTest::qWaitFor([&] {
      return restarted() != 0 && !fs::exists(path(updater::kListFileName)) && !fs::exists(path("~arkwell-upgrader"));
    }, 20000));
    // Ends the restarted console so it does not outlive the test and its temporary home.
    if (const int pid = restarted()) ::kill(pid, SIGKILL);
    // Joined into one string, so a single comparison shows both files, as in "v2|new notes".
    EXPECT_EQ(read(path("version.txt")) + "|" + read(path("notes.txt")), "v2|new notes");
    for (const char* name : {"version.txt.~bf", "version.txt.~up", "notes.txt.~bf", "notes.txt.~up", "~arkwell-upgrader"})
      EXPECT_FALSE(fs::exists(path(name))) << name;
  }
}

}  // namespace
}  // namespace console::gui
