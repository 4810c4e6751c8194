// The backup wizard's pages over a server model filled by hand (no server is asked): the
// database tree's rules, the edit and tail-log modes, the schedule list and the number
// fields. The wizard finished against real processes is BackupWizardFormTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <map>
#include <QTimer>
#include <QTreeWidget>

#include "console/gui/wizards/BackupWizardForm.h"
#include "console/gui/dialogs/ScheduleEditorForm.h"
#include "console/gui/widgets/Seams.h"
#include "console/tests/gui/GuiTestSupport.h"

namespace console::gui {
namespace {

using testing::Child;

// Databases given kLastWeek as their last full backup can take a differential, while Fresh, given
// 0, cannot.
constexpr double kLastWeek = 46360;

// The fixture builds a connected server with its service installed, backup folder and file-name
// options, and four databases, all by hand; nothing is sent to a server.
class BackupWizardPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FServer = FServers.Add("{0C0C0C0C-0000-0000-0000-000000000001}");
    jobs::TConnectionProperties login;
    login.ServerName = "SQL1";
    FServer->SetConnectionProperties(login);
    FServer->FServiceProperties.Installed = true;
    FServer->SetState(jobs::ssConnected);
    FServer->FOptions.BackupFolder = "/srv/backups";
    FServer->FOptions.BackupFilename = "<database>_<datetime>";
    AddDatabase("master", true, 1, kLastWeek);
    AddDatabase("Fresh", false, 1, 0);       // simple recovery, never backed up
    AddDatabase("Sales", false, 2, kLastWeek);  // full recovery with a full backup
    AddDatabase("Stock", false, 2, kLastWeek);
  }
  void AddDatabase(const std::string& Name, bool System, int Recovery, double LastFull) {
    // The slot at FDatabaseCount is written first and the count raised afterwards; FDatabases must
    // already have room for that index.
    jobs::TDatabaseProperties& d = FServer->FDatabases[static_cast<size_t>(FServer->FDatabaseCount++)];
    d.Name = d.DisplayName = Name;
    d.IsSystemDatabase = System;
    d.RecoveryModel = Recovery;
    d.LastFullBackup = LastFull;
  }
  // Item returns null when the text is missing or appears more than once, so tests can assert it.
  static QTreeWidgetItem* Item(TBackupWizardForm& Wizard, const char* Text) {
    const auto found = Child<QTreeWidget>(Wizard, "VSTDatabase")->findItems(QString::fromLatin1(Text), Qt::MatchExactly | Qt::MatchRecursive);
    return found.size() == 1 ? found.front() : nullptr;
  }
  // Selected reads the job model, not the tree's check box, so it shows what the wizard would
  // send.
  bool Selected(const TBackupWizardForm& Wizard, const std::string& Name) const {
    return Wizard.Job().FDatabases.Items(FServer->IndexOfDatabase(Name))->Selected;
  }

  jobs::TServerList FServers;
  jobs::TServerInfo* FServer = nullptr;
};

TEST_F(BackupWizardPagesTest, BackUpNowStartsOnItsFirstFieldAndEnterWalksItsPagesToTheSummary) {
  TBackupWizardForm wizard;
  wizard.OpenForBackup(FServers, nullptr, FServer->FID);
  wizard.show();
  QWidget* first = wizard.focusWidget();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(wizard.PageControl->currentWidget()->isAncestorOf(first)) << first->objectName().toStdString();
  EXPECT_TRUE(first->isVisible());
  int pages = 0;
  // Sales is checked on the type page, because otherwise Next is disabled and Enter would not move
  // on. The cap of 8 pages stops an endless loop if Enter keeps changing the page without reaching
  // the last one.
  while (wizard.ActivePage() != wizard.LastPage() && pages++ < 8) {
    if (wizard.ActivePage() == wpBackupType) Item(wizard, "Sales")->setCheckState(0, Qt::Checked);
    const int before = wizard.ActivePage();
    QTest::keyClick(wizard.focusWidget(), Qt::Key_Return);
    ASSERT_NE(wizard.ActivePage(), before) << "Enter on page " << before;
    EXPECT_TRUE(wizard.PageControl->currentWidget()->isAncestorOf(wizard.focusWidget()) ||
                wizard.focusWidget() == wizard.btnFinish)
        << "page " << wizard.ActivePage();
  }
  EXPECT_EQ(wizard.ActivePage(), wizard.LastPage());
  EXPECT_TRUE(wizard.btnFinish->isDefault());
  // ClickFocus keeps the tab key from landing in the read-only summary.
  EXPECT_EQ(wizard.EditConfirmation->focusPolicy(), Qt::ClickFocus);
}

TEST_F(BackupWizardPagesTest, TheDatabaseTreeGreysWhatTheTypeExcludesAndAGroupClickSkipsIt) {
  TBackupWizardForm wizard;
  wizard.OpenForBackup(FServers, nullptr, FServer->FID);
  wizard.show();
  wizard.Next();
  ASSERT_EQ(wizard.ActivePage(), wpBackupType);
  QTreeWidgetItem* user = Item(wizard, "User");
  ASSERT_NE(user, nullptr);
  // The User group holds the three non-system databases; master is not among them.
  EXPECT_EQ(user->childCount(), 3);

  // Differential: Fresh has no full backup and cannot be chosen.
  Child<QRadioButton>(wizard, "RadioButtonDifferentialBackup")->setChecked(true);
  QTreeWidgetItem* fresh = Item(wizard, "Fresh");
  EXPECT_EQ(fresh->foreground(0).color(), QColor(128, 128, 128));
  EXPECT_TRUE(fresh->toolTip(0).startsWith(QStringLiteral("Fresh cannot be selected as "))) << fresh->toolTip(0).toStdString();
  EXPECT_TRUE(Item(wizard, "Sales")->toolTip(0).startsWith(QStringLiteral("Recovery model:  Full\r\n")));
  fresh->setCheckState(0, Qt::Checked);
  // The check on a greyed database is undone straight away.
  EXPECT_EQ(fresh->checkState(0), Qt::Unchecked);
  EXPECT_FALSE(wizard.btnNext->isEnabled());

  user->setCheckState(0, Qt::Checked);  // the two eligible ones
  // Checking the group selects only the eligible members, so it shows as partly checked.
  EXPECT_EQ(user->checkState(0), Qt::PartiallyChecked);
  EXPECT_TRUE(Selected(wizard, "Sales") && Selected(wizard, "Stock"));
  EXPECT_FALSE(Selected(wizard, "Fresh"));
  EXPECT_TRUE(wizard.btnNext->isEnabled());
  user->setCheckState(0, Qt::Checked);  // a second click clears the group
  EXPECT_EQ(user->checkState(0), Qt::Unchecked);
  EXPECT_FALSE(Selected(wizard, "Sales"));

  // Full: Fresh is chosen; switching to Differential drops it again.
  Child<QRadioButton>(wizard, "RadioButtonFullBackup")->setChecked(true);
  fresh->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(Selected(wizard, "Fresh"));
  // The truncate-log option is only enabled for a transaction-log backup.
  EXPECT_FALSE(Child<QCheckBox>(wizard, "CheckBoxRemoveTruncateLog")->isEnabled());
  Child<QRadioButton>(wizard, "RadioButtonDifferentialBackup")->setChecked(true);
  EXPECT_FALSE(Selected(wizard, "Fresh"));
  EXPECT_EQ(fresh->checkState(0), Qt::Unchecked);
  EXPECT_FALSE(wizard.btnNext->isEnabled());

  // The filter hides what the current type excludes instead of greying it.
  Child<QCheckBox>(wizard, "CheckBoxFilterDatabase")->setChecked(true);
  EXPECT_TRUE(fresh->isHidden());
  EXPECT_FALSE(Item(wizard, "Sales")->isHidden());
  Child<QCheckBox>(wizard, "CheckBoxFilterDatabase")->setChecked(false);
  EXPECT_FALSE(fresh->isHidden());

  // Filegroups add the continued step between the type and the settings.
  Child<QRadioButton>(wizard, "RadioButtonTransactionLog")->setChecked(true);
  EXPECT_TRUE(Child<QCheckBox>(wizard, "CheckBoxRemoveTruncateLog")->isEnabled());
  Child<QRadioButton>(wizard, "RadioButtonFileGroup")->setChecked(true);
  // PageTag of the filegroup page is 0 while Filegroup is chosen and nonzero otherwise, which is
  // how the page is switched into and out of the path.
  EXPECT_EQ(wizard.PageTag(wpFileGroup), 0);
  Child<QRadioButton>(wizard, "RadioButtonFullBackup")->setChecked(true);
  EXPECT_NE(wizard.PageTag(wpFileGroup), 0);
}

TEST_F(BackupWizardPagesTest, ACountFieldThatIsClearedOrHoldsNoNumberKeepsNextDisabled) {
  TBackupWizardForm wizard;
  wizard.OpenForBackup(FServers, nullptr, FServer->FID);
  wizard.SelectDatabase("sales");  // any letter case
  wizard.show();
  wizard.Next();
  wizard.Next();
  ASSERT_EQ(wizard.ActivePage(), wpSetting);
  EXPECT_EQ(Child<QLineEdit>(wizard, "EditBackupFolder")->text(), QStringLiteral("/srv/backups"));
  EXPECT_FALSE(Child<QCheckBox>(wizard, "CheckBoxSendMail")->isEnabled());  // the options name no mail server
  // The options' file name <database>_<datetime> passes the check; a name like "a<b" fails it.
  EXPECT_TRUE(wizard.btnNext->isEnabled());
  Child<QCheckBox>(wizard, "CheckBoxDeleteOld")->setChecked(true);
  auto* count = Child<QSpinBox>(wizard, "EditDeleteTime")->findChild<QLineEdit*>();
  // Selecting all and pressing Delete leaves the spin box's text empty.
  count->selectAll();
  QTest::keyClick(count, Qt::Key_Delete);
  EXPECT_FALSE(wizard.btnNext->isEnabled());
  QTest::keyClicks(count, QStringLiteral("x"));  // not a number: refused by the field
  EXPECT_EQ(count->text(), QString());
  EXPECT_FALSE(wizard.btnNext->isEnabled());
  QTest::keyClicks(count, QStringLiteral("90"));
  EXPECT_TRUE(wizard.btnNext->isEnabled());
  wizard.FillJobFromPages();
  EXPECT_EQ(wizard.Job().BackupDeleteHours, 90);  // the number shown is the number sent
  Child<QLineEdit>(wizard, "EditBackupFile")->setText(QStringLiteral("a<b"));
  EXPECT_FALSE(wizard.btnNext->isEnabled());
}

// Every value of the summary starts in one column, also after the longest label ("Delete
// backup files not needed for the last\t7 Days").
TEST_F(BackupWizardPagesTest, TheSummaryValuesStandInOneColumn) {
  TBackupWizardForm wizard;
  wizard.OpenForBackup(FServers, nullptr, FServer->FID);
  wizard.SelectDatabase("Sales");
  // A fixed window size fixes the summary's wrapping, so the tab positions can be compared between
  // runs.
  wizard.resize(1000, 700);
  wizard.show();
  wizard.Next();
  wizard.Next();
  Child<QCheckBox>(wizard, "CheckBoxDeleteOld")->setChecked(true);
  Child<QSpinBox>(wizard, "EditDeleteTime")->setValue(7);
  Child<QComboBox>(wizard, "ComboBoxTimeUnit")->setCurrentIndex(1);  // Days
  while (wizard.ActivePage() != wizard.LastPage()) wizard.Next();
  QTextEdit& summary = *wizard.EditConfirmation;
  ASSERT_TRUE(summary.toPlainText().contains(QStringLiteral("7 Days")));
  // processEvents lets the text layout finish before cursorRect is measured.
  QApplication::processEvents();
  std::map<int, QString> starts;  // x of a value -> its line
  for (QTextBlock block = summary.document()->begin(); block.isValid(); block = block.next()) {
    const QString text = block.text();
    // The search starts at index 1 to skip the leading tab; lines that do not start with a tab are
    // headings and are skipped.
    const qsizetype tab = text.indexOf(QLatin1Char('\t'), 1);  // after the label
    if (!text.startsWith(QLatin1Char('\t')) || tab < 0) continue;
    QTextCursor at(block);
    at.setPosition(block.position() + static_cast<int>(tab) + 1);
    // Lines are keyed by the x position where the value starts, so a single key means every value
    // lines up. On failure the first and last lines are printed.
    starts.emplace(summary.cursorRect(at).left(), text);
  }
  ASSERT_GT(starts.size(), 0u);
  EXPECT_EQ(starts.size(), 1u) << starts.begin()->second.toStdString() << " / " << starts.rbegin()->second.toStdString();
  testing::SaveScreenshot(wizard, QStringLiteral("backup-summary-retention"));
}

// The tail-log mode starts on the settings page and has three steps: settings, one more page, then
// the summary.
TEST_F(BackupWizardPagesTest, TheTailLogShowsThreePagesAndBacksUpTheGivenDatabasesLogLeavingItRestoring) {
  TBackupWizardForm wizard;
  wizard.OpenForTailLog(*FServer, "Sales", nullptr);
  wizard.show();
  EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Backup Transaction Log Tail"));
  EXPECT_EQ(wizard.ActivePage(), wpSetting);
  EXPECT_EQ(wizard.LabelStep->text(), QStringLiteral("Step 1 of 3"));
  wizard.Next();
  wizard.Next();
  ASSERT_EQ(wizard.ActivePage(), wpConfirmation);
  EXPECT_EQ(wizard.LabelStep->text(), QStringLiteral("Step 3 of 3"));
  const QString summary = wizard.EditConfirmation->toPlainText();
  EXPECT_TRUE(summary.contains(QStringLiteral("Backup types\tTransaction Log"))) << summary.toStdString();
  EXPECT_TRUE(summary.contains(QStringLiteral("Database\tSales"))) << summary.toStdString();
  EXPECT_TRUE(Child<QCheckBox>(wizard, "CheckBoxSaveToTemplate")->isVisible());
  EXPECT_TRUE(wizard.btnFinish->isEnabled());
  wizard.ScriptToClipboard();  // the summary's "Script to Clipboard"
  const QString script = QApplication::clipboard()->text();
  EXPECT_TRUE(script.startsWith(QStringLiteral("master..backupcommand 'backup \""))) << script.toStdString();
  jobs::TBackupInfo scripted;
  // The prefix "master..backupcommand 'backup \"" is 31 characters long, and the script ends with
  // 2 closing characters, so mid(31, size - 33) is exactly the payload.
  scripted.LoadFromPayload(script.mid(31, script.size() - 33).toStdString());
  EXPECT_EQ(scripted.TruncateLogOption, 2);
  EXPECT_EQ(wizard.Job().TruncateLogOption, 2);
  EXPECT_EQ(wizard.Job().BackupType, jobs::btLog);
  EXPECT_TRUE(Selected(wizard, "Sales"));
}

TEST_F(BackupWizardPagesTest, EditModeStartsFromTheListedJobAndItsSchedulesFollowTheEditorsAnswer) {
  jobs::TBackupInfo listed;
  listed.BackupType = jobs::btDifferential;
  listed.BackupFolder = "/srv/nightly";
  listed.BackupFilename = "nightly_<database>";
  listed.VerifyFile = true;
  // Gone is not on the server, so the wizard drops it; the job keeps only the fixture's four
  // databases, with Stock still selected.
  listed.FDatabases.Add()->DatabaseName = "Stock";
  listed.FDatabases.Items(0)->Selected = true;
  listed.FDatabases.Add()->DatabaseName = "Gone";  // not on the server any more
  listed.FDatabases.Items(1)->Selected = true;
  jobs::TScheduleList& slot = listed.FJobSlots[jobs::btDifferential];
  slot.FJobName = "Nightly diff";
  slot.FBackupType = jobs::btDifferential;
  slot.FJobID = "{JOB}";
  jobs::TScheduleInfo& schedule = *slot.Add();
  schedule.FKind = jobs::skCPUIdle;

  TBackupWizardForm wizard;
  wizard.OpenForSchedule(FServers, nullptr, FServer->FID, &listed);
  wizard.show();
  EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Edit Backup Jobs"));
  EXPECT_EQ(wizard.ActivePage(), wpBackupType);  // no template page
  EXPECT_EQ(wizard.LabelStep->text(), QStringLiteral("Step 1 of 5"));
  EXPECT_TRUE(Child<QRadioButton>(wizard, "RadioButtonDifferentialBackup")->isVisible());
  EXPECT_TRUE(Child<QRadioButton>(wizard, "RadioButtonDifferentialBackup")->isChecked());
  EXPECT_TRUE(Selected(wizard, "Stock"));
  EXPECT_EQ(wizard.Job().FDatabases.Count(), 4);  // the server's databases only
  wizard.Next();
  EXPECT_EQ(Child<QLineEdit>(wizard, "EditBackupFolder")->text(), QStringLiteral("/srv/nightly"));
  EXPECT_TRUE(Child<QCheckBox>(wizard, "CheckBoxVerify")->isChecked());
  wizard.Next();
  wizard.Next();
  ASSERT_EQ(wizard.ActivePage(), wpSchedule);
  EXPECT_TRUE(Child<QTabWidget>(wizard, "PageControlSchedule")->isTabVisible(jobs::btDifferential));
  EXPECT_FALSE(Child<QTabWidget>(wizard, "PageControlSchedule")->isTabVisible(jobs::btFull));
  QTreeWidget* list = Child<QTreeWidget>(wizard, testing::kBackupScheduleLists[jobs::btDifferential]);
  ASSERT_EQ(list->topLevelItemCount(), 1);
  const QString before = list->topLevelItem(0)->text(0);

  // Edit answered with Cancel changes nothing; with OK the new description shows.
  list->setCurrentItem(list->topLevelItem(0));
  auto* editor = wizard.findChild<TScheduleEditorForm*>();
  // The editor is changed and then cancelled from inside its modal loop; the list text must stay
  // the same.
  QTimer::singleShot(0, editor, [&] {
    editor->ComboBoxScheduleType->setCurrentIndex(jobs::skAgentStart);
    editor->ButtonCancel->click();
  });
  Child<QPushButton>(wizard, "btnEditSchedule")->click();
  EXPECT_EQ(list->topLevelItem(0)->text(0), before);
  list->setCurrentItem(list->topLevelItem(0));
  QTimer::singleShot(0, editor, [&] {
    editor->ComboBoxScheduleType->setCurrentIndex(jobs::skAgentStart);
    editor->ButtonOK->click();
  });
  Child<QPushButton>(wizard, "btnEditSchedule")->click();
  EXPECT_NE(list->topLevelItem(0)->text(0), before);

  // Delete answered with Cancel keeps the schedule; with OK the job may go without one.
  list->setCurrentItem(list->topLevelItem(0));
  // A Cancel answer keeps the schedule; the next Ok removes it.
  SetNextAnswer(QMessageBox::Cancel);
  Child<QPushButton>(wizard, "btnDeleteSchedule")->click();
  EXPECT_EQ(list->topLevelItemCount(), 1);
  list->setCurrentItem(list->topLevelItem(0));
  SetNextAnswer(QMessageBox::Ok);
  Child<QPushButton>(wizard, "btnDeleteSchedule")->click();
  EXPECT_EQ(list->topLevelItemCount(), 0);
  // In edit mode a job may be left with no schedule, so Next stays enabled.
  EXPECT_TRUE(wizard.btnNext->isEnabled());
  // AnsweredTexts records the text of each box answered through SetNextAnswer.
  EXPECT_EQ(AnsweredTexts().back(), QStringLiteral("Are you sure you want to delete the schedule?"));

  wizard.Next();
  QTreeWidgetItem* names = Child<QTreeWidget>(wizard, "PropertiesViewJobNames")->topLevelItem(0);
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(names->childCount(), 1);
  EXPECT_EQ(names->child(0)->text(1), QStringLiteral("Nightly diff"));
  EXPECT_FALSE(Child<QCheckBox>(wizard, "CheckBoxSaveToTemplate")->isVisible());
  names->child(0)->setText(1, QStringLiteral("Renamed diff"));
  wizard.FillJobFromPages();
  EXPECT_EQ(wizard.Job().BackupType, jobs::btDifferential);
  EXPECT_EQ(wizard.Job().FJobSlots[jobs::btDifferential].FJobName, "Renamed diff");
  // Renaming the job keeps its existing id.
  EXPECT_EQ(wizard.Job().FJobSlots[jobs::btDifferential].FJobID, "{JOB}");
  EXPECT_EQ(wizard.Job().FJobSlots[jobs::btDifferential].Count(), 0);
}

TEST_F(BackupWizardPagesTest, NewJobsNeedAScheduleForEveryCheckedTypeAndATypeChangeRenamesTheJobs) {
  TBackupWizardForm wizard;
  wizard.OpenForSchedule(FServers, nullptr, FServer->FID, nullptr);
  wizard.show();
  wizard.Next();
  // A new job starts with Full checked.
  EXPECT_TRUE(Child<QCheckBox>(wizard, "CheckBoxFullBackup")->isChecked());  // a fresh job's type
  Child<QCheckBox>(wizard, "CheckBoxFullBackup")->setChecked(false);
  Child<QCheckBox>(wizard, "CheckBoxFileGroup")->setChecked(true);
  wizard.SelectDatabase("Sales");
  EXPECT_FALSE(wizard.btnNext->isEnabled());  // filegroups alone make no job
  Child<QCheckBox>(wizard, "CheckBoxFileGroup")->setChecked(false);
  Child<QCheckBox>(wizard, "CheckBoxFullBackup")->setChecked(true);
  Child<QCheckBox>(wizard, "CheckBoxTransactionLog")->setChecked(true);
  wizard.Next();
  wizard.Next();
  wizard.Next();
  ASSERT_EQ(wizard.ActivePage(), wpSchedule);
  EXPECT_FALSE(wizard.btnNext->isEnabled());
  auto* editor = wizard.findChild<TScheduleEditorForm*>();
  for (int type : {jobs::btFull, jobs::btLog}) {
    Child<QTabWidget>(wizard, "PageControlSchedule")->setCurrentIndex(type);
    QTimer::singleShot(0, editor, [editor] { editor->ButtonOK->click(); });
    Child<QPushButton>(wizard, "btnCreateSchedule")->click();
  }
  EXPECT_TRUE(wizard.btnNext->isEnabled());
  wizard.Next();
  ASSERT_EQ(Child<QTreeWidget>(wizard, "PropertiesViewJobNames")->topLevelItem(0)->childCount(), 2);
  // Four steps back lead from the summary to the type page.
  wizard.Back();
  wizard.Back();
  wizard.Back();
  wizard.Back();
  ASSERT_EQ(wizard.ActivePage(), wpBackupType);
  Child<QCheckBox>(wizard, "CheckBoxTransactionLog")->setChecked(false);
  // Unchecking a type clears the job-name list, so the summary builds it again from the types
  // chosen now.
  EXPECT_EQ(Child<QTreeWidget>(wizard, "PropertiesViewJobNames")->topLevelItemCount(), 0);  // built again on the next visit
}

}  // namespace
}  // namespace console::gui
