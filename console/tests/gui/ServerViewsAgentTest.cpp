// The main window against the real stand-in and agent: a server added through the Add
// SQL Server dialog, a job made through the task layer shown in the Jobs view, started
// from the view's pop-up menu in the stand-in's SQL Server Agent, its backup in the
// History view, and the job deleted again. Every wait is bounded and processes the UI
// thread's events, so the workers' hand-overs are served meanwhile.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include "console/core/LocalSetting.h"
#include "console/gui/dialogs/AddServerForm.h"
#include "console/gui/frame/InProgressForm.h"
#include "console/gui/frame/MainActions.h"
#include "console/gui/frame/MainWindow.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/frame/ServerViews.h"
#include "jobs/model/JobTexts.h"
#include "jobs/tasks/BackupClient.h"
#include "console/gui/dialogs/CertificateForm.h"
#include "console/gui/dialogs/InfoForm.h"
#include "platform/TlsProbe.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/e2e/JobDocuments.h"
#include "tests/e2e/ReplacedCertificate.h"

namespace console::gui {
namespace {

constexpr int kLongWait = 90000;

class ServerViewsAgentTest : public e2e::EndToEndFixture {
 protected:
  void SetUp() override {
    EndToEndFixture::SetUp();
    if (IsSkipped()) return;
    setenv("ARKWELL_USER_CONFIG_DIR", FSettings.filePath("keys").toUtf8().constData(), 1);
    WriteGettingStartedFlag(FSettings.filePath("LocalSetting.xml").toStdString(), false);
    FWindow = std::make_unique<TArkwellManagerForm>(FSettings.path());
    FWindow->resize(1200, 700);
    FWindow->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return FWindow->FirstActivationDone(); }, 5000));
  }
  void TearDown() override {
    FWindow.reset();
    unsetenv("ARKWELL_USER_CONFIG_DIR");
    EndToEndFixture::TearDown();
  }

  // Adds the test's instance through the dialog, as it is offered in the server-name list,
  // or the server Typed names.
  jobs::TServerInfo* AddServerThroughTheDialog(QStringList& Offered, const QString& Typed = {}) {
    QTimer::singleShot(0, FWindow.get(), [&, Typed] {
      TAddServerForm* dialog = nullptr;
      ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = FWindow->findChild<TAddServerForm*>()) && dialog->isVisible(); }, 5000));
      dialog->ComboBoxServerName->showPopup();
      dialog->ComboBoxServerName->hidePopup();
      for (int i = 0; i < dialog->ComboBoxServerName->count(); ++i) Offered << dialog->ComboBoxServerName->itemText(i);
      if (Typed.isEmpty())
        dialog->ComboBoxServerName->setCurrentIndex(Offered.indexOf(QStringLiteral("(local)\\E2E")));
      else
        dialog->ComboBoxServerName->setEditText(Typed);
      dialog->RadioButtonSQLLogin->click();
      dialog->EditLoginID->setText(QStringLiteral("sa"));
      dialog->EditPassword->setText(QString::fromStdString(Server().SaPassword()));
      QTest::mouseClick(dialog->ButtonOK, Qt::LeftButton);
    });
    AnswerCertificateQuestion();
    FWindow->Actions().Action(QStringLiteral("actAddServer"))->trigger();
    return FWindow->Servers().Count() == 1 ? FWindow->Servers().Items(0) : nullptr;
  }
  // The stand-in's own self-signed certificate is shown once, when the first refresh
  // connects; the answer is the user's consent.
  void AnswerCertificateQuestion() {
    auto* timer = new QTimer(FWindow.get());
    QObject::connect(timer, &QTimer::timeout, FWindow.get(), [this, timer] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* form = qobject_cast<TCertificateForm*>(w);
        if (!form || !form->isVisible()) continue;
        timer->stop();
        FAskedFingerprint = form->LabelFingerprint->text().toStdString();
        FAskedSubject = form->LabelSubject->text().toStdString();
        QTest::mouseClick(form->ButtonTrust, Qt::LeftButton);
        timer->deleteLater();
        return;
      }
    });
    timer->start(20);
  }
  std::string FAskedFingerprint, FAskedSubject;

  // The test's instance (or the server Typed names) added through the dialog once its
  // first refresh connected it, or nullptr.
  jobs::TServerInfo* AddConnectedServer(const QString& Typed = {}) {
    QStringList offered;
    jobs::TServerInfo* server = AddServerThroughTheDialog(offered, Typed);
    const bool connected =
        server && QTest::qWaitFor([&] { return !server->FRefreshing && server->State() == jobs::ssConnected; }, kLongWait);
    return connected ? server : nullptr;
  }
  // Waits until every task of Server has ended its run and its worker.
  bool TasksEnded(jobs::TServerInfo& Server) {
    return QTest::qWaitFor(
        [&] {
          for (int i = 0; i < Server.FOperations->Count(); ++i) {
            const jobs::TBaseInfo& task = *Server.FOperations->Items(i);
            const auto* form = dynamic_cast<const TInProgressForm*>(task.ProgressForm());
            if (task.IsWorkerRunning() || (form && form->Running())) return false;
          }
          return !Server.FRefreshing;
        },
        kLongWait);
  }
  // A backup job made on Server through the task layer, started at the agent's start and
  // when the CPUs are idle; Destination names a second server the task works on.
  void CreateJob(jobs::TServerInfo& Server, const std::string& Name, jobs::TServerInfo* Destination = nullptr,
                 const std::string& Payload = "") {
    auto create = std::make_unique<jobs::TBackupClient>();
    create->LoadFromPayload(Payload.empty() ? e2e::FullBackupPayload(e2e::kSampleDatabase, Folder("backups"), "views_full")
                                            : Payload);
    create->FAction = jobs::baCreateJobs;
    create->FJobSlots[0].FBackupType = jobs::btFull;
    create->FJobSlots[0].FJobName = Name;
    create->FJobSlots[0].Add()->FKind = jobs::skAgentStart;
    create->FJobSlots[0].Add()->FKind = jobs::skCPUIdle;
    create->FJobSlots[1].FBackupType = -1;
    create->FDestinationServer = Destination;
    Server.FOperations->Add(std::move(create))->Execute();
  }
  // The outcome SQL Server Agent logged for the job named Name, waited for.
  std::string AgentOutcome(const std::string& Name) {
    const std::vector<std::string> ids = Rows("SELECT CAST(job_id AS varchar(40)) FROM msdb..sysjobs WHERE name = '" + Name + "'");
    if (ids.size() != 1) return "no such job";
    std::vector<std::string> outcome;
    (void)QTest::qWaitFor(
        [&] {
          outcome = Rows("SELECT CAST(run_status AS varchar(10)) FROM msdb..sysjobhistory WHERE step_id = 0 AND job_id = '" +
                         ids.front() + "'");
          return !outcome.empty();
        },
        kLongWait);
    return outcome.empty() ? "never ran" : outcome.front();
  }
  // Every row of the last result set of Sql, each "col1|col2|...".
  std::vector<std::string> Rows(const std::string& Sql) {
    if (!Server().Client().Execute(Sql)) return {"error: " + Server().Error()};
    const auto sets = Server().Client().AllResultSets();
    return sets.empty() ? std::vector<std::string>{} : sets.back();
  }
  // Makes the row of the job named Name current; its index, or -1.
  int SelectJobRow(const QString& Name) {
    TGridView& grid = FWindow->GridJobs();
    for (int r = 0; r < grid.Model().rowCount(); ++r) {
      if (grid.Model().Cell(r, QStringLiteral("Name")) != Name) continue;
      grid.setCurrentIndex(grid.Model().index(r, 1));
      return r;
    }
    return -1;
  }

  QTemporaryDir FSettings;
  std::unique_ptr<TArkwellManagerForm> FWindow;
};

TEST_F(ServerViewsAgentTest, AServerAddedThroughTheDialogShowsItsJobsAndAStartedJobsBackupInTheHistory) {
  QStringList offered;
  jobs::TServerInfo* added = AddServerThroughTheDialog(offered);
  ASSERT_NE(added, nullptr) << offered.join(", ").toStdString();
  jobs::TServerInfo& server = *added;
  EXPECT_TRUE(offered.contains(QStringLiteral("(local)\\E2E"))) << offered.join(", ").toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server.FRefreshing && server.State() != jobs::ssUnknown; }, kLongWait));
  ASSERT_EQ(server.State(), jobs::ssConnected) << server.FErrorText;
  TTreeNode* node = FWindow->Tree().First()->Item(0);
  EXPECT_EQ(node->Text(), "(local)\\E2E");
  QStringList databases;
  for (int i = 0; i < node->Count(); ++i) databases << QString::fromStdString(node->Item(i)->Text());
  EXPECT_TRUE(databases.contains(QString::fromStdString(e2e::kSampleDatabase))) << databases.join(", ").toStdString();
  EXPECT_EQ(FWindow->ReadyCount(), 1);
  FWindow->Tree().Select(node);

  // A job made through the task layer; its closing refresh lists it in the Jobs view.
  CreateJob(server, "Views full");
  ASSERT_TRUE(TasksEnded(server));
  ASSERT_TRUE(QTest::qWaitFor([&] { return SelectJobRow("Views full") >= 0; }, 10000));
  const int row = SelectJobRow("Views full");
  const QString schedules = FWindow->GridJobs().Model().Cell(row, QStringLiteral("Schedules"));
  EXPECT_TRUE(schedules.contains(QString::fromUtf8(jobs::texts::kOccursAgentStart.data()))) << schedules.toStdString();
  EXPECT_TRUE(schedules.contains(QString::fromUtf8(jobs::texts::kOccursCPUIdle.data()))) << schedules.toStdString();
  EXPECT_EQ(FWindow->GridJobs().rowHeight(row), 34);  // two schedules, expanded
  EXPECT_EQ(FWindow->GridJobs().Model().Cell(row, QStringLiteral("LastRun")), "Never Run");
  const std::vector<std::string> ids = Rows("SELECT CAST(job_id AS varchar(40)) FROM msdb..sysjobs WHERE name = 'Views full'");
  ASSERT_EQ(ids.size(), 1u);

  // Start from the pop-up menu: SQL Server Agent runs the job's step.
  FWindow->GridJobs().PopupRequested(QPoint(10, 10));
  QMenu& menu = *FWindow->Actions().PopupMenuJob;
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }, 3000));
  QAction* start = FWindow->Actions().Action(QStringLiteral("actJobStart"));
  ASSERT_TRUE(menu.actions().contains(start));
  ASSERT_TRUE(start->isEnabled());
  menu.hide();
  // Pressed while the views refresh themselves: the command waits for the refresh to end
  // instead of being dropped.
  server.StartRefresh(false, jobs::rkViews);
  ASSERT_TRUE(server.FRefreshing);
  start->trigger();
  const auto startQueued = [&] {
    for (int i = 0; i < server.FOperations->Count(); ++i) {
      const auto* task = dynamic_cast<const jobs::TBackupInfo*>(server.FOperations->Items(i));
      if (task && task->FAction == jobs::baStartJob) return true;
    }
    return false;
  };
  EXPECT_FALSE(startQueued());
  ASSERT_TRUE(QTest::qWaitFor(startQueued, kLongWait));
  ASSERT_TRUE(TasksEnded(server));
  const std::string historyQuery =
      "SELECT CAST(run_status AS varchar(10)) FROM msdb..sysjobhistory WHERE step_id = 0 AND job_id = '" + ids.front() + "'";
  std::vector<std::string> outcome;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        outcome = Rows(historyQuery);
        return !outcome.empty();
      },
      kLongWait));
  EXPECT_EQ(outcome.front(), "1");

  // Refresh: the History view shows the job's backup with its sizes.
  FWindow->Actions().Action(QStringLiteral("actRefresh"))->trigger();
  TGridView& history = FWindow->GridHistory();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server.FRefreshing && history.Model().rowCount() > 0; }, kLongWait));
  ASSERT_EQ(history.Model().rowCount(), 1);
  EXPECT_EQ(history.Model().Cell(0, QStringLiteral("Outcome")), "Successful");
  EXPECT_EQ(history.Model().Cell(0, QStringLiteral("Action")), "Backup");
  EXPECT_EQ(history.Model().Cell(0, QStringLiteral("Database")), QString::fromStdString(e2e::kSampleDatabase));
  EXPECT_FALSE(history.Model().Cell(0, QStringLiteral("UncompressedSize")).isEmpty());
  EXPECT_FALSE(history.Model().Cell(0, QStringLiteral("CompressedSize")).isEmpty());
  EXPECT_TRUE(history.Model().Cell(0, QStringLiteral("CompressedRate")).endsWith('%'));
  const int jobRow = SelectJobRow("Views full");
  ASSERT_GE(jobRow, 0);
  EXPECT_EQ(FWindow->GridJobs().Model().Cell(jobRow, QStringLiteral("Outcome")), "Succeeded");

  // The task windows closed, as a person closes them, and nothing left running: the job
  // starts a second time.
  for (int i = 0; i < server.FOperations->Count(); ++i)
    if (auto* form = dynamic_cast<TInProgressForm*>(server.FOperations->Items(i)->ProgressForm())) form->close();
  auto* tasksPanel = FWindow->findChild<QLabel*>(QStringLiteral("StatusPanelTasks"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return tasksPanel->text().isEmpty(); }, kLongWait)) << tasksPanel->text().toStdString();
  ASSERT_GE(SelectJobRow("Views full"), 0);
  start->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Rows(historyQuery).size() == 2; }, kLongWait));
  ASSERT_TRUE(TasksEnded(server));
  ASSERT_GE(SelectJobRow("Views full"), 0);

  // Delete, pressed while the views refresh themselves: asked at once, done once the
  // refresh has ended; the job leaves msdb and the view.
  ASSERT_TRUE(TasksEnded(server));
  server.StartRefresh(false, jobs::rkViews);
  ASSERT_TRUE(server.FRefreshing);
  SetNextAnswer(QMessageBox::Ok);
  FWindow->Actions().Action(QStringLiteral("actJobDelete"))->trigger();
  ASSERT_FALSE(AnsweredTexts().isEmpty());
  EXPECT_EQ(AnsweredTexts().last(), "Are you sure you want to delete the job Views full?");
  EXPECT_TRUE(QTest::qWaitFor([&] { return Rows("SELECT name FROM msdb..sysjobs").empty(); }, kLongWait));
  ASSERT_TRUE(TasksEnded(server));
  ASSERT_TRUE(QTest::qWaitFor([&] { return FWindow->GridJobs().Model().rowCount() == 0; }, 10000));
}

TEST_F(ServerViewsAgentTest, AnAddedServerShowsItsCertificateOnceAndConsentPinsItInServerXml) {
  jobs::TServerInfo* added = AddConnectedServer();
  ASSERT_NE(added, nullptr);
  ASSERT_EQ(FAskedFingerprint.size(), 95u);
  EXPECT_EQ(FAskedSubject.rfind("CN=", 0), 0u) << FAskedSubject;
  EXPECT_EQ(added->ConnectionProperties().CertificateFingerprint, FAskedFingerprint);
  QFile list(FSettings.filePath("Server.xml"));
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  const QString saved = QString::fromUtf16(reinterpret_cast<const char16_t*>(list.readAll().constData()));
  EXPECT_TRUE(saved.contains(QString::fromStdString(FAskedFingerprint))) << saved.toStdString();
  // Pinned, the next refresh connects without asking.
  FAskedFingerprint.clear();
  AnswerCertificateQuestion();
  FWindow->Actions().Action(QStringLiteral("actRefresh"))->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !added->FRefreshing; }, kLongWait));
  EXPECT_EQ(added->State(), jobs::ssConnected) << added->FErrorText;
  EXPECT_TRUE(FAskedFingerprint.empty());
}

// The server's address first leads to another stand-in, whose certificate is trusted when
// the server is added; that one then stops and the address leads to the test's own, as a
// server restarted with a new certificate answers. The first refresh after it asks, with
// both fingerprints (no problem window before); Yes pins the new one in Server.xml and
// connects to the agent.
TEST_F(ServerViewsAgentTest, AReplacedCertificateIsOfferedWithBothFingerprintsAtTheFirstRefreshAndYesPinsIt) {
  e2e::TReplacedCertificate address(Server());
  jobs::TServerInfo* added = AddConnectedServer(QStringLiteral("127.0.0.1,%1").arg(address.Port()));
  ASSERT_NE(added, nullptr);
  const std::string trusted = FAskedFingerprint;
  ASSERT_EQ(added->ConnectionProperties().CertificateFingerprint, trusted);

  address.Replace();  // the console's connection ends with the server before
  platform::TlsProbeRequest probe;
  probe.host = "127.0.0.1";
  probe.port = Server().Port();
  probe.name = "localhost";
  const std::string replaced = platform::ProbeServerCertificate(probe).certificate.sha256;
  ASSERT_EQ(replaced.size(), 95u);
  ASSERT_NE(replaced, trusted);
  // A problem window would wait for a click: closed here, and its text kept.
  QStringList informed;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* info = qobject_cast<TInfoForm*>(w); info && info->isVisible()) {
        informed << info->MessageEdit->toPlainText();
        info->reject();
      }
  });
  closer.start(20);
  const qsizetype asked = AnsweredTexts().size();
  SetNextAnswer(QMessageBox::Yes);
  FWindow->Actions().Action(QStringLiteral("actRefresh"))->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return AnsweredTexts().size() > asked || !informed.isEmpty(); }, kLongWait));
  EXPECT_TRUE(informed.isEmpty()) << informed.join('\n').toStdString();
  ASSERT_GT(AnsweredTexts().size(), asked);
  const QString question = AnsweredTexts().last();
  EXPECT_TRUE(question.contains(QString::fromStdString(trusted))) << question.toStdString();
  EXPECT_TRUE(question.contains(QString::fromStdString(replaced))) << question.toStdString();

  ASSERT_TRUE(QTest::qWaitFor([&] { return added->ConnectionProperties().CertificateFingerprint == replaced; }, kLongWait));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !added->FRefreshing && added->State() == jobs::ssConnected; }, kLongWait))
      << added->FErrorText;
  EXPECT_TRUE(added->FServiceProperties.Installed);
  EXPECT_TRUE(informed.isEmpty()) << informed.join('\n').toStdString();
  QFile list(FSettings.filePath("Server.xml"));
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  const QString saved = QString::fromUtf16(reinterpret_cast<const char16_t*>(list.readAll().constData()));
  EXPECT_TRUE(saved.contains(QString::fromStdString(replaced))) << saved.toStdString();
  EXPECT_FALSE(saved.contains(QString::fromStdString(trusted)));
}

TEST_F(ServerViewsAgentTest, TheSqlServerAgentTipStartsTheStoppedAgentAndJobStartWaitsForIt) {
  jobs::TServerInfo* added = AddConnectedServer();
  ASSERT_NE(added, nullptr);
  jobs::TServerInfo& server = *added;
  ASSERT_TRUE(Server().Sql("exec master..xp_servicecontrol N'STOP', N'SQLAgent$E2E'")) << Server().Error();
  FWindow->Actions().Action(QStringLiteral("actRefresh"))->trigger();
  QWidget* tip = FWindow->findChild<QWidget*>(QStringLiteral("PanelSQLAgentTip"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server.FRefreshing && tip->isVisible(); }, kLongWait))
      << server.FServerProperties.SQLAgentState;
  EXPECT_FALSE(FWindow->Actions().Action(QStringLiteral("actJobStart"))->isEnabled());

  auto* link = FWindow->findChild<QLabel*>(QStringLiteral("LabelSQLAgentLink"));
  ASSERT_NE(link, nullptr);
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_TRUE(server.FAgentStarting);
  ASSERT_TRUE(TasksEnded(server));
  EXPECT_EQ(server.FServerProperties.SQLAgentState, "Running.");
  EXPECT_FALSE(tip->isVisible());
  EXPECT_TRUE(FWindow->Actions().Action(QStringLiteral("actJobStart"))->isEnabled());
}

TEST_F(ServerViewsAgentTest, AJobSqlServerAgentRunsOnItsOwnShowsWithinOneRefreshPeriod) {
  jobs::TServerInfo* added = AddConnectedServer();
  ASSERT_NE(added, nullptr);
  jobs::TServerInfo& server = *added;
  CreateJob(server, "Agent run");
  ASSERT_TRUE(TasksEnded(server));
  ASSERT_TRUE(QTest::qWaitFor([&] { return SelectJobRow("Agent run") >= 0; }, 10000));
  EXPECT_EQ(FWindow->GridJobs().Model().Cell(SelectJobRow("Agent run"), QStringLiteral("LastRun")), "Never Run");

  // SQL Server Agent runs the job with nothing of the console's taking part.
  ASSERT_TRUE(Server().Sql("exec msdb..sp_start_job @job_name = N'Agent run'")) << Server().Error();
  ASSERT_EQ(AgentOutcome("Agent run"), "1");
  // One refresh period later (the last load is made that old) the views have caught up.
  server.FLastActivityRefresh -= TArkwellManagerForm::kViewsRefreshSeconds / 86400.0;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const int row = SelectJobRow("Agent run");
        return row >= 0 && FWindow->GridJobs().Model().Cell(row, QStringLiteral("Outcome")) == "Succeeded";
      },
      kLongWait));
  EXPECT_NE(FWindow->GridJobs().Model().Cell(SelectJobRow("Agent run"), QStringLiteral("LastRun")), "Never Run");
  ASSERT_TRUE(QTest::qWaitFor([&] { return FWindow->GridHistory().Model().rowCount() == 1; }, 10000))
      << "its backup in the History view";
}

TEST_F(ServerViewsAgentTest, ATaskEndRefreshesTheOtherServerItWorkedOnSoItsJobsAndRestoringShowWithoutF5) {
  jobs::TServerInfo* added = AddConnectedServer();
  ASSERT_NE(added, nullptr);
  jobs::TServerInfo& first = *added;
  TTreeNode* firstNode = FWindow->Tree().Selected();
  jobs::TConnectionProperties login = first.ConnectionProperties();
  login.Alias = "Second";
  jobs::TServerInfo& second = FWindow->AddServer(login, FWindow->Tree().First());
  TTreeNode* secondNode = FWindow->Tree().Selected();
  second.StartRefresh(false, jobs::rkAll);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !second.FRefreshing && second.State() == jobs::ssConnected; }, kLongWait))
      << second.FErrorText;

  // Behind the second server's back: a database left restoring, and a job made by a task
  // of the first server that names the second as the server it works on too.
  const std::string file = Folder("shipped.bak");
  ASSERT_TRUE(Server().Sql("CREATE DATABASE Shipped")) << Server().Error();
  ASSERT_TRUE(Server().Sql("BACKUP DATABASE Shipped TO DISK = '" + file + "'")) << Server().Error();
  ASSERT_TRUE(Server().Sql("RESTORE DATABASE Shipped FROM DISK = '" + file + "' WITH NORECOVERY, REPLACE"))
      << Server().Error();
  FWindow->Tree().Select(firstNode);
  CreateJob(first, "Shipped restore", &second);
  ASSERT_TRUE(TasksEnded(first));

  FWindow->Tree().Select(secondNode);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !second.FRefreshing && SelectJobRow("Shipped restore") >= 0; }, kLongWait))
      << "the second server's jobs";
  QStringList databases;
  for (int i = 0; i < secondNode->Count(); ++i) databases << QString::fromStdString(secondNode->Item(i)->Text());
  EXPECT_TRUE(databases.contains(QStringLiteral("Shipped (Restoring ...)"))) << databases.join(", ").toStdString();
}

// A job whose backup runs for seconds: one coder thread (set before the agent starts), the
// slowest compression and a database of about 30 MB.
class ServerViewsStopTest : public ServerViewsAgentTest {
 protected:
  void SetUp() override {
    ::setenv("ARKWELL_CODER_THREADS", "1", 1);
    ServerViewsAgentTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(Server().Sql("CREATE DATABASE Big")) << Server().Error();
    ASSERT_TRUE(Server().Sql("CREATE TABLE Big..wide (id int, filler varchar(4000))")) << Server().Error();
    ASSERT_TRUE(Server().Sql("INSERT INTO Big..wide VALUES (0, REPLICATE(CONVERT(varchar(36), NEWID()), 100))"));
    for (int i = 0, rows = 1; i < 13; ++i, rows *= 2)
      ASSERT_TRUE(Server().Sql("INSERT INTO Big..wide SELECT id + " + std::to_string(rows) + ", filler FROM Big..wide"))
          << Server().Error();
  }
  void TearDown() override {
    ServerViewsAgentTest::TearDown();
    ::unsetenv("ARKWELL_CODER_THREADS");
  }
  // Start and Stop as the Jobs view's pop-up menu offers them for the row of Name.
  std::pair<bool, bool> StartAndStopOffered(const QString& Name) {
    if (SelectJobRow(Name) < 0) return {false, false};
    FWindow->GridJobs().PopupRequested(QPoint(10, 10));
    QMenu& menu = *FWindow->Actions().PopupMenuJob;
    (void)QTest::qWaitFor([&] { return menu.isVisible(); }, 3000);
    menu.hide();
    return {FWindow->Actions().Action(QStringLiteral("actJobStart"))->isEnabled(),
            FWindow->Actions().Action(QStringLiteral("actJobStop"))->isEnabled()};
  }
  QString RunningCell(const QString& Name) {
    const int row = SelectJobRow(Name);
    return row < 0 ? QString() : FWindow->GridJobs().Model().Cell(row, QStringLiteral("Running"));
  }
};

TEST_F(ServerViewsStopTest, StopIsOfferedOnlyWhileTheJobRunsAndTheViewFollowsItsEndWithoutF5) {
  jobs::TServerInfo* added = AddConnectedServer();
  ASSERT_NE(added, nullptr);
  jobs::TServerInfo& server = *added;
  jobs::TBackupInfo slow;
  slow.LoadFromPayload(e2e::FullBackupPayload("Big", Folder("backups"), "big_full"));
  slow.UseCompression = true;
  slow.CompressionLevel = 2;
  CreateJob(server, "Big full", nullptr, slow.SaveToPayload());
  ASSERT_TRUE(TasksEnded(server));
  ASSERT_TRUE(QTest::qWaitFor([&] { return SelectJobRow("Big full") >= 0; }, 10000));
  EXPECT_EQ(StartAndStopOffered("Big full"), std::make_pair(true, false)) << "idle: Start, no Stop";

  FWindow->Actions().Action(QStringLiteral("actJobStart"))->trigger();
  const std::string partial = Folder("backups") + "/big_full.akb.partial";
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile(QString::fromStdString(partial)).size() > 0; }, kLongWait))
      << "the backup did not begin";
  // The start's own closing refresh, or the next one, reads msdb's running state.
  ASSERT_TRUE(QTest::qWaitFor([&] { return RunningCell("Big full") == "1"; }, kLongWait));
  EXPECT_EQ(FWindow->GridJobs().Model().Cell(SelectJobRow("Big full"), QStringLiteral("Outcome")), "Running");
  EXPECT_EQ(StartAndStopOffered("Big full"), std::make_pair(false, true)) << "running: Stop, no Start";

  FWindow->Actions().Action(QStringLiteral("actJobStop"))->trigger();
  EXPECT_EQ(AgentOutcome("Big full"), "3") << "stopped";
  // No F5: the views of a server whose job runs refresh themselves until it has ended.
  ASSERT_TRUE(QTest::qWaitFor([&] { return RunningCell("Big full") == "0"; }, kLongWait));
  EXPECT_EQ(StartAndStopOffered("Big full"), std::make_pair(true, false)) << "ended: Start again, no Stop";
  EXPECT_EQ(FWindow->GridJobs().Model().Cell(SelectJobRow("Big full"), QStringLiteral("Outcome")), "Canceled")
      << "the progress window's word for a stopped run";
  EXPECT_FALSE(QFile::exists(QString::fromStdString(partial)));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Folder("backups") + "/big_full.akb")));
  ASSERT_TRUE(TasksEnded(server));
}

// Back Up Now of the slow database: its progress window shows a bar whose percentage rises
// and a line with the amount of the database's size, the rate and the time left, updated
// while it runs; the In Progress view shows the same figures for the agent's job.
TEST_F(ServerViewsStopTest, ALongBackupShowsItsShareAmountRateAndTimeLeftInTheWindowAndTheInProgressView) {
  jobs::TServerInfo* added = AddConnectedServer();
  ASSERT_NE(added, nullptr);
  jobs::TServerInfo& server = *added;
  FWindow->Tree().Select(FWindow->Tree().First()->Item(0));
  for (int i = 0, rows = 8192; i < 2; ++i, rows *= 2)  // about 120 MB: seconds of data
    ASSERT_TRUE(Server().Sql("INSERT INTO Big..wide SELECT id + " + std::to_string(rows) + ", filler FROM Big..wide"))
        << Server().Error();
  // The In Progress page shows from the start, so that the window and the view are both
  // watched while the backup runs, however the machine's load paces the two.
  FWindow->findChild<QTabWidget*>(QStringLiteral("PageControl"))->setCurrentIndex(1);
  TGridView& inProgress = *FWindow->findChild<TGridView*>(QStringLiteral("GridViewInProgress"));
  const auto progressCell = [&] {
    return inProgress.Model().rowCount() == 1 ? inProgress.Model().Cell(0, QStringLiteral("Progress")) : QString();
  };
  auto backup = std::make_unique<jobs::TBackupClient>();
  backup->LoadFromPayload(e2e::FullBackupPayload("Big", Folder("backups"), "big_now"));
  backup->UseCompression = true;
  backup->CompressionLevel = 2;
  backup->FAction = jobs::baBackup;
  jobs::TBaseInfo& task = *server.FOperations->Add(std::move(backup));
  task.Execute();
  auto& form = *dynamic_cast<TInProgressForm*>(task.ProgressForm());
  auto* bar = form.findChild<QProgressBar*>(QStringLiteral("ProgressBar"));
  auto* line = form.findChild<QLabel*>(QStringLiteral("LabelProgress"));
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(line, nullptr);
  const auto shownShare = [&] { return bar->isVisible() && bar->maximum() == 100 ? bar->value() : -1; };
  // Each figure is kept as first seen while the backup runs: the window's line and share
  // and its share risen since, the view's row with its share and rate.
  QString firstLine, viewProcessed;
  int first = -1;
  bool rose = false;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if (first < 0 && shownShare() >= 0 && line->text().contains(QStringLiteral(" left"))) {
          first = shownShare();
          firstLine = line->text();
        }
        rose = rose || (first >= 0 && shownShare() > first);
        if (viewProcessed.isEmpty() && progressCell().endsWith('%') &&
            !inProgress.Model().Cell(0, QStringLiteral("Rate")).isEmpty())
          viewProcessed = inProgress.Model().Cell(0, QStringLiteral("Processed"));
        return rose && !viewProcessed.isEmpty();
      },
      kLongWait))
      << (first < 0 ? "the window shows no share: " + line->text().toStdString()
          : !rose   ? "the share did not rise from " + std::to_string(first)
                    : std::string("the In Progress view shows no share"));
  EXPECT_TRUE(firstLine.contains(QStringLiteral(" of "))) << firstLine.toStdString();
  EXPECT_TRUE(firstLine.contains(QStringLiteral("/s"))) << firstLine.toStdString();
  const QString total = firstLine.section(QStringLiteral(" of "), 1).section(QStringLiteral("    "), 0, 0);
  EXPECT_TRUE(viewProcessed.endsWith(QStringLiteral(" of ") + total))
      << viewProcessed.toStdString() << " / " << total.toStdString();
  ASSERT_TRUE(TasksEnded(server));
  EXPECT_TRUE(form.Succeeded()) << form.CopyText().toStdString();
  EXPECT_FALSE(bar->isVisible()) << "the rows say how it ended";
}

// Back Up Now and a restore of Big, each cancelled in its progress window once the In
// Progress view lists it: the view names the run's own action while it runs, and the
// window's word for the stopped run is the History view's word for it.
TEST_F(ServerViewsStopTest, TheInProgressViewNamesEachRunsActionAndItsStopHasOneWordInTheWindowAndTheHistory) {
  jobs::TServerInfo* added = AddConnectedServer();
  ASSERT_NE(added, nullptr);
  jobs::TServerInfo& server = *added;
  for (int i = 0, rows = 8192; i < 2; ++i, rows *= 2)  // about 120 MB: a restore of seconds
    ASSERT_TRUE(Server().Sql("INSERT INTO Big..wide SELECT id + " + std::to_string(rows) + ", filler FROM Big..wide"))
        << Server().Error();
  const std::string backups = Folder("backups");
  jobs::TBackupInfo slow;
  slow.LoadFromPayload(e2e::FullBackupPayload("Big", backups, "big_source"));
  slow.UseCompression = true;
  slow.CompressionLevel = 2;
  const e2e::TCallResult made = Call(e2e::JobCommand("backup", slow.SaveToPayload()));
  ASSERT_EQ(made.Code, "0") << made.Joined(1);
  const std::string source = backups + "/big_source.akb";
  std::vector<e2e::TFileMove> moves;
  for (const std::string& name : Call(e2e::VerbCommand("RestoreFileList", {source, ""})).ColumnValues("LogicalName"))
    moves.push_back({name, Folder(name + "_copy.db")});
  ASSERT_FALSE(moves.empty());
  slow.LoadFromPayload(e2e::FullBackupPayload("Big", backups, "big_stopped"));
  slow.UseCompression = true;
  slow.CompressionLevel = 2;

  FWindow->Tree().Select(FWindow->Tree().First()->Item(0));
  FWindow->findChild<QTabWidget*>(QStringLiteral("PageControl"))->setCurrentIndex(1);
  const struct {
    jobs::TBackupAction Action;
    std::string Payload;
    QString Database;
    QString Title;
    int Runs;  // the History view's rows of its action and database once it has ended
  } cases[] = {
      {jobs::baBackup, slow.SaveToPayload(), QStringLiteral("Big"), QStringLiteral("Backup"), 2},
      {jobs::baRestore, e2e::RestorePayload(source, "BigCopy", moves), QStringLiteral("BigCopy"), QStringLiteral("Restore"), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title.toStdString());
    auto client = std::make_unique<jobs::TBackupClient>();
    client->LoadFromPayload(c.Payload);
    client->FAction = c.Action;
    jobs::TBaseInfo& task = *server.FOperations->Add(std::move(client));
    task.Execute();
    auto& form = *dynamic_cast<TInProgressForm*>(task.ProgressForm());
    TGridView& inProgress = FWindow->GridInProgress();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inProgress.Model().rowCount() == 1; }, kLongWait)) << "the run was not listed";
    EXPECT_EQ(inProgress.Model().Cell(0, QStringLiteral("Action")), c.Title);
    EXPECT_EQ(inProgress.Model().Cell(0, QStringLiteral("Database")), c.Database);

    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
    ASSERT_TRUE(TasksEnded(server));
    const QTreeWidgetItem* stoppedRow = form.findChild<QTreeWidget*>(QStringLiteral("GridViewProgress"))->topLevelItem(0);
    ASSERT_NE(stoppedRow, nullptr);
    ASSERT_EQ(form.Rows().at(0).State, jobs::psCanceled) << form.CopyText().toStdString();
    const QString word = stoppedRow->text(2);
    EXPECT_TRUE(form.Title().endsWith(QStringLiteral(" - ") + word)) << form.Title().toStdString();

    // The run's row: the newest of its action and database.
    TGridView& history = FWindow->GridHistory();
    int newest = -1;
    const auto runsListed = [&] {
      int runs = 0, newestID = -1;
      for (int row = 0; row < history.Model().rowCount(); ++row) {
        if (history.Model().Cell(row, QStringLiteral("Database")) != c.Database ||
            history.Model().Cell(row, QStringLiteral("Action")) != c.Title)
          continue;
        ++runs;
        const int id = QString::fromStdString(history.Model().Row(row).Key).mid(1).toInt();
        if (id > newestID) std::tie(newest, newestID) = std::pair(row, id);
      }
      return runs;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return runsListed() == c.Runs; }, kLongWait))
        << "the stopped run is not in the History view";
    EXPECT_EQ(history.Model().Cell(newest, QStringLiteral("Outcome")), word);
    form.close();
  }
}

// A database made or restored elsewhere (the command line, a script), and one dropped
// elsewhere, show in the tree after the views' own refresh, without a restart.
TEST_F(ServerViewsAgentTest, TheViewsRefreshPicksUpDatabasesMadeAndDroppedElsewhere) {
  jobs::TServerInfo* added = AddConnectedServer();
  ASSERT_NE(added, nullptr);
  jobs::TServerInfo& server = *added;
  TTreeNode* node = FWindow->Tree().First()->Item(0);
  const auto shown = [&](const std::string& Name) {
    for (int i = 0; i < node->Count(); ++i)
      if (node->Item(i)->Text() == Name) return true;
    return false;
  };
  ASSERT_FALSE(shown("Outside"));
  ASSERT_TRUE(Server().Sql("CREATE DATABASE Outside")) << Server().Error();
  server.StartRefresh(false, jobs::rkViews);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server.FRefreshing && shown("Outside"); }, kLongWait)) << server.FErrorText;
  ASSERT_TRUE(Server().Sql("DROP DATABASE Outside")) << Server().Error();
  server.StartRefresh(false, jobs::rkViews);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server.FRefreshing && !shown("Outside"); }, kLongWait)) << server.FErrorText;
  EXPECT_TRUE(shown(e2e::kSampleDatabase));
}

// A tab change rebuilds nothing that has not changed: the History grid keeps its model and
// its rows, and no refresh without new history resets it.
TEST_F(ServerViewsAgentTest, ATabChangeLeavesTheHistoryModelAsItIs) {
  jobs::TServerInfo* added = AddConnectedServer();
  ASSERT_NE(added, nullptr);
  FWindow->Tree().Select(FWindow->Tree().First()->Item(0));
  TGridModel* model = &FWindow->GridHistory().Model();
  QSignalSpy resets(model, &QAbstractItemModel::modelReset);
  QSignalSpy layouts(model, &QAbstractItemModel::layoutChanged);
  for (int page : {2, 0, 1, 2, 0}) {
    FWindow->findChild<QTabWidget*>(QStringLiteral("PageControl"))->setCurrentIndex(page);
    QCoreApplication::processEvents();
  }
  added->StartRefresh(false, jobs::rkViews);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !added->FRefreshing; }, kLongWait));
  QCoreApplication::processEvents();
  EXPECT_EQ(&FWindow->GridHistory().Model(), model);
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(layouts.count(), 0);
}

}  // namespace
}  // namespace console::gui
