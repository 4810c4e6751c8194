// The restore wizard against a real server: the stand-in with its sample database, the
// extended procedure and the agent. Backups are made through the agent, the wizard is
// driven by its widgets (found by their names) and its restore runs as the console runs
// it; the rows of the restored database are compared with the original's.
// ARKWELL_SCREENSHOT_DIR, when set, receives a picture of every page shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "console/gui/wizards/BackupWizardForm.h"
#include "console/gui/frame/InProgressForm.h"
#include "console/gui/dialogs/InputForms.h"
#include "console/gui/wizards/RestoreWizardForm.h"
#include "console/core/RestoreFileChecks.h"
#include "console/tests/gui/GuiTestSupport.h"
#include "jobs/model/BackupInfo.h"
#include "jobs/model/JobPassword.h"
#include "jobs/server/ServerList.h"
#include "jobs/tasks/BackupClient.h"
#include "jobs/tasks/TaskSteps.h"
#include "standin/testing/OdbcSession.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/e2e/JobDocuments.h"
#include "tests/e2e/TaskHarness.h"

namespace console::gui {
namespace {

using e2e::kSampleDatabase;
using testing::Child;

// Types the password into the next password dialog once it is shown.
void AnswerPassword(const QString& Password) {
  // Runs from the event loop after the caller has gone on, typically into the code that opens the
  // password dialog. If no visible password form exists yet, it schedules itself again and keeps
  // polling on every pass until one appears.
  QTimer::singleShot(0, [Password] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* form = qobject_cast<TInputPasswordForm*>(widget); form != nullptr && form->isVisible()) {
        form->PasswordEdit->setText(Password);
        form->OKButton->click();
        return;
      }
    AnswerPassword(Password);
  });
}

// Goes through the backup wizard of the tail-log backup once it is shown, and finishes it.
void FinishTailLogWizard() {
  // Searches the visible top-level windows for the tail-log backup wizard. If it is not there yet,
  // the search is tried again every 50 ms. Once found, the wizard is stepped with Next to its last
  // page and finished.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* form = qobject_cast<TBackupWizardForm*>(widget); form != nullptr && form->isVisible()) {
      while (form->ActivePage() != form->LastPage()) form->Next();
      form->btnFinish->click();
      return;
    }
  QTimer::singleShot(50, [] { FinishTailLogWizard(); });
}

class RestoreWizardTest : public e2e::EndToEndFixture {
 protected:
  void SetUp() override {
    EndToEndFixture::SetUp();
    // Stops early when the base fixture skips the test, so no server is added.
    if (IsSkipped()) return;
    ASSERT_TRUE(Server().Sql("ALTER DATABASE Sample SET RECOVERY FULL")) << Server().Error();
    FServer = FServers.Add("{restore-test}");
    FServer->SetConnectionProperties(e2e::StandinLogin(Server().Port(), Server().SaPassword()));
    ASSERT_TRUE(FServer->Refresh(jobs::rkAll)) << FServer->FErrorText;
  }
  // The point-in-time case steps the server's clock.
  e2e::TInstanceSetup Instance() const override {
    // A settable clock lets AdvanceSqlServerClock step the server's time.
    e2e::TInstanceSetup setup;
    setup.SettableClock = true;
    return setup;
  }
  void TearDown() override {
    // Waits for the server's running work before the list is cleared, so that no worker is still
    // using the entry when it goes.
    if (FServer) FServer->WaitUntilIdle();
    FServers.Clear();
    EndToEndFixture::TearDown();
  }

  // A backup of Sample through the agent into backups/Name.akb.
  std::string Backup(int Type, const std::string& Name, const std::string& Password = "") {
    jobs::TBackupInfo job;
    job.FAction = jobs::baBackup;
    job.BackupType = Type;
    job.BackupFolder = Folder("backups");
    job.BackupFilename = Name;
    if (!Password.empty()) {
      // With a password, the job is encrypted and the password is protected with the agent's
      // public key before it is sent.
      job.UseEncryption = true;
      job.EncryptionType = 1;
      job.Password = jobs::ProtectJobPassword(FServer->FOptions.FAgentPublicKey, Password);
    }
    jobs::TDBOptionInfo& entry = *job.FDatabases.Add();
    entry.DatabaseName = kSampleDatabase;
    entry.Selected = true;
    const e2e::TCallResult result = Call(e2e::JobCommand("backup", job.SaveToPayload()));
    EXPECT_EQ(result.Code, "0") << result.Text << result.Joined(1);
    return Folder("backups") + "/" + Name + ".akb";
  }
  // Inserts the row (Id, 'item Id'). Items later lists it as, for example, "301|item 301".
  void Insert(int Id) {
    ASSERT_TRUE(Server().Sql("INSERT INTO Sample..items VALUES (" + std::to_string(Id) + ", 'item " + std::to_string(Id) +
                             "')"))
        << Server().Error();
  }

  // A wizard started on the server, as the main window starts it.
  std::unique_ptr<TRestoreWizardForm> NewWizard() {
    auto wizard = std::make_unique<TRestoreWizardForm>();
    wizard->Start(FServers, nullptr, FServer->FID, nullptr);
    wizard->show();
    return wizard;
  }
  void WaitForChecks(TRestoreWizardForm& Wizard) {
    // The short wait lets the checks that the previous click started get going. Without it,
    // IsChecking could still be false before they begin, and the wait would pass at once. The
    // checks may then take up to 60 s.
    QTest::qWait(50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Wizard.IsChecking(); }, 60000));
  }
  // Saves a picture of the wizard as it is now.
  void Grab(TRestoreWizardForm& Wizard, const std::string& Name) {
    testing::SaveScreenshot(Wizard, QString::fromStdString("restore-" + Name));
  }
  // Chooses the restore point of history row Row (newest first).
  void ChooseRestorePoint(TRestoreWizardForm& Wizard, int Row) {
    // Sample is chosen first, because the history grid lists that database's restore points.
    // Choosing row Row must enable Next.
    Child<QComboBox>(Wizard, "ComboBoxDatabase")->setCurrentIndex(Child<QComboBox>(Wizard, "ComboBoxDatabase")->findText(kSampleDatabase));
    ASSERT_GT(Child<QTableWidget>(Wizard, "GridViewHistory")->rowCount(), Row);
    Child<QTableWidget>(Wizard, "GridViewHistory")->setCurrentCell(Row, 1);
    ASSERT_TRUE(Wizard.btnNext->isEnabled());
  }
  // Presses Finish and waits for the restore's worker and its closing refresh.
  void FinishAndWait(TRestoreWizardForm& Wizard) {
    // Finish must add exactly one operation, at index before. The helper then waits up to 120 s
    // for that restore's Finished flag.
    const int before = FServer->FOperations->Count();
    ASSERT_TRUE(Wizard.btnFinish->isEnabled());
    Wizard.btnFinish->click();
    ASSERT_EQ(FServer->FOperations->Count(), before + 1);
    const jobs::TBaseInfo& restore = *FServer->FOperations->Items(before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return restore.RunProperties().Finished.load(); }, 120000));
  }
  // Presses Back Up Now on the tail-log page, finishes the backup wizard it opens and
  // closes the backup's progress window, which hands the result to the restore wizard.
  void BackUpTheTail(TRestoreWizardForm& Wizard) {
    ASSERT_EQ(Wizard.ActivePage(), TRestoreWizardForm::kPageBackupLog);
    const int before = FServer->FOperations->Count();
    // Scheduled before the click, so the backup wizard that the click opens is found and finished
    // from the event loop.
    QTimer::singleShot(0, [] { FinishTailLogWizard(); });
    Child<QPushButton>(Wizard, "btnBackupNow")->click();
    ASSERT_EQ(FServer->FOperations->Count(), before + 1);
    // The restore wizard stays disabled while the tail-log backup runs.
    EXPECT_FALSE(Wizard.isEnabled());
    const jobs::TBaseInfo& tail = *FServer->FOperations->Items(before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tail.IsWorkerRunning(); }, 120000));
    // A progress window exists only when a progress-form factory is set. Every test that calls
    // this helper sets the factory first.
    auto* window = dynamic_cast<TInProgressForm*>(tail.ProgressForm());
    ASSERT_NE(window, nullptr);
    window->close();  // its closing tells the wizard
    ASSERT_TRUE(QTest::qWaitFor([&] { return Wizard.isEnabled(); }, 5000));
  }
  std::vector<std::string> Items(const std::string& Database) { return Server().Items(Database); }
  std::string State(const std::string& Database) {
    // Reads the database's status as text, for example "ONLINE".
    return ScalarText("SELECT CAST(DATABASEPROPERTYEX('" + Database + "', 'Status') AS varchar(20))");
  }
  // Runs Sql and returns the first value of the last result set. Returns an empty string when
  // there is no set or the set is empty, and "error: " followed by the server's error when the
  // query fails.
  std::string ScalarText(const std::string& Sql) {
    if (!Server().Client().Execute(Sql)) return "error: " + Server().Error();
    const auto sets = Server().Client().AllResultSets();
    return sets.empty() || sets.back().empty() ? "" : sets.back().front();
  }

  // Owns the server entry that FServer points to. FServer stays valid until TearDown clears the
  // list.
  jobs::TServerList FServers;
  jobs::TServerInfo* FServer = nullptr;
};

// Finds the column by the key stored in its header item's UserRole data, not by its caption. If no
// header matches, column stays -1, item() then yields null for every row, and every value comes
// back empty.
std::vector<std::string> Column(QTableWidget* Grid, const QString& Name) {
  int column = -1;
  for (int i = 0; i < Grid->columnCount(); ++i)
    if (Grid->horizontalHeaderItem(i)->data(Qt::UserRole).toString() == Name) column = i;
  std::vector<std::string> values;
  for (int row = 0; row < Grid->rowCount(); ++row)
    values.push_back(Grid->item(row, column) ? Grid->item(row, column)->text().toStdString() : std::string());
  return values;
}

// Reads column 1 of every grandchild under the first top-level item, one value per file in each
// group. The tree must have at least one top-level item.
std::vector<std::string> TreeValues(QTreeWidget* Tree) {
  std::vector<std::string> values;
  const QTreeWidgetItem* root = Tree->topLevelItem(0);
  for (int g = 0; g < root->childCount(); ++g)
    for (int f = 0; f < root->child(g)->childCount(); ++f) values.push_back(root->child(g)->child(f)->text(1).toStdString());
  return values;
}

TEST_F(RestoreWizardTest, AFullDiffLogChainRestoresIntoANewDatabaseBesideTheOriginal) {
  const std::string full = Backup(jobs::btFull, "chain_full");
  Insert(101);
  const std::string diff = Backup(jobs::btDifferential, "chain_diff");
  Insert(102);
  const std::string log = Backup(jobs::btLog, "chain_log");
  // The refresh brings all three backups into the server's history, which the wizard lists.
  ASSERT_TRUE(FServer->Refresh(jobs::rkAll)) << FServer->FErrorText;
  const std::vector<std::string> original = Items(kSampleDatabase);

  auto wizard = NewWizard();
  EXPECT_EQ(wizard->LabelStep->text(), "Step 1 of 4");
  EXPECT_FALSE(wizard->btnNext->isEnabled()) << "no restore point chosen";
  ChooseRestorePoint(*wizard, 0);  // the log backup, newest first
  Grab(*wizard, "source");
  wizard->btnNext->click();
  EXPECT_EQ(wizard->LabelStep->text(), "Step 1 (continued) of 4");
  WaitForChecks(*wizard);
  // The required files are listed oldest first, ending with the chosen log: full, differential,
  // log.
  EXPECT_EQ(Column(Child<QTableWidget>(*wizard, "GridViewRequiredFiles"), "FileName"), (std::vector{full, diff, log}));
  EXPECT_EQ(Column(Child<QTableWidget>(*wizard, "GridViewRequiredFiles"), "Type"),
            (std::vector<std::string>{"Full", "Differential", "Transaction Log"}));
  ASSERT_TRUE(wizard->btnNext->isEnabled()) << Child<QLabel>(*wizard, "LabelRequiredFilesInfo")->text().toStdString();
  Grab(*wizard, "required-files");

  wizard->btnNext->click();
  EXPECT_EQ(Child<QComboBox>(*wizard, "ComboBoxExistDatabase")->currentText().toStdString(), kSampleDatabase);
  Child<QRadioButton>(*wizard, "RadioButtonNewBackup")->setChecked(true);
  // The existing database's name is refused. The warning shows, and Next stays off until another
  // name is typed.
  Child<QLineEdit>(*wizard, "EditNewBackup")->setText(QString::fromLatin1(kSampleDatabase));
  EXPECT_FALSE(Child<QLabel>(*wizard, "LabelCheckName")->isHidden()) << "Sample exists";
  EXPECT_FALSE(wizard->btnNext->isEnabled());
  Child<QLineEdit>(*wizard, "EditNewBackup")->setText(QStringLiteral("SampleCopy"));
  EXPECT_TRUE(Child<QLabel>(*wizard, "LabelCheckName")->isHidden());
  // The data and log file names follow the new database name.
  EXPECT_EQ(TreeValues(Child<QTreeWidget>(*wizard, "PropertiesFileGroup")), (std::vector<std::string>{"SampleCopy.mdf", "SampleCopy.ldf"}));
  Grab(*wizard, "destination");
  ASSERT_TRUE(wizard->btnNext->isEnabled());
  wizard->btnNext->click();
  EXPECT_EQ(wizard->ActivePage(), TRestoreWizardForm::kPageOption) << "a new database has no tail to back up";
  EXPECT_TRUE(Child<QCheckBox>(*wizard, "CheckBoxToPoint")->isEnabled());
  Grab(*wizard, "options");
  wizard->btnNext->click();
  ASSERT_EQ(wizard->ActivePage(), TRestoreWizardForm::kPageConfirmation);
  const QString summary = wizard->EditConfirmation->toPlainText();
  EXPECT_TRUE(summary.contains(QStringLiteral("SampleCopy.mdf"))) << summary.toStdString();
  EXPECT_TRUE(summary.contains(QStringLiteral("Full, Differential, Transaction Log"))) << summary.toStdString();
  Grab(*wizard, "summary");
  // Copies the job as a script. It starts with a call of the server's backup command with a
  // restore.
  Child<QAction>(*wizard, "MenuScriptToClipboard")->trigger();
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("master..backupcommand 'restore \"")));

  FinishAndWait(*wizard);
  EXPECT_EQ(Items("SampleCopy"), original);
  EXPECT_EQ(Items(kSampleDatabase), original) << "the original is untouched";
  // The new data file is expected in the server's data directory, under the new name.
  EXPECT_TRUE(std::filesystem::exists(FServer->FServerProperties.DataDirectory + "/SampleCopy.mdf"));
  EXPECT_EQ(State("Sample"), "ONLINE");
}

TEST_F(RestoreWizardTest, APointInTimeBetweenTwoInsertsKeepsOnlyTheFirst) {
  Backup(jobs::btFull, "pit_full");
  Insert(201);
  // The point: a whole second of the server's clock after the first insert and before the
  // second, its clock stepped over both gaps.
  Server().AdvanceSqlServerClock(1);
  // The point is read from the server's own clock in whole seconds, in the yyyy-MM-dd HH:mm:ss
  // form that style 120 gives.
  const QDateTime point =
      QDateTime::fromString(QString::fromStdString(ScalarText("SELECT CONVERT(varchar(19), GETDATE(), 120)")),
                            QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  ASSERT_TRUE(point.isValid());
  Server().AdvanceSqlServerClock(1);
  Insert(202);
  // The agent stamps the backup files in whole seconds of the machine's clock, and the
  // wizard takes only a point between the stamps of the full and the log backup: for the
  // slider to stand short of the log's end, the log backup begins a second past the point.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QDateTime::currentDateTime() >= point.addSecs(1); }, 5000));
  Backup(jobs::btLog, "pit_log1");
  Insert(203);
  // The second log gives the log combo on the options page its second entry.
  Backup(jobs::btLog, "pit_log2");
  ASSERT_TRUE(FServer->Refresh(jobs::rkAll)) << FServer->FErrorText;

  auto wizard = NewWizard();
  ChooseRestorePoint(*wizard, 0);
  wizard->btnNext->click();
  // Until the agent answers, each row says that it is being checked, not that it failed.
  QTableWidget& files = *Child<QTableWidget>(*wizard, "GridViewRequiredFiles");
  ASSERT_EQ(files.rowCount(), 3);
  // Finds a column by its visible caption, unlike Column, which uses the header's UserRole key.
  // Returns -1 when no caption matches.
  const auto column = [&](const QString& Caption) {
    for (int c = 0; c < files.columnCount(); ++c)
      if (files.horizontalHeaderItem(c)->text() == Caption) return c;
    return -1;
  };
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(files.item(row, column("Date"))->text(), "Checking...");
    EXPECT_EQ(files.cellWidget(row, column("Filename")), nullptr) << "no failure mark";
  }
  WaitForChecks(*wizard);
  ASSERT_EQ(Child<QTableWidget>(*wizard, "GridViewRequiredFiles")->rowCount(), 3);
  // Long names give up their middle; the tool tip has them whole.
  EXPECT_EQ(files.textElideMode(), Qt::ElideMiddle);
  const QTableWidgetItem* name = files.item(0, column("Filename"));
  EXPECT_TRUE(name->toolTip().endsWith(".akb")) << name->toolTip().toStdString();
  EXPECT_EQ(name->toolTip(), name->text());
  wizard->btnNext->click();
  Child<QRadioButton>(*wizard, "RadioButtonNewBackup")->setChecked(true);
  Child<QLineEdit>(*wizard, "EditNewBackup")->setText(QStringLiteral("SamplePit"));
  wizard->btnNext->click();
  ASSERT_EQ(wizard->ActivePage(), TRestoreWizardForm::kPageOption);
  ASSERT_EQ(Child<QComboBox>(*wizard, "ComboBoxTransactionLog")->count(), 2);
  Child<QCheckBox>(*wizard, "CheckBoxToPoint")->setChecked(true);
  Child<QComboBox>(*wizard, "ComboBoxTransactionLog")->setCurrentIndex(0);  // the first log holds the point
  // 200 is the slider's value once the first log is chosen and before a time is typed. Typing the
  // point's time must bring it below 200.
  EXPECT_EQ(Child<QSlider>(*wizard, "TrackBarTime")->value(), 200);
  Child<QDateEdit>(*wizard, "DateTimePickerDatePoint")->setDate(point.date());
  // The time typed as a user types it: a click into the field selects the section under
  // it, and digits replace it and go on into the next sections. Keys reach the field only
  // in the active window, as they do on a desktop: the wizard is made active first.
  QTimeEdit& time = *Child<QTimeEdit>(*wizard, "DateTimePickerTimePoint");
  wizard->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(wizard.get()));
  QLineEdit& line = *time.findChild<QLineEdit*>();
  const auto clickOnCharacter = [&](int Index) {
    const QFontMetrics metrics = line.fontMetrics();
    const QString text = line.text();
    // Aims at the middle of the character at Index: the frame width, a 2-pixel margin, the width
    // of the text before Index, and half the character's own width. Index 4 falls in the minutes
    // and index 0 in the hours, as the checks below assert.
    const int x = line.style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 2 + metrics.horizontalAdvance(text.left(Index)) +
                  metrics.horizontalAdvance(text.mid(Index, 1)) / 2;
    QTest::mouseClick(&line, Qt::LeftButton, {}, QPoint(x, line.height() / 2));
    QApplication::processEvents();  // the section is selected once the click has ended
  };
  clickOnCharacter(4);
  EXPECT_EQ(time.currentSection(), QDateTimeEdit::MinuteSection);
  EXPECT_EQ(line.selectedText().size(), 2) << "the minutes, selected";
  clickOnCharacter(0);
  ASSERT_EQ(time.currentSection(), QDateTimeEdit::HourSection);
  // Six digits, two per section. Each completed section moves the input on to the next, so hours,
  // minutes and seconds are typed in one run.
  QTest::keyClicks(&time, point.time().toString("HHmmss"));
  EXPECT_EQ(time.time().toString("HH:mm:ss"), point.time().toString("HH:mm:ss")) << "typed";
  EXPECT_LT(Child<QSlider>(*wizard, "TrackBarTime")->value(), 200) << "the slider follows the typed time";
  wizard->btnNext->click();
  FinishAndWait(*wizard);

  const std::vector<std::string> rows = Items("SamplePit");
  ASSERT_FALSE(rows.empty());
  // The last row is 201, so neither 202, inserted after the point, nor 203 is expected.
  EXPECT_EQ(rows.back(), "201|item 201") << "the inserts after the point are not restored";
  EXPECT_EQ(State("SamplePit"), "ONLINE");
}

TEST_F(RestoreWizardTest, OverwritingAfterATailLogBackupKeepsTheTailsRows) {
  Backup(jobs::btFull, "tail_full");
  Insert(301);
  ASSERT_TRUE(FServer->Refresh(jobs::rkAll)) << FServer->FErrorText;
  // Makes each operation open a TInProgressForm. BackUpTheTail needs that window to hand the
  // tail's result back. The factory is cleared again after the restore.
  jobs::TBaseInfo::SetProgressFormFactory(TInProgressForm::Factory());

  // Restore on the history row of the full backup: its database and row are chosen.
  ASSERT_EQ(FServer->FHistory->Count(), 1);
  auto wizard = std::make_unique<TRestoreWizardForm>();
  // Starting with a history entry chooses its database and checks its row, so Next is enabled at
  // once.
  wizard->Start(FServers, nullptr, FServer->FID, FServer->FHistory->Items(0));
  wizard->show();
  EXPECT_EQ(Child<QComboBox>(*wizard, "ComboBoxDatabase")->currentText().toStdString(), kSampleDatabase);
  ASSERT_EQ(Child<QTableWidget>(*wizard, "GridViewHistory")->rowCount(), 1);
  EXPECT_EQ(Child<QTableWidget>(*wizard, "GridViewHistory")->item(0, 0)->checkState(), Qt::Checked);
  ASSERT_TRUE(wizard->btnNext->isEnabled());
  wizard->btnNext->click();
  WaitForChecks(*wizard);
  wizard->btnNext->click();
  ASSERT_TRUE(Child<QRadioButton>(*wizard, "RadioButtonExistDatabase")->isChecked());
  // Overwriting Sample keeps its own data and log file names.
  EXPECT_EQ(TreeValues(Child<QTreeWidget>(*wizard, "PropertiesFileGroup")), (std::vector<std::string>{"Sample.mdf", "Sample.ldf"}));
  wizard->btnNext->click();
  ASSERT_EQ(wizard->ActivePage(), TRestoreWizardForm::kPageBackupLog);
  EXPECT_FALSE(wizard->btnNext->isEnabled()) << "the tail is neither backed up nor discarded";
  Grab(*wizard, "backup-log");
  BackUpTheTail(*wizard);
  EXPECT_EQ(Child<QLabel>(*wizard, "LabelBackupLogResult")->text(), "The backup of the tail of the transaction log was successful.");
  WaitForChecks(*wizard);
  ASSERT_TRUE(wizard->btnNext->isEnabled());
  Grab(*wizard, "backup-log-done");
  wizard->btnNext->click();
  // The first click reaches the options page and the second the confirmation page.
  wizard->btnNext->click();
  // The full backup is the latest one: the restore reaches the latest point with the tail.
  const QString summary = wizard->EditConfirmation->toPlainText();
  EXPECT_TRUE(summary.contains(QStringLiteral(", restored last: the latest point"))) << summary.toStdString();
  FinishAndWait(*wizard);
  jobs::TBaseInfo::SetProgressFormFactory({});

  const std::vector<std::string> rows = Items(kSampleDatabase);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back(), "301|item 301");
  EXPECT_EQ(State("Sample"), "ONLINE");
}

// Restoring an earlier backup over the database undoes what came after it: the tail is
// backed up and kept, and neither it nor the logs since the point are restored.
TEST_F(RestoreWizardTest, OverwritingWithAnEarlierPointKeepsTheTailButRestoresOnlyTheChosenFiles) {
  const std::string full = Backup(jobs::btFull, "undo_full");
  const std::vector<std::string> atFull = Items(kSampleDatabase);
  Insert(401);
  Backup(jobs::btLog, "undo_log");
  Insert(402);
  ASSERT_TRUE(FServer->Refresh(jobs::rkAll)) << FServer->FErrorText;
  jobs::TBaseInfo::SetProgressFormFactory(TInProgressForm::Factory());

  auto wizard = NewWizard();
  ChooseRestorePoint(*wizard, 1);  // the full backup, older than the log
  wizard->btnNext->click();
  WaitForChecks(*wizard);
  EXPECT_EQ(Column(Child<QTableWidget>(*wizard, "GridViewRequiredFiles"), "FileName"), (std::vector{full}));
  wizard->btnNext->click();
  ASSERT_TRUE(Child<QRadioButton>(*wizard, "RadioButtonExistDatabase")->isChecked());
  wizard->btnNext->click();
  BackUpTheTail(*wizard);
  WaitForChecks(*wizard);
  EXPECT_EQ(Column(Child<QTableWidget>(*wizard, "GridViewRequiredFiles"), "FileName"), (std::vector{full})) << "the tail does not join";
  std::string tailFile;
  {
    // The server's data lock is held while reading the history, which refreshes may change. The
    // newest entry is the tail-log backup just made.
    const std::lock_guard<std::mutex> lock(FServer->DataLock());
    tailFile = FServer->FHistory->Items(FServer->FHistory->Count() - 1)->FBackup.FileName;
  }
  // The tail's file must exist before the restore. The final check shows that it is still there
  // afterwards.
  ASSERT_TRUE(std::filesystem::exists(tailFile)) << tailFile;
  ASSERT_TRUE(wizard->btnNext->isEnabled());
  wizard->btnNext->click();
  EXPECT_EQ(Child<QComboBox>(*wizard, "ComboBoxTransactionLog")->count(), 0) << "no log is restored";
  wizard->btnNext->click();
  const QString summary = wizard->EditConfirmation->toPlainText();
  // The summary names the tail's file as kept and not restored.
  EXPECT_TRUE(summary.contains(QString::fromStdString(tailFile) + QStringLiteral(", kept and not restored")))
      << summary.toStdString();
  Grab(*wizard, "summary-tail-kept");
  FinishAndWait(*wizard);
  jobs::TBaseInfo::SetProgressFormFactory({});

  EXPECT_EQ(Items(kSampleDatabase), atFull) << "the rows after the full backup are undone";
  EXPECT_EQ(State("Sample"), "ONLINE");
  EXPECT_TRUE(std::filesystem::exists(tailFile)) << "the tail stays for a later restore";
}

TEST_F(RestoreWizardTest, AFailedTailLogBackupKeepsNextOffUntilTheTailIsDiscarded) {
  Backup(jobs::btFull, "failing_tail_full");
  ASSERT_TRUE(FServer->Refresh(jobs::rkAll)) << FServer->FErrorText;
  jobs::TBaseInfo::SetProgressFormFactory(TInProgressForm::Factory());
  auto wizard = std::make_unique<TRestoreWizardForm>();
  wizard->Start(FServers, nullptr, FServer->FID, FServer->FHistory->Items(0));
  wizard->show();
  wizard->btnNext->click();
  WaitForChecks(*wizard);
  wizard->btnNext->click();
  wizard->btnNext->click();
  ASSERT_EQ(wizard->ActivePage(), TRestoreWizardForm::kPageBackupLog);

  // The server refuses the log backup: the database left the full recovery model meanwhile.
  ASSERT_TRUE(Server().Sql("ALTER DATABASE Sample SET RECOVERY SIMPLE")) << Server().Error();
  const int before = FServer->FOperations->Count();
  // The steps of BackUpTheTail, done inline because this tail-log backup is expected to fail.
  QTimer::singleShot(0, [] { FinishTailLogWizard(); });
  Child<QPushButton>(*wizard, "btnBackupNow")->click();
  ASSERT_EQ(FServer->FOperations->Count(), before + 1);
  const jobs::TBaseInfo& tail = *FServer->FOperations->Items(before);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tail.IsWorkerRunning(); }, 120000));
  auto* window = dynamic_cast<TInProgressForm*>(tail.ProgressForm());
  ASSERT_NE(window, nullptr);
  window->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->isEnabled(); }, 5000));
  EXPECT_EQ(Child<QLabel>(*wizard, "LabelBackupLogResult")->text(), "The tail of the transaction log has not been backed up.");
  EXPECT_FALSE(Child<QLabel>(*wizard, "ImageBackupError")->isHidden());
  EXPECT_TRUE(Child<QLabel>(*wizard, "ImageBackupSuccessful")->isHidden());
  // After the failure, the backup can be tried again and Next stays off. Choosing to discard the
  // tail is what enables Next.
  EXPECT_TRUE(Child<QPushButton>(*wizard, "btnBackupNow")->isEnabled()) << "the backup may be tried again";
  EXPECT_FALSE(wizard->btnNext->isEnabled());
  Grab(*wizard, "backup-log-failed");
  Child<QRadioButton>(*wizard, "RadioButtonDiscardLog")->click();
  EXPECT_TRUE(wizard->btnNext->isEnabled()) << "discarding the tail lets the restore go on";
  jobs::TBaseInfo::SetProgressFormFactory({});
}

TEST_F(RestoreWizardTest, EncryptedFilesOpenWithTheirOwnPasswordsAndNotWithout) {
  // Each backup gets its own password, so a single password can open at most one of the two files.
  const std::string full = Backup(jobs::btFull, "secret_full", "alpha");
  Insert(401);
  const std::string diff = Backup(jobs::btDifferential, "secret_diff", "beta");
  ASSERT_TRUE(FServer->Refresh(jobs::rkAll)) << FServer->FErrorText;

  auto wizard = NewWizard();
  // Source index 1 lets files be added by name through EditFileName and btnAdd.
  Child<QComboBox>(*wizard, "ComboBoxSource")->setCurrentIndex(1);
  for (const std::string& name : {full, diff}) {
    Child<QLineEdit>(*wizard, "EditFileName")->setText(QString::fromStdString(name));
    Child<QPushButton>(*wizard, "btnAdd")->click();
    WaitForChecks(*wizard);
  }
  EXPECT_EQ(Column(Child<QTableWidget>(*wizard, "GridViewFiles"), "ReturnCode"), (std::vector<std::string>{"-102", "-102"}));
  EXPECT_FALSE(wizard->btnNext->isEnabled());
  EXPECT_FALSE(Child<QLabel>(*wizard, "LabelEnterPasswordFromFiles")->isHidden());
  EXPECT_EQ(Child<QLabel>(*wizard, "LabelFilesInfo")->text(), "2 file needs to be decrypted to continue.");
  Grab(*wizard, "files-locked");

  // Scheduled before the link opens the dialog. linkActivated is emitted directly, as a click on
  // the label's link would emit it.
  AnswerPassword(QStringLiteral("wrong"));
  Child<QLabel>(*wizard, "LabelEnterPasswordFromFiles")->linkActivated(QStringLiteral("#"));
  WaitForChecks(*wizard);
  EXPECT_EQ(Column(Child<QTableWidget>(*wizard, "GridViewFiles"), "ReturnCode"), (std::vector<std::string>{"-103", "-103"}));
  EXPECT_EQ(Child<QLabel>(*wizard, "LabelFilesInfo")->text(),
            "2 file needs to be decrypted to continue.\nThe password you entered opens none of these files.");
  Grab(*wizard, "files-wrong-password");
  AnswerPassword(QStringLiteral("alpha"));
  Child<QLabel>(*wizard, "LabelEnterPasswordFromFiles")->linkActivated(QStringLiteral("#"));
  WaitForChecks(*wizard);
  // "alpha" opens only the full backup. The differential stays locked, and the count of files to
  // decrypt drops to one.
  EXPECT_EQ(Column(Child<QTableWidget>(*wizard, "GridViewFiles"), "ReturnCode"), (std::vector<std::string>{"0", "-103"}));
  EXPECT_EQ(Child<QLabel>(*wizard, "LabelFilesInfo")->text(), "1 file needs to be decrypted to continue.") << "it opened one";
  AnswerPassword(QStringLiteral("beta"));
  Child<QLabel>(*wizard, "LabelEnterPasswordFromFiles")->linkActivated(QStringLiteral("#"));
  WaitForChecks(*wizard);
  EXPECT_EQ(Column(Child<QTableWidget>(*wizard, "GridViewFiles"), "ReturnCode"), (std::vector<std::string>{"0", "0"}))
      << "the full backup keeps the password that opened it";
  EXPECT_EQ(Column(Child<QTableWidget>(*wizard, "GridViewFiles"), "Type"), (std::vector<std::string>{"Full", "Differential"}));
  ASSERT_TRUE(wizard->btnNext->isEnabled()) << Child<QLabel>(*wizard, "LabelFilesInfo")->text().toStdString();
  Grab(*wizard, "files-open");

  wizard->btnNext->click();
  ASSERT_EQ(wizard->ActivePage(), TRestoreWizardForm::kPageDestination);
  Child<QRadioButton>(*wizard, "RadioButtonNewBackup")->setChecked(true);
  Child<QLineEdit>(*wizard, "EditNewBackup")->setText(QStringLiteral("SampleSecret"));
  wizard->btnNext->click();
  wizard->btnNext->click();
  FinishAndWait(*wizard);
  EXPECT_EQ(Items("SampleSecret"), Items(kSampleDatabase));
}

TEST_F(RestoreWizardTest, AMissingFileIsPickedAgainAndAFileAddedTwiceIsRefused) {
  const std::string full = Backup(jobs::btFull, "pick_full");
  auto wizard = NewWizard();
  Child<QComboBox>(*wizard, "ComboBoxSource")->setCurrentIndex(1);
  std::vector<std::string> picks;
  // Replaces the file browser. Each call records its start path, its kind and whether several
  // files may be picked, then returns the full backup alone.
  wizard->FPickServerFiles = [&](QWidget*, jobs::TServerInfo&, const std::string& Start, TFileKind Kind, bool Multi) {
    picks.push_back(Start + (Kind == fkBackupFiles ? "|backup" : "|data") + (Multi ? "|many" : "|one"));
    return std::vector{full};
  };
  // A name in the backups folder that no backup was written to.
  Child<QLineEdit>(*wizard, "EditFileName")->setText(QString::fromStdString(Folder("backups") + "/gone.akb"));
  Child<QPushButton>(*wizard, "btnAdd")->click();
  WaitForChecks(*wizard);
  EXPECT_EQ(Column(Child<QTableWidget>(*wizard, "GridViewFiles"), "ReturnCode"), (std::vector<std::string>{"-100"}));
  auto* failed = Child<QTableWidget>(*wizard, "GridViewFiles")->findChild<QLabel*>(QStringLiteral("LabelFailedFile"));
  ASSERT_NE(failed, nullptr);
  EXPECT_TRUE(failed->text().contains(QStringLiteral("Missing:"))) << failed->text().toStdString();
  EXPECT_FALSE(wizard->btnNext->isEnabled()) << "nothing readable";
  auto* browse = Child<QTableWidget>(*wizard, "GridViewFiles")->findChild<QToolButton*>(QStringLiteral("btnBrowseFile"));
  ASSERT_NE(browse, nullptr);
  // The browse button on the failed row starts the browser at that row's path, for backup files,
  // with a single pick allowed. The row then takes the file picked.
  browse->click();
  WaitForChecks(*wizard);
  EXPECT_EQ(picks, (std::vector<std::string>{Folder("backups") + "/gone.akb|backup|one"}));
  EXPECT_EQ(Column(Child<QTableWidget>(*wizard, "GridViewFiles"), "ReturnCode"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(Column(Child<QTableWidget>(*wizard, "GridViewFiles"), "FileName"), (std::vector{full}));
  EXPECT_TRUE(wizard->btnNext->isEnabled());

  Child<QPushButton>(*wizard, "btnAdd")->click();  // nothing typed: the browser picks the same file again
  WaitForChecks(*wizard);
  // With nothing typed, the browser starts from an empty path and allows several files.
  EXPECT_EQ(picks.back(), "|backup|many");
  EXPECT_EQ(Child<QLabel>(*wizard, "LabelFilesInfo")->text(), "pick_full.akb is included more than once.");
  EXPECT_FALSE(wizard->btnNext->isEnabled());
  // Row 1 is the second copy of the same file. Deleting it clears the duplicate warning and
  // enables Next again.
  Child<QTableWidget>(*wizard, "GridViewFiles")->selectRow(1);
  Child<QPushButton>(*wizard, "btnDelete")->click();
  EXPECT_EQ(Child<QTableWidget>(*wizard, "GridViewFiles")->rowCount(), 1);
  EXPECT_TRUE(wizard->btnNext->isEnabled());
}

// A cut file and a file that is no backup: the page where files are chosen names the
// agent's reason for each, as a check of the file through the agent gives it, never a bare
// failure or a code.
TEST_F(RestoreWizardTest, AFileTheAgentCannotReadIsShownWithTheAgentsReason) {
  const std::string full = Backup(jobs::btFull, "reason_full");
  const std::string cut = Folder("backups") + "/cut.akb", text = Folder("backups") + "/text.akb";
  // The copy is cut 100 bytes short of the full backup's size. The second file holds a line of
  // text.
  std::filesystem::copy_file(full, cut);
  std::filesystem::resize_file(cut, std::filesystem::file_size(full) - 100);
  std::ofstream(text) << "no backup\n";
  auto wizard = NewWizard();
  Child<QComboBox>(*wizard, "ComboBoxSource")->setCurrentIndex(1);
  for (const std::string& file : {cut, text}) {
    Child<QLineEdit>(*wizard, "EditFileName")->setText(QString::fromStdString(file));
    Child<QPushButton>(*wizard, "btnAdd")->click();
    WaitForChecks(*wizard);
  }
  QCoreApplication::processEvents();  // the panel takes the height of its new lines
  Grab(*wizard, "unreadable-files");
  auto* info = wizard->findChild<QLabel*>(QStringLiteral("LabelFilesInfo"));
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(wizard->findChild<QWidget*>(QStringLiteral("PanelFilesInfo"))->isVisible());
  const std::string shown = info->text().toStdString();
  // Checks each file through a worker connection of its own. The status text must name the file
  // and appear in the wizard's label on a line of its own.
  jobs::TWorkerConnection sql(FServer->ConnectionProperties(), 0);
  for (const std::string& file : {cut, text}) {
    jobs::TRestoreFileInfo checked;
    CheckBackupFile(sql.Query, checked, "", file);
    ASSERT_NE(checked.FStatus, 0) << file;
    ASSERT_FALSE(checked.FStatusText.empty()) << file;
    EXPECT_NE(checked.FStatusText.find(file), std::string::npos) << checked.FStatusText;
    EXPECT_NE(shown.find('\n' + checked.FStatusText), std::string::npos) << shown;
  }
  // The label gives reasons only, with no "code" wording.
  EXPECT_EQ(shown.find("code"), std::string::npos) << shown;
  EXPECT_FALSE(wizard->btnNext->isEnabled()) << "nothing readable";
}

// The main window's refreshes go on while the wizard is open: a database added meanwhile
// comes before Sample in the server's list, and restore points come in later.
TEST_F(RestoreWizardTest, ThePointListFollowsRefreshesMadeWhileTheWizardIsOpen) {
  Backup(jobs::btFull, "follow_full");
  ASSERT_TRUE(FServer->Refresh(jobs::rkAll)) << FServer->FErrorText;
  auto wizard = NewWizard();
  // Created after the wizard opened. Only the worker refresh below can bring it into the database
  // combo.
  ASSERT_TRUE(Server().Sql("CREATE DATABASE Aardvark")) << Server().Error();
  ASSERT_TRUE(testing::RefreshOnWorker(*FServer));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Child<QComboBox>(*wizard, "ComboBoxDatabase")->findText("Aardvark") >= 0; }, 5000))
      << "the new database is offered";
  Child<QComboBox>(*wizard, "ComboBoxDatabase")->setCurrentIndex(Child<QComboBox>(*wizard, "ComboBoxDatabase")->findText(kSampleDatabase));
  ASSERT_EQ(Child<QTableWidget>(*wizard, "GridViewHistory")->rowCount(), 1) << "Sample's own restore point, at the first choice";
  Child<QTableWidget>(*wizard, "GridViewHistory")->setCurrentCell(0, 1);
  // The new differential comes first in the newest-first grid, so the point chosen earlier moves
  // to row 1 and must stay checked.
  Backup(jobs::btDifferential, "follow_diff");
  ASSERT_TRUE(testing::RefreshOnWorker(*FServer, jobs::rkHistory));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Child<QTableWidget>(*wizard, "GridViewHistory")->rowCount() == 2; }, 5000));
  EXPECT_EQ(Child<QTableWidget>(*wizard, "GridViewHistory")->item(1, 0)->checkState(), Qt::Checked) << "the chosen point stays chosen";
  EXPECT_EQ(Child<QComboBox>(*wizard, "ComboBoxDatabase")->currentText().toStdString(), kSampleDatabase);

  // Without a log to stop in, the point-in-time fields show where the chain ends.
  wizard->btnNext->click();
  WaitForChecks(*wizard);
  wizard->btnNext->click();
  Child<QRadioButton>(*wizard, "RadioButtonNewBackup")->setChecked(true);
  Child<QLineEdit>(*wizard, "EditNewBackup")->setText(QStringLiteral("SampleFollow"));
  wizard->btnNext->click();
  ASSERT_EQ(wizard->ActivePage(), TRestoreWizardForm::kPageOption);
  EXPECT_FALSE(Child<QCheckBox>(*wizard, "CheckBoxToPoint")->isEnabled());
  // No log is in the chain, so the point-in-time option is off. The date shows the full backup's
  // day, and the time is set rather than left at midnight.
  EXPECT_EQ(Child<QDateEdit>(*wizard, "DateTimePickerDatePoint")->date(), QDate::currentDate()) << "the full backup's day";
  EXPECT_NE(Child<QTimeEdit>(*wizard, "DateTimePickerTimePoint")->time(), QTime(0, 0));
  Grab(*wizard, "options-no-log");
}

// A restore over a database in use: the destination page says how many other connections
// it has and offers to close them, off by default. Left off, the restore fails and the
// connection goes on; chosen, the job the agent receives carries it and the restore ends
// the connection, restores and leaves the database open to all again.
TEST_F(RestoreWizardTest, ARestoreOverADatabaseInUseClosesTheOtherConnectionsOnlyWhenAsked) {
  Backup(jobs::btFull, "inuse_full");
  const std::vector<std::string> atBackup = Items(kSampleDatabase);
  Insert(601);
  ASSERT_TRUE(FServer->Refresh(jobs::rkAll)) << FServer->FErrorText;
  // A second session that uses Sample. It is the one other connection that the destination page
  // reports.
  standin::testing::OdbcSession user(Server().ConnectionString());
  ASSERT_TRUE(user.Execute("USE Sample")) << user.error();

  // Drives a wizard from the preselected full backup to the confirmation page. The
  // close-connections option is set to Close, and the tail is discarded on the way.
  const auto throughTheWizard = [&](bool Close) -> std::unique_ptr<TRestoreWizardForm> {
    auto wizard = std::make_unique<TRestoreWizardForm>();
    wizard->Start(FServers, nullptr, FServer->FID, FServer->FHistory->Items(0));
    wizard->show();
    wizard->btnNext->click();
    WaitForChecks(*wizard);
    wizard->btnNext->click();
    EXPECT_TRUE(Child<QRadioButton>(*wizard, "RadioButtonExistDatabase")->isChecked());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Child<QLabel>(*wizard, "LabelConnections")->isVisible(); }, 10000));
    EXPECT_EQ(Child<QLabel>(*wizard, "LabelConnections")->text().toStdString(),
              "Sample is in use by 1 other connection. The restore needs the database to itself: close that "
              "connection, or have the restore close it.");
    EXPECT_TRUE(Child<QCheckBox>(*wizard, "CheckBoxCloseConnections")->isVisible());
    EXPECT_FALSE(Child<QCheckBox>(*wizard, "CheckBoxCloseConnections")->isChecked()) << "off by default";
    if (Close) Grab(*wizard, "destination-in-use");
    Child<QCheckBox>(*wizard, "CheckBoxCloseConnections")->setChecked(Close);
    wizard->btnNext->click();
    EXPECT_EQ(wizard->ActivePage(), TRestoreWizardForm::kPageBackupLog);
    Child<QRadioButton>(*wizard, "RadioButtonDiscardLog")->click();
    wizard->btnNext->click();
    wizard->btnNext->click();
    EXPECT_EQ(wizard->ActivePage(), TRestoreWizardForm::kPageConfirmation);
    EXPECT_TRUE(wizard->EditConfirmation->toPlainText().contains(
        QStringLiteral("Close other connections\t") + (Close ? QStringLiteral("Yes") : QStringLiteral("No"))))
        << wizard->EditConfirmation->toPlainText().toStdString();
    return wizard;
  };

  // Without closing connections, the restore fails. The session keeps working, and row 601 is
  // still the last row.
  auto refused = throughTheWizard(false);
  FinishAndWait(*refused);
  EXPECT_TRUE(user.Execute("SELECT COUNT(*) FROM items")) << "the connection goes on: " << user.error();
  EXPECT_EQ(Items(kSampleDatabase).back(), "601|item 601") << "nothing restored";

  auto closing = throughTheWizard(true);
  // The job as the agent receives it.
  Child<QAction>(*closing, "MenuScriptToClipboard")->trigger();
  const std::string script = QApplication::clipboard()->text().toStdString();
  const std::string prefix = "master..backupcommand 'restore \"";
  ASSERT_EQ(script.rfind(prefix, 0), 0u) << script;
  jobs::TBackupInfo sent;
  // The payload sits between the prefix and the script's last two characters, which are cut off
  // before it is loaded back into a job.
  sent.LoadFromPayload(script.substr(prefix.size(), script.size() - prefix.size() - 2));
  EXPECT_TRUE(sent.CloseConnections);
  Grab(*closing, "summary-close-connections");
  FinishAndWait(*closing);
  EXPECT_FALSE(user.Execute("SELECT COUNT(*) FROM items")) << "the other connection was closed";
  EXPECT_EQ(Items(kSampleDatabase), atBackup);
  EXPECT_EQ(State(kSampleDatabase), "ONLINE");
  // After the restore has ended the other connection, the database is open to all users again.
  EXPECT_EQ(ScalarText("SELECT CAST(DATABASEPROPERTYEX('Sample', 'UserAccess') AS varchar(20))"), "MULTI_USER");
}

}  // namespace
}  // namespace console::gui
