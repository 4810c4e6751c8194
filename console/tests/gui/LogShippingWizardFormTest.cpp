// The log-shipping wizard against two real servers, each a stand-in with the extended
// procedure and its own agent: the pages are filled and pressed as a user would, the share
// is tested by both agents, and Finish sets up shipping that both SQL Server Agent jobs
// then carry out. With ARKWELL_SCREENSHOT_DIR set, every page is saved there as a picture.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "console/gui/frame/InProgressForm.h"
#include "console/gui/wizards/LogShippingWizardForm.h"
#include "console/gui/widgets/Seams.h"
#include "console/tests/gui/GuiTestSupport.h"
#include "jobs/server/ServerInfo.h"
#include "jobs/tasks/BackupClient.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/e2e/TaskHarness.h"

namespace console::gui {
namespace {

namespace fs = std::filesystem;

using testing::RefreshOnWorker;
// The first result column of the last result set of Sql on Session, row by row.
std::vector<std::string> Rows(standin::testing::OdbcSession& Session, const std::string& Sql) {
  // A failed statement comes back as a single "error: ..." row, so a comparison prints the error
  // instead of an unrelated mismatch.
  if (!Session.Execute(Sql)) return {"error: " + Session.error()};
  const auto sets = Session.AllResultSets();
  // Only the last result set is returned, and a statement with no result set gives an empty list.
  return sets.empty() ? std::vector<std::string>{} : sets.back();
}

// The outcome row of a job's first run ("1|..." when it succeeded), waited for in bounds.
std::string JobOutcome(standin::testing::OdbcSession& Session, const std::string& JobID) {
  // Polls every 200 ms for at most 90 s and returns an empty string if no outcome row has appeared
  // by then. In sysjobhistory, step_id 0 holds the job's overall outcome.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  for (;;) {
    const auto rows = Rows(Session, "SELECT CAST(run_status AS varchar(10)) + '|' + message FROM msdb..sysjobhistory "
                                    "WHERE step_id = 0 AND job_id = '" + JobID + "'");
    if (!rows.empty() || std::chrono::steady_clock::now() >= deadline) return rows.empty() ? "" : rows.front();
    QTest::qWait(200);
  }
}

// The base fixture provides the source server with the Sample database. SetUp adds a second
// server, E2EB, with its own agent, and wraps both servers as TServerInfo objects with the IDs {S}
// and {D}.
class LogShippingWizardServerTest : public e2e::EndToEndFixture {
 protected:
  void SetUp() override {
    EndToEndFixture::SetUp();
    // If the base fixture skipped, no second server is started.
    if (IsSkipped()) return;
    FDestination = std::make_unique<e2e::TEndToEndServer>(
        e2e::TProgramFiles{ARKWELL_SERVICE_EXECUTABLE, XPROC_LIBRARY_FILE, ""}, e2e::TInstanceSetup{"E2EB", true});
    // SQL Server takes log backups only under full or bulk-logged recovery, so shipping from
    // Sample needs this setting.
    ASSERT_TRUE(Server().Sql("ALTER DATABASE Sample SET RECOVERY FULL")) << Server().Error();
    ASSERT_TRUE(FDestination->Sql("CREATE DATABASE Shipped")) << FDestination->Error();
    jobs::TBaseInfo::SetProgressFormFactory(TInProgressForm::Factory());
    FSource = NewServer("{S}", Server());
    FTarget = NewServer("{D}", *FDestination);
  }
  // Teardown runs in reverse: the server objects go first, the factory is cleared so later tests
  // get no progress windows, then the destination, then the base.
  void TearDown() override {
    FSource.reset();
    FTarget.reset();
    jobs::TBaseInfo::SetProgressFormFactory({});
    FDestination.reset();
    EndToEndFixture::TearDown();
  }
  // NewServer uses EXPECT rather than ASSERT because it returns a value, so a failed refresh still
  // hands back the server.
  std::unique_ptr<jobs::TServerInfo> NewServer(const std::string& ID, e2e::TEndToEndServer& Stand) {
    auto server = std::make_unique<jobs::TServerInfo>();
    server->FID = ID;
    server->SetConnectionProperties(e2e::StandinLogin(Stand.Port(), Stand.SaPassword()));
    EXPECT_TRUE(RefreshOnWorker(*server)) << server->FErrorText;
    EXPECT_TRUE(server->IsReady());
    return server;
  }
  // Next checks that the button is enabled, clicks it and requires the page index Expect. An
  // ASSERT here ends only the helper.
  void Next(TLogShippingWizardForm& Wizard, int Expect) {
    ASSERT_TRUE(Wizard.btnNext->isEnabled()) << "page " << Wizard.PageControl->currentIndex();
    Wizard.btnNext->click();
    ASSERT_EQ(Wizard.PageControl->currentIndex(), Expect);
  }
  // Test sets the share and starts the check, which runs in the background. It then waits up to 60
  // s for both agents to answer.
  void Test(TLogShippingWizardForm& Wizard, const std::string& Share) {
    Wizard.EditNetworkShare->setText(QString::fromStdString(Share));
    ASSERT_TRUE(Wizard.btnTest->isEnabled());
    Wizard.btnTest->click();
    EXPECT_TRUE(Wizard.ShareTestRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Wizard.ShareTestRunning(); }, 60000));
  }

  std::unique_ptr<e2e::TEndToEndServer> FDestination;
  std::unique_ptr<jobs::TServerInfo> FSource, FTarget;
};

TEST_F(LogShippingWizardServerTest, FinishLeavesTheDestinationInStandbyAndBothJobsShipNewRows) {
  const std::string share = Folder("share");
  fs::create_directories(share);
  fs::create_directories(Folder("backups"));
  fs::create_directories(FDestination->Folder("done"));

  TLogShippingWizardForm wizard;
  // The database lists load in the background, so each selection of a server is followed by a wait
  // on DatabasesLoading.
  wizard.LoadServers({FSource.get(), FTarget.get()}, "{S}", e2e::kSampleDatabase);
  wizard.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard.DatabasesLoading(); }, 60000));
  EXPECT_EQ(wizard.ComboBoxSourceDatabase->currentData().toString().toStdString(), e2e::kSampleDatabase);
  // The system database master is not offered as a source.
  EXPECT_EQ(wizard.ComboBoxSourceDatabase->findData(QStringLiteral("master")), -1);
  EXPECT_FALSE(wizard.btnNext->isEnabled());  // no destination yet
  // The share starts as the source server's backup folder, a folder that server has.
  EXPECT_EQ(wizard.EditNetworkShare->text(), wizard.EditBackupFolder->text());
  EXPECT_FALSE(wizard.EditNetworkShare->text().isEmpty());
  // Index 1 is FTarget, following the order of the list passed to LoadServers.
  wizard.ComboBoxDestinationServer->setCurrentIndex(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard.DatabasesLoading(); }, 60000));
  const int shipped = wizard.ComboBoxDestinationDatabase->findData(QStringLiteral("Shipped"));
  ASSERT_GE(shipped, 0);
  wizard.ComboBoxDestinationDatabase->setCurrentIndex(shipped);
  // The default undo file follows the destination database as "Undo_<database>.dat".
  EXPECT_TRUE(wizard.EditUndoFile->text().endsWith(QStringLiteral("Undo_Shipped.dat"))) << wizard.EditUndoFile->text().toStdString();
  testing::SaveScreenshot(wizard, QStringLiteral("logship-1-database"));
  // The answer is queued before Next, because the question box opens during the click.
  SetNextAnswer(QMessageBox::Yes);  // Shipped exists: it is replaced only after a yes
  Next(wizard, 1);
  ASSERT_FALSE(AnsweredTexts().isEmpty());
  EXPECT_TRUE(AnsweredTexts().last().startsWith(QStringLiteral("The database \"Shipped\" already exists on ")))
      << AnsweredTexts().last().toStdString();

  wizard.EditBackupFolder->setText(QString::fromStdString(Folder("backups")));
  testing::SaveScreenshot(wizard, QStringLiteral("logship-2-backup"));
  Next(wizard, 2);

  // Read-only restores leave the copy in standby, which is checked after Finish through
  // IsInStandBy.
  wizard.RadioButtonReadOnly->click();
  wizard.EditUndoFile->setText(QString::fromStdString(FDestination->Folder("shipped.undo")));
  wizard.EditMoveToFolder->setText(QString::fromStdString(FDestination->Folder("done")));
  EXPECT_TRUE(wizard.CheckBoxRestoreFailureSendMail->isHidden());
  testing::SaveScreenshot(wizard, QStringLiteral("logship-3-restore"));
  Next(wizard, 3);

  // A share that is not there fails with the agent's answer and keeps Next off.
  Test(wizard, Folder("no-such-share"));
  // The failure text names the missing folder and the source server's display name.
  EXPECT_FALSE(wizard.ImageError->isHidden());
  EXPECT_TRUE(wizard.ImageSuccess->isHidden());
  EXPECT_EQ(wizard.LabelTestResult->text(), QStringLiteral("Folder does not exists. (folder \"%1\" on %2)")
                                                .arg(QString::fromStdString(Folder("no-such-share")),
                                                     QString::fromStdString(FSource->GetDisplayName())));
  EXPECT_FALSE(wizard.btnNext->isEnabled());
  EXPECT_TRUE(wizard.btnTest->isEnabled());
  Test(wizard, share);
  EXPECT_FALSE(wizard.ImageSuccess->isHidden()) << wizard.LabelTestResult->text().toStdString();
  EXPECT_EQ(wizard.LabelTestResult->text(), QStringLiteral("Both servers have the correct permissions."));
  // A passed test disables Test until the page is left and entered again.
  EXPECT_FALSE(wizard.btnTest->isEnabled());
  testing::SaveScreenshot(wizard, QStringLiteral("logship-4-share"));
  // Going back and forth asks for the test again.
  wizard.btnBack->click();
  // Coming back to the share page forgets the earlier result, so Next stays off until Test passes
  // again.
  Next(wizard, 3);
  EXPECT_FALSE(wizard.btnNext->isEnabled());
  Test(wizard, share);
  Next(wizard, 4);

  EXPECT_FALSE(wizard.MemoBackupSchedule->toPlainText().isEmpty());
  testing::SaveScreenshot(wizard, QStringLiteral("logship-5-schedule"));
  Next(wizard, 5);
  const QString summary = wizard.EditConfirmation->toPlainText();
  EXPECT_TRUE(summary.contains(QStringLiteral("Network share\t") + QString::fromStdString(share))) << summary.toStdString();
  testing::SaveScreenshot(wizard, QStringLiteral("logship-6-confirmation"));
  ASSERT_TRUE(wizard.btnFinish->isEnabled());
  wizard.btnFinish->click();
  EXPECT_EQ(wizard.result(), QDialog::Accepted);

  // Finish queues exactly one TBackupClient with the log-shipping action on the source. Its
  // progress window comes from the factory installed in SetUp.
  ASSERT_EQ(FSource->FOperations->Count(), 1);
  auto* client = dynamic_cast<jobs::TBackupClient*>(FSource->FOperations->Items(0));
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->FAction, jobs::baLogShipping);
  auto* progress = dynamic_cast<TInProgressForm*>(client->ProgressForm());
  ASSERT_NE(progress, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !progress->Running(); }, 180000));
  const std::vector<TStepRow> rows = progress->Rows();
  // The run has four steps, and all must succeed. Row 0's detail must not mention "Deleted files
  // fail".
  ASSERT_EQ(rows.size(), 4u);
  for (const TStepRow& row : rows) EXPECT_EQ(row.State, jobs::psSuccessful) << row.Description << ": " << row.Detail;
  EXPECT_EQ(rows[0].Detail.find("Deleted files fail"), std::string::npos) << rows[0].Detail;
  testing::SaveScreenshot(*progress, QStringLiteral("logship-7-progress"));

  // IsInStandBy returning 1 confirms the read-only restore, and the shipped copy holds the same
  // items as the source.
  EXPECT_EQ(Rows(FDestination->Client(), "SELECT CAST(DATABASEPROPERTYEX('Shipped', 'IsInStandBy') AS varchar(5))"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(FDestination->Items("Shipped"), Server().Items(e2e::kSampleDatabase));

  // New rows at the source reach the destination once both jobs have run.
  ASSERT_TRUE(Server().Sql("INSERT INTO Sample..items VALUES (100, 'after shipping')")) << Server().Error();
  // FJobSlots[0] is the backup job on the source and [1] the restore job on the destination. Both
  // are started by hand rather than left to their schedules.
  const std::string backupJob = client->FJobSlots[0].FJobID, restoreJob = client->FJobSlots[1].FJobID;
  ASSERT_TRUE(Server().Sql("exec msdb..sp_start_job @job_id = '" + backupJob + "'")) << Server().Error();
  const std::string backedUp = JobOutcome(Server().Client(), backupJob);
  // A "1|" prefix means the job succeeded. The empty string returned on timeout fails this check
  // too.
  ASSERT_EQ(backedUp.substr(0, 2), "1|") << backedUp;
  ASSERT_TRUE(FDestination->Sql("exec msdb..sp_start_job @job_id = '" + restoreJob + "'")) << FDestination->Error();
  const std::string restored = JobOutcome(FDestination->Client(), restoreJob);
  ASSERT_EQ(restored.substr(0, 2), "1|") << restored;
  // The copy now holds one row more than the sample, the row inserted above.
  EXPECT_EQ(FDestination->Items("Shipped").size(), static_cast<size_t>(e2e::kSampleRows + 1));
  EXPECT_EQ(FDestination->Items("Shipped"), Server().Items(e2e::kSampleDatabase));
  // The processed log backup left the share for the move folder.
  int moved = 0;
  // rfind at position 0 is a prefix test, so only files whose names begin "logshipping_Sample_"
  // are counted.
  for (const auto& entry : fs::directory_iterator(FDestination->Folder("done")))
    moved += entry.path().filename().string().rfind("logshipping_Sample_", 0) == 0 ? 1 : 0;
  EXPECT_EQ(moved, 1);
}

// The copy is a new database named after the source unless the user names it; naming an
// existing database asks first, naming it, and a no keeps the page.
TEST_F(LogShippingWizardServerTest, TheCopyIsNewByDefaultAndAnExistingOneIsReplacedOnlyAfterAYes) {
  // Dropping Sample on the destination and refreshing FTarget makes the default name, Sample, a
  // new database there.
  ASSERT_TRUE(FDestination->Sql("DROP DATABASE Sample")) << FDestination->Error();
  ASSERT_TRUE(RefreshOnWorker(*FTarget)) << FTarget->FErrorText;
  TLogShippingWizardForm wizard;
  wizard.LoadServers({FSource.get(), FTarget.get()}, "{S}", e2e::kSampleDatabase);
  wizard.show();
  wizard.ComboBoxDestinationServer->setCurrentIndex(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard.DatabasesLoading(); }, 60000));
  // The destination database defaults to the source database's name.
  EXPECT_EQ(wizard.ComboBoxDestinationDatabase->currentText().toStdString(), e2e::kSampleDatabase);
  EXPECT_TRUE(wizard.EditUndoFile->text().endsWith(QStringLiteral("Undo_Sample.dat")));
  const qsizetype asked = AnsweredTexts().size();
  Next(wizard, 1);
  EXPECT_EQ(AnsweredTexts().size(), asked) << "a new database replaces nothing";
  EXPECT_FALSE(wizard.Choices().ReplaceDestination);
  wizard.btnBack->click();

  // The lower-case name still matches Shipped, and the question names the database in the server's
  // own spelling.
  wizard.ComboBoxDestinationDatabase->setEditText(QStringLiteral("shipped"));  // the server's Shipped
  SetNextAnswer(QMessageBox::No);
  wizard.btnNext->click();
  EXPECT_EQ(wizard.PageControl->currentIndex(), 0);
  ASSERT_EQ(AnsweredTexts().size(), asked + 1);
  EXPECT_TRUE(AnsweredTexts().last().contains(QStringLiteral("\"Shipped\" already exists on "))) << AnsweredTexts().last().toStdString();
  EXPECT_FALSE(wizard.Choices().ReplaceDestination);
  SetNextAnswer(QMessageBox::Yes);
  Next(wizard, 1);
  EXPECT_TRUE(wizard.Choices().ReplaceDestination);
  wizard.btnBack->click();
  Next(wizard, 1);
  // Going back and forward with the same name does not ask a second time.
  EXPECT_EQ(AnsweredTexts().size(), asked + 2) << "asked once for the same database";
  wizard.btnBack->click();

  // On the source's own server the copy needs a name of its own.
  wizard.ComboBoxDestinationServer->setCurrentIndex(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard.DatabasesLoading(); }, 60000));
  // On the source's own server a name equal to the source database in any case keeps Next off,
  // while a different name turns it on.
  wizard.ComboBoxDestinationDatabase->setEditText(QStringLiteral("SAMPLE"));
  EXPECT_FALSE(wizard.btnNext->isEnabled());
  wizard.ComboBoxDestinationDatabase->setEditText(QStringLiteral("SampleCopy"));
  EXPECT_TRUE(wizard.btnNext->isEnabled());
}

}  // namespace
}  // namespace console::gui
