// The backup wizard filled and finished against real processes: the stand-in with its
// sample database, the extended procedure and the agent. Widgets are found by their
// object names and driven as a user would; the client the wizard starts runs for real.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <map>
#include <filesystem>
#include <thread>

#include "console/gui/wizards/BackupWizardForm.h"
#include "console/gui/dialogs/OpenFileForm.h"
#include "console/gui/dialogs/ScheduleEditorForm.h"
#include "console/gui/widgets/Seams.h"
#include "console/tests/gui/GuiTestSupport.h"
#include "jobs/model/JobPassword.h"
#include "jobs/tasks/BackupClient.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/e2e/JobDocuments.h"
#include "tests/e2e/TaskHarness.h"

namespace console::gui {
namespace {

using testing::Child;

namespace fs = std::filesystem;

// SetUp registers one server, logs it in with the port and sa password from Server(), and
// refreshes everything so the wizard has databases and templates to show. TearDown clears that
// list before the base fixture tears down.
class BackupWizardFormTest : public e2e::EndToEndFixture {
 protected:
  void SetUp() override {
    EndToEndFixture::SetUp();
    // When the base fixture has skipped the test, SetUp returns before it touches Server().
    if (IsSkipped()) return;
    FServer = FServers.Add("{0B0B0B0B-0000-0000-0000-000000000001}");
    FServer->SetConnectionProperties(e2e::StandinLogin(Server().Port(), Server().SaPassword()));
    ASSERT_TRUE(FServer->Refresh(jobs::rkAll)) << FServer->FErrorText;
    fs::create_directories(Folder("backups"));
  }
  void TearDown() override {
    FServers.Clear();
    EndToEndFixture::TearDown();
  }

  // Checks the database's box in the wizard's tree, as a click does.
  static void CheckDatabase(TBackupWizardForm& Wizard, const std::string& Name) {
    // MatchRecursive is needed because the database items sit under group items. ASSERT only
    // leaves this helper, so a missing name is reported but the caller carries on.
    const QList<QTreeWidgetItem*> found =
        Child<QTreeWidget>(Wizard, "VSTDatabase")->findItems(QString::fromStdString(Name), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1) << Name;
    found.front()->setCheckState(0, Qt::Checked);
  }
  // Presses OK in the modal folder browser once it has listed its start folder.
  static void PressOkInTheFolderBrowser() {
    // Clicking "..." opens the browser modally and blocks, so this must be armed before the click.
    // It polls every 20 ms until a visible TOpenFileForm has finished listing, and it has no retry
    // limit.
    QTimer::singleShot(20, [] {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TOpenFileForm*>(widget); form && form->isVisible() && !form->Busy()) {
          form->btnOK->click();
          return;
        }
      PressOkInTheFolderBrowser();
    });
  }
  static void Next(TBackupWizardForm& Wizard) {
    // Next checks that the button is enabled first, so a failure names the page. It then allows 30
    // s for the wizard to stop being busy, because a page change can wait on the server.
    ASSERT_TRUE(Wizard.btnNext->isEnabled()) << "page " << Wizard.ActivePage();
    QTest::mouseClick(Wizard.btnNext, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Wizard.IsBusy(); }, 30000));
  }
  // The client the wizard's Finish added last, once its worker has ended.
  jobs::TBackupClient& FinishedClient() {
    // Each action the wizard starts is appended to FOperations, so the last item is the newest
    // client. The wait allows up to 120 s for its worker to end.
    auto* client = dynamic_cast<jobs::TBackupClient*>(FServer->FOperations->Items(FServer->FOperations->Count() - 1));
    EXPECT_NE(client, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !client->IsWorkerRunning(); }, 120000));
    return *client;
  }
  std::vector<std::string> Rows(const std::string& Sql) {
    // A failed statement becomes one "error: ..." row, so the EXPECT_EQ that compares rows prints
    // the error. Only the last result set is returned, and no sets gives an empty list.
    if (!Server().Client().Execute(Sql)) return {"error: " + Server().Error()};
    const auto sets = Server().Client().AllResultSets();
    return sets.empty() ? std::vector<std::string>{} : sets.back();
  }
  // Restores File (encrypted with Password and KeyType when given) as Database and compares
  // its rows with the sample's.
  void ExpectRestoresAs(const std::string& File, const std::string& Database, const std::string& Password = "",
                        int KeyType = -1) {
    ASSERT_TRUE(fs::exists(File)) << File;
    // RestoreFileList gives the logical file names in the backup. Each one is moved to its own
    // file named name_Database.db, for example Sample restored as SampleCopy goes to
    // Folder("Sample_SampleCopy.db"), so the files of the copy do not clash with the sample's.
    const e2e::TCallResult files = Call(e2e::VerbCommand("RestoreFileList", {File, Password}));
    const auto logical = files.ColumnValues("LogicalName");
    ASSERT_FALSE(logical.empty()) << files.Joined(1) << files.Error;
    // The password is sealed with the agent's public key, as the client sends it. An empty
    // password gives an empty key, and with the default KeyType of -1 that means no encryption.
    const e2e::TEncryption Key{KeyType, Password.empty() ? "" : jobs::ProtectJobPassword(FServer->FOptions.FAgentPublicKey, Password)};
    std::vector<e2e::TFileMove> moves;
    for (const std::string& name : logical) moves.push_back({name, Folder(name + "_" + Database + ".db")});
    const e2e::TCallResult restored = Call(e2e::JobCommand("restore", e2e::RestorePayload(File, Database, moves, Key)));
    ASSERT_EQ(restored.Code, "0") << restored.Joined(1) << restored.Error;
    // The restored copy must hold the same items as the sample database.
    EXPECT_EQ(Server().Items(Database), Server().Items(e2e::kSampleDatabase));
  }

  jobs::TServerList FServers;
  jobs::TServerInfo* FServer = nullptr;
};

TEST_F(BackupWizardFormTest, ABackupNowWithAPasswordRestoresAndItsTemplateFillsTheNextWizard) {
  {
    // The wizard lives in its own block, so it is closed and destroyed before the client it
    // started is inspected; the client stays in FServer->FOperations.
    TBackupWizardForm wizard;
    wizard.OpenForBackup(FServers, nullptr, FServer->FID);
    wizard.show();
    EXPECT_EQ(wizard.windowTitle(), "Back Up");
    // Backing up now has five steps, with the template page first.
    EXPECT_EQ(wizard.LabelStep->text(), "Step 1 of 5");
    EXPECT_EQ(Child<QComboBox>(wizard, "ComboBoxServer")->currentText().toStdString(), FServer->GetDisplayName());
    Next(wizard);
    EXPECT_FALSE(wizard.btnNext->isEnabled());  // no database yet
    CheckDatabase(wizard, e2e::kSampleDatabase);
    Next(wizard);
    EXPECT_EQ(wizard.LabelStep->text(), "Step 3 of 5");
    // The file name "wizard_full" is checked again in the summary and in the written
    // wizard_full.akb.
    Child<QLineEdit>(wizard, "EditBackupFolder")->setText(QString::fromStdString(Folder("backups")));
    Child<QLineEdit>(wizard, "EditBackupFile")->setText(QStringLiteral("wizard_full"));
    Child<QCheckBox>(wizard, "CheckBoxVerify")->setChecked(true);
    // The "..." beside the copy folder fills the copy folder (and never the backup folder).
    fs::create_directories(Folder("copies"));
    Child<QCheckBox>(wizard, "CheckBoxCopyTo")->setChecked(true);
    Child<QLineEdit>(wizard, "EditCopyTo")->setText(QString::fromStdString(Folder("copies")));
    // The browser starts in the copy folder, so pressing OK writes that folder back into
    // EditCopyTo and leaves EditBackupFolder as it was.
    PressOkInTheFolderBrowser();
    QTest::mouseClick(Child<QPushButton>(wizard, "btnCopyToFolder"), Qt::LeftButton);
    EXPECT_EQ(Child<QLineEdit>(wizard, "EditCopyTo")->text().toStdString(), Folder("copies"));
    EXPECT_EQ(Child<QLineEdit>(wizard, "EditBackupFolder")->text().toStdString(), Folder("backups"));
    Child<QCheckBox>(wizard, "CheckBoxDeleteOld")->setChecked(true);
    Child<QSpinBox>(wizard, "EditDeleteTime")->findChild<QLineEdit*>()->clear();  // a cleared count is no count
    EXPECT_FALSE(wizard.btnNext->isEnabled());
    // The digits are typed into the spin box's editor rather than set with setValue, so they take
    // the same route as user input.
    QTest::keyClicks(Child<QSpinBox>(wizard, "EditDeleteTime")->findChild<QLineEdit*>(), QStringLiteral("12"));
    EXPECT_TRUE(wizard.btnNext->isEnabled());
    Next(wizard);
    Child<QCheckBox>(wizard, "CheckBoxUseEncryption")->setChecked(true);
    QTest::keyClicks(Child<QLineEdit>(wizard, "EditPassword"), QStringLiteral("Wizard#1"));
    // The confirmation is compared with case taken into account, so "wizard#1" does not match
    // "Wizard#1".
    QTest::keyClicks(Child<QLineEdit>(wizard, "EditConfirm"), QStringLiteral("wizard#1"));
    EXPECT_FALSE(wizard.btnNext->isEnabled());  // differs in case
    Child<QLineEdit>(wizard, "EditConfirm")->clear();
    QTest::keyClicks(Child<QLineEdit>(wizard, "EditConfirm"), QStringLiteral("Wizard#1"));
    Next(wizard);
    EXPECT_EQ(wizard.ActivePage(), wpConfirmation);
    const QString summary = wizard.EditConfirmation->toPlainText();
    // The summary must never show the plain password, only the encryption type.
    EXPECT_FALSE(summary.contains(QStringLiteral("Wizard#1")));
    EXPECT_TRUE(summary.contains(QStringLiteral("AES 256 bit"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("wizard_full")));
    Child<QCheckBox>(wizard, "CheckBoxSaveToTemplate")->setChecked(true);
    // While "save to template" is checked, Finish stays disabled until the template has a name.
    EXPECT_FALSE(wizard.btnFinish->isEnabled());
    // The name contains a single quote; the next wizard's list must show it unchanged.
    QTest::keyClicks(Child<QLineEdit>(wizard, "EditTemplateName"), QStringLiteral("Nightly 'Sample'"));
    ASSERT_TRUE(wizard.btnFinish->isEnabled());
    QTest::mouseClick(wizard.btnFinish, Qt::LeftButton);
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
  }
  jobs::TBackupClient& client = FinishedClient();
  EXPECT_EQ(client.FAction, jobs::baBackup);
  // The typed 12 arrives as 12 hours because the unit combo was left at its default.
  EXPECT_EQ(client.BackupDeleteHours, 12);
  EXPECT_EQ(client.Password.find("Wizard#1"), std::string::npos);  // only ever the sealed form
  // The backup file gets the .akb extension. Restoring it needs the same password with key type 1.
  ExpectRestoresAs(Folder("backups") + "/wizard_full.akb", "SampleCopy", "Wizard#1", 1);
  // A second copy of the backup must also appear in the copy folder.
  EXPECT_TRUE(fs::exists(Folder("copies") + "/wizard_full.akb"));

  // The template came back with the closing refresh; a new wizard loads it through GetTemplate.
  ASSERT_TRUE(QTest::qWaitFor([&] { return FServer->FTemplates->Count() == 1; }, 10000));
  TBackupWizardForm next;
  next.OpenForBackup(FServers, nullptr, FServer->FID);
  next.show();
  ASSERT_TRUE(Child<QCheckBox>(next, "CheckBoxTemplate")->isEnabled());
  Child<QCheckBox>(next, "CheckBoxTemplate")->setChecked(true);
  ASSERT_EQ(Child<QTreeWidget>(next, "GridViewTemplate")->topLevelItemCount(), 1);
  EXPECT_EQ(Child<QTreeWidget>(next, "GridViewTemplate")->topLevelItem(0)->text(0), QStringLiteral("Nightly 'Sample'"));
  Next(next);
  EXPECT_EQ(next.ActivePage(), wpBackupType);
  // Every field below comes from the template loaded when the wizard left the template page, and
  // none of it was set by hand.
  EXPECT_EQ(Child<QLineEdit>(next, "EditBackupFile")->text(), QStringLiteral("wizard_full"));
  EXPECT_TRUE(Child<QCheckBox>(next, "CheckBoxVerify")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>(next, "CheckBoxUseEncryption")->isChecked());
  EXPECT_EQ(Child<QSpinBox>(next, "EditDeleteTime")->value(), 12);
  const int sample = FServer->IndexOfDatabase(e2e::kSampleDatabase);
  EXPECT_TRUE(next.Job().FDatabases.Items(sample)->Selected);
  // The loaded (sealed) password is kept without being shown.
  EXPECT_FALSE(Child<QLineEdit>(next, "EditPassword")->text().isEmpty());
  // FillJobFromPages returns the kept sealed password untouched, so it equals what the first
  // client sent and is not sealed a second time.
  next.FillJobFromPages();
  EXPECT_EQ(next.Job().Password, client.Password);

  // Delete on the template page, confirmed, removes it on the agent and from the list.
  next.Back();
  ASSERT_EQ(next.ActivePage(), wpTemplate);
  Child<QTreeWidget>(next, "GridViewTemplate")->setCurrentItem(Child<QTreeWidget>(next, "GridViewTemplate")->topLevelItem(0));
  // SetNextAnswer answers the delete confirmation box in advance, so the modal prompt returns Ok
  // without showing.
  SetNextAnswer(QMessageBox::Ok);
  QTest::mouseClick(Child<QPushButton>(next, "btnDeleteTemplate"), Qt::LeftButton);
  // The deletion runs as its own client, appended after the backup client.
  jobs::TBackupClient& deletion = FinishedClient();
  EXPECT_EQ(deletion.FAction, jobs::baDeleteTemplate);
  EXPECT_EQ(FServer->FTemplates->Count(), 0);
  // The list may be rebuilt after the client ends, so the test waits for the empty tree rather
  // than reading it at once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Child<QTreeWidget>(next, "GridViewTemplate")->topLevelItemCount() == 0; }, 5000));
  EXPECT_FALSE(Child<QCheckBox>(next, "CheckBoxTemplate")->isEnabled());
}

// Two templates on the agent. The loaded one stays selected, passing the template page
// again keeps the user's changes, and a template gone from the agent leaves the tree
// showing what the job then holds (the server defaults).
TEST_F(BackupWizardFormTest, ALoadedTemplateStaysSelectedAndPassingThePageAgainKeepsTheChanges) {
  std::map<std::string, std::string> ids;
  // The templates are added directly on the agent. Only B selects the sample database, so the
  // database selection shows which template was loaded.
  for (const std::string name : {"A", "B"}) {
    jobs::TBackupInfo stored;
    stored.SetDefaults();
    stored.Name = name;
    stored.BackupFilename = name + "_file";
    jobs::TDBOptionInfo* database = stored.FDatabases.Add();
    database->DatabaseName = e2e::kSampleDatabase;
    database->Selected = name == "B";
    const e2e::TCallResult added = Call(e2e::VerbCommand("AddTemplate", {stored.ID(), name, stored.SaveToPayload()}));
    ASSERT_EQ(added.Code, "0") << added.Joined(1) << added.Error;
    ids[name] = stored.ID();
  }
  // Only the templates are refreshed; the wizard reads the list from FServer->FTemplates.
  ASSERT_TRUE(FServer->Refresh(jobs::rkTemplates)) << FServer->FErrorText;
  const auto rowOf = [](TBackupWizardForm& Wizard, const std::string& Name) -> QTreeWidgetItem* {
    const auto found = Child<QTreeWidget>(Wizard, "GridViewTemplate")->findItems(QString::fromStdString(Name), Qt::MatchExactly);
    return found.size() == 1 ? found.front() : nullptr;
  };
  const auto sampleItem = [](TBackupWizardForm& Wizard) {
    const auto found = Child<QTreeWidget>(Wizard, "VSTDatabase")->findItems(QString::fromLatin1(e2e::kSampleDatabase),
                                                     Qt::MatchExactly | Qt::MatchRecursive);
    return found.size() == 1 ? found.front() : nullptr;
  };
  const int sample = FServer->IndexOfDatabase(e2e::kSampleDatabase);

  TBackupWizardForm wizard;
  wizard.OpenForBackup(FServers, nullptr, FServer->FID);
  wizard.show();
  Child<QCheckBox>(wizard, "CheckBoxTemplate")->setChecked(true);
  ASSERT_NE(rowOf(wizard, "B"), nullptr);
  Child<QTreeWidget>(wizard, "GridViewTemplate")->setCurrentItem(rowOf(wizard, "B"));
  // Leaving the template page with B current loads B into the job.
  Next(wizard);
  EXPECT_EQ(Child<QLineEdit>(wizard, "EditBackupFile")->text(), QStringLiteral("B_file"));
  EXPECT_TRUE(wizard.Job().FDatabases.Items(sample)->Selected);
  ASSERT_NE(sampleItem(wizard), nullptr);
  EXPECT_EQ(sampleItem(wizard)->checkState(0), Qt::Checked);
  Child<QLineEdit>(wizard, "EditBackupFile")->setText(QStringLiteral("edited"));

  // Going back and forward again with the same template still current must not reload it, so the
  // edited file name survives.
  wizard.Back();
  ASSERT_EQ(wizard.ActivePage(), wpTemplate);
  ASSERT_NE(Child<QTreeWidget>(wizard, "GridViewTemplate")->currentItem(), nullptr);
  EXPECT_EQ(Child<QTreeWidget>(wizard, "GridViewTemplate")->currentItem()->text(0), QStringLiteral("B"));
  Next(wizard);
  EXPECT_EQ(Child<QLineEdit>(wizard, "EditBackupFile")->text(), QStringLiteral("edited"));
  EXPECT_TRUE(wizard.Job().FDatabases.Items(sample)->Selected);

  // A is deleted on the agent behind the wizard's back: its load finds nothing.
  const e2e::TCallResult deleted = Call(e2e::VerbCommand("DeleteTemplate", {ids["A"]}));
  ASSERT_EQ(deleted.Code, "0") << deleted.Joined(1) << deleted.Error;
  wizard.Back();
  Child<QTreeWidget>(wizard, "GridViewTemplate")->setCurrentItem(rowOf(wizard, "A"));
  Next(wizard);
  EXPECT_FALSE(wizard.Job().FDatabases.Items(sample)->Selected);
  ASSERT_NE(sampleItem(wizard), nullptr);
  EXPECT_EQ(sampleItem(wizard)->checkState(0), Qt::Unchecked);
  EXPECT_FALSE(wizard.btnNext->isEnabled());  // no database chosen
}

TEST_F(BackupWizardFormTest, NewFullAndLogJobsAppearInMsdbAndTheStartedFullJobWritesAFileThatRestores) {
  // A log backup needs the full recovery model and an earlier full backup.
  ASSERT_TRUE(Server().Sql("ALTER DATABASE Sample SET RECOVERY FULL")) << Server().Error();
  ASSERT_EQ(Call(e2e::JobCommand("backup", e2e::FullBackupPayload(e2e::kSampleDatabase, Folder("backups"), "base"))).Code,
            "0");
  ASSERT_TRUE(FServer->Refresh(jobs::rkAll)) << FServer->FErrorText;
  {
    // The Filegroup page reads the database's groups and files from the server.
    TBackupWizardForm wizard;
    wizard.OpenForBackup(FServers, nullptr, FServer->FID);
    wizard.show();
    Next(wizard);
    // Filegroup is chosen before the database is checked, so the continued page is added to the
    // path.
    Child<QRadioButton>(wizard, "RadioButtonFileGroup")->setChecked(true);
    CheckDatabase(wizard, e2e::kSampleDatabase);
    Next(wizard);
    ASSERT_EQ(wizard.ActivePage(), wpFileGroup);
    EXPECT_EQ(wizard.LabelStep->text(), "Step 2 (continued) of 5");
    ASSERT_EQ(Child<QTreeWidget>(wizard, "VSTFileGroup")->topLevelItemCount(), 1);
    QTreeWidgetItem* database = Child<QTreeWidget>(wizard, "VSTFileGroup")->topLevelItem(0);
    EXPECT_EQ(database->text(0).toStdString(), e2e::kSampleDatabase);
    ASSERT_GE(database->childCount(), 1);
    QTreeWidgetItem* group = database->child(0);
    ASSERT_GE(group->childCount(), 1);
    EXPECT_FALSE(group->child(0)->text(1).isEmpty());  // the file's physical name
    EXPECT_TRUE(wizard.btnNext->isEnabled());
    database->setCheckState(0, Qt::Unchecked);
    // Unchecking the database unchecks all of its groups, and Next is disabled because nothing is
    // left chosen.
    EXPECT_EQ(Child<QTreeWidget>(wizard, "VSTFileGroup")->topLevelItem(0)->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(wizard.btnNext->isEnabled());
    Child<QTreeWidget>(wizard, "VSTFileGroup")->topLevelItem(0)->child(0)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(wizard.btnNext->isEnabled());
    const int sample = FServer->IndexOfDatabase(e2e::kSampleDatabase);
    // rfind with position 0 tests for a prefix: the selection must begin with "FILEGROUP=".
    EXPECT_EQ(wizard.Job().FDatabases.Items(sample)->FileSelection.rfind("FILEGROUP=", 0), 0u)
        << wizard.Job().FDatabases.Items(sample)->FileSelection;
  }
  {
    TBackupWizardForm wizard;
    // Schedule mode adds a schedule page, so there are six steps and no job is passed in.
    wizard.OpenForSchedule(FServers, nullptr, FServer->FID, nullptr);
    wizard.show();
    EXPECT_EQ(wizard.windowTitle(), "Schedule Backup Jobs");
    EXPECT_EQ(wizard.LabelStep->text(), "Step 1 of 6");
    Next(wizard);
    // In this mode each type has a check box instead of a radio button, so full and log can both
    // be chosen.
    EXPECT_TRUE(Child<QCheckBox>(wizard, "CheckBoxFullBackup")->isVisible());
    EXPECT_FALSE(Child<QRadioButton>(wizard, "RadioButtonFullBackup")->isVisible());
    Child<QCheckBox>(wizard, "CheckBoxFullBackup")->setChecked(true);
    Child<QCheckBox>(wizard, "CheckBoxTransactionLog")->setChecked(true);
    CheckDatabase(wizard, e2e::kSampleDatabase);
    Next(wizard);
    Child<QLineEdit>(wizard, "EditBackupFolder")->setText(QString::fromStdString(Folder("backups")));
    // The <type> placeholder is filled in when the job runs, so the written file is later found by
    // its "_by_job" part alone.
    Child<QLineEdit>(wizard, "EditBackupFile")->setText(QStringLiteral("<type>_by_job"));
    // These two clicks pass the settings page and the encryption page and reach the schedule page.
    Next(wizard);
    Next(wizard);
    ASSERT_EQ(wizard.ActivePage(), wpSchedule);
    // The schedule tabs are indexed by the backup-type constants; only the checked types have a
    // visible tab.
    EXPECT_TRUE(Child<QTabWidget>(wizard, "PageControlSchedule")->isTabVisible(jobs::btFull));
    EXPECT_FALSE(Child<QTabWidget>(wizard, "PageControlSchedule")->isTabVisible(jobs::btDifferential));
    EXPECT_TRUE(Child<QTabWidget>(wizard, "PageControlSchedule")->isTabVisible(jobs::btLog));
    EXPECT_FALSE(wizard.btnNext->isEnabled());  // each checked type needs a schedule
    auto* editor = wizard.findChild<TScheduleEditorForm*>();
    for (int type : {jobs::btFull, jobs::btLog}) {
      Child<QTabWidget>(wizard, "PageControlSchedule")->setCurrentIndex(type);
      // The editor is a child of the wizard and opens modally on btnCreateSchedule. The queued
      // click accepts its default schedule from inside that modal loop.
      QTimer::singleShot(0, editor, [editor] {
        QTest::mouseClick(editor->ButtonOK, Qt::LeftButton);  // the default weekly schedule
      });
      QTest::mouseClick(Child<QPushButton>(wizard, "btnCreateSchedule"), Qt::LeftButton);
      // kBackupScheduleLists maps a backup type to the object name of that tab's schedule list.
      EXPECT_EQ(Child<QTreeWidget>(wizard, testing::kBackupScheduleLists[type])->topLevelItemCount(), 1);
    }
    Next(wizard);
    ASSERT_EQ(wizard.ActivePage(), wpConfirmation);
    QTreeWidgetItem* names = Child<QTreeWidget>(wizard, "PropertiesViewJobNames")->topLevelItem(0);
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->childCount(), 2);
    EXPECT_TRUE(names->child(0)->text(1).startsWith(QStringLiteral("Backup full job created ")));
    EXPECT_TRUE(names->child(1)->text(1).startsWith(QStringLiteral("Backup transaction log job created ")));
    // An empty job name disables Finish.
    names->child(0)->setText(1, QString());
    EXPECT_FALSE(wizard.btnFinish->isEnabled());
    names->child(0)->setText(1, QStringLiteral("Wizard full"));
    names->child(1)->setText(1, QStringLiteral("Wizard log"));
    ASSERT_TRUE(wizard.btnFinish->isEnabled());
    QTest::mouseClick(wizard.btnFinish, Qt::LeftButton);
  }
  jobs::TBackupClient& client = FinishedClient();
  EXPECT_EQ(client.FAction, jobs::baCreateJobs);
  // A backup type of -1 marks the differential slot as unused.
  EXPECT_EQ(client.FJobSlots[jobs::btDifferential].FBackupType, -1);
  const std::string fullID = client.FJobSlots[jobs::btFull].FJobID;
  ASSERT_EQ(fullID.size(), 36u) << fullID;
  // Both named jobs now exist in msdb.
  EXPECT_EQ(Rows("SELECT name FROM msdb..sysjobs ORDER BY name"), (std::vector<std::string>{"Wizard full", "Wizard log"}));
  EXPECT_EQ(Rows("exec msdb..sp_help_jobschedule @job_id = '" + fullID + "'").size(), 1u);
  // There is one schedule per job, so two in all.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM msdb..sysjobschedules").front(), "2");

  ASSERT_TRUE(Server().Sql("exec msdb..sp_start_job @job_id = '" + fullID + "'")) << Server().Error();
  std::string outcome;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  // The job runs asynchronously. The loop polls every 200 ms for up to 90 s for the step_id 0
  // history row, which records the job's overall outcome.
  while (outcome.empty() && std::chrono::steady_clock::now() < deadline) {
    const auto rows = Rows("SELECT CAST(run_status AS varchar(10)) + '|' + message FROM msdb..sysjobhistory WHERE "
                           "step_id = 0 AND job_id = '" + fullID + "'");
    if (!rows.empty()) outcome = rows.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // run_status 1 is msdb's value for a successful run.
  ASSERT_EQ(outcome.substr(0, 2), "1|") << outcome;
  std::string written;
  // The loop keeps the last file whose name contains "_by_job"; one such file is expected.
  for (const auto& file : fs::directory_iterator(Folder("backups")))
    if (file.path().filename().string().find("_by_job") != std::string::npos) written = file.path().string();
  ExpectRestoresAs(written, "SampleByJob");

  // The restore wizard's tail-log backup: the log of Sample, which is left restoring, and
  // the notify window handed to the task.
  struct TRecorder : jobs::TNotifyWindow {
    void PostMessage(unsigned, std::intptr_t, std::intptr_t) override {}
  } notify;
  {
    TBackupWizardForm wizard;
    wizard.OpenForTailLog(*FServer, e2e::kSampleDatabase, &notify);
    wizard.show();
    Child<QLineEdit>(wizard, "EditBackupFolder")->setText(QString::fromStdString(Folder("backups")));
    // <database> becomes the database's name, which gives tail_Sample.akb.
    Child<QLineEdit>(wizard, "EditBackupFile")->setText(QStringLiteral("tail_<database>"));
    Next(wizard);
    Next(wizard);
    ASSERT_TRUE(wizard.btnFinish->isEnabled());
    QTest::mouseClick(wizard.btnFinish, Qt::LeftButton);
  }
  jobs::TBackupClient& tail = FinishedClient();
  EXPECT_EQ(tail.NotifyWindow(), &notify);
  // With truncate-log option 2 the database is left restoring, which the last check confirms.
  EXPECT_EQ(tail.TruncateLogOption, 2);
  EXPECT_TRUE(fs::exists(Folder("backups") + "/tail_Sample.akb"));
  const int sample = FServer->IndexOfDatabase(e2e::kSampleDatabase);
  ASSERT_GE(sample, 0);
  // The cast to size_t is only reached after the index has been asserted to be non-negative.
  EXPECT_TRUE(FServer->FDatabases[static_cast<size_t>(sample)].IsRestoring);
}

}  // namespace
}  // namespace console::gui
