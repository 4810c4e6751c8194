// The convert wizard from the main window's Tools command to the files on disk: files are
// added, opened with a password, replaced through a row's browse button, refused when
// chosen twice or when two would give one output name; the output folder is checked; the
// summary names it all; Finish starts the conversion, whose outputs hold the data.
// With ARKWELL_SCREENSHOT_DIR set, the pages and the progress window are saved there as
// convert-page-<n>.png.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "codec/AKBFile.h"
#include "codec/tests/StreamFrame.h"
#include "console/gui/wizards/ConvertWizardForm.h"
#include "console/gui/frame/InProgressForm.h"
#include "console/gui/frame/MainWindow.h"
#include "console/tests/gui/GuiTestSupport.h"
#include "jobs/model/BackupDescription.h"
#include "jobs/tasks/ConvertToMTFInfo.h"
#include "jobs/util/SystemHelpers.h"

namespace console::gui {
namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, which then
// fails the comparison with the expected data.
std::string Content(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file gets the same description (database Sales, server SQL07), so the grid's columns are
// known; Password is passed to the codec, and the sealed test file uses it.
void WriteAkb(const std::string& Path, const std::string& Data, const std::string& Password = "") {
  jobs::TBackupDescription description;
  description.StartTime = 46000.5;
  description.BackupType = "D";
  description.DatabaseName = "Sales";
  description.ServerName = "SQL07";
  codec::TAKBFile file(Path, codec::kOpenCreate, 1, 1, Password);
  file.SetDescription(jobs::FormatBackupDescription(description));
  file.Write(Data.data(), static_cast<std::int64_t>(Data.size()));
}

// Each test gets a temporary folder with in, other and out subfolders; the main window and the
// wizard's dialogs are set per test.
class ConvertWizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sets ARKWELL_USER_CONFIG_DIR to a keys folder inside the temporary folder before any window
    // is built; TearDown unsets it again.
    setenv("ARKWELL_USER_CONFIG_DIR", FFolder.filePath("keys").toUtf8().constData(), 1);
    ASSERT_TRUE(QDir(FFolder.path()).mkpath("in") && QDir(FFolder.path()).mkpath("other") &&
                QDir(FFolder.path()).mkpath("out"));
  }
  // The dialogs are reset to the defaults so later tests do not get this test's lists, and the
  // window is destroyed before the variable is unset.
  void TearDown() override {
    TConvertWizardForm::SetDialogs({});
    FWindow.reset();
    unsetenv("ARKWELL_USER_CONFIG_DIR");
  }
  std::string Path(const QString& Name) const { return FFolder.filePath(Name).toStdString(); }
  QString QPath(const QString& Name) const { return FFolder.filePath(Name); }

  // Runs Steps on the wizard once the Tools command has opened it, inside its modal run.
  void WithWizard(const std::function<void(TConvertWizardForm&)>& Steps) {
    // The Tools command runs the wizard modally, so trigger() does not return until the wizard
    // closes; the steps must therefore run from inside that modal run.
    FWindow = std::make_unique<TArkwellManagerForm>(FFolder.path());
    FWindow->show();
    // Looks up the command only after the window's first activation, waiting up to 5 s for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return FWindow->FirstActivationDone(); }, 5000));
    QAction* command = FWindow->findChild<QAction*>("actToolsConvert");
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(command->isEnabled());
    bool ran = false;
    // The zero-delay timer fires inside the modal run and polls up to 3 s for the active modal
    // widget. It runs Steps, then rejects a wizard still shown, so a failed assertion cannot leave
    // trigger() waiting.
    QTimer::singleShot(0, FWindow.get(), [&] {
      TConvertWizardForm* wizard = nullptr;
      ran = QTest::qWaitFor(
          [&] { return (wizard = qobject_cast<TConvertWizardForm*>(QApplication::activeModalWidget())) != nullptr; },
          3000);
      if (!wizard) return;
      Steps(*wizard);
      if (wizard->isVisible()) wizard->reject();  // a failed step must not leave the modal run waiting
    });
    command->trigger();
    EXPECT_TRUE(ran) << "the wizard did not open";
  }

  // Finds any button under Wizard by object name and clicks it; a missing name fails the test and
  // reports that name.
  static void Press(QWidget& Wizard, const char* Name) {
    auto* button = Wizard.findChild<QAbstractButton*>(Name);
    ASSERT_NE(button, nullptr) << Name;
    button->click();
  }
  static bool Enabled(QWidget& Wizard, const char* Name) { return Wizard.findChild<QPushButton*>(Name)->isEnabled(); }
  // Gives the info text only while its panel is visible and an empty string otherwise, so a hidden
  // panel compares equal to "".
  static QString Info(TConvertWizardForm& Wizard) {
    return Wizard.PanelFilesInfo->isVisible() ? Wizard.LabelFilesInfo->text() : QString();
  }
  static void Shoot(QWidget& Wizard, int Page) { testing::SaveScreenshot(Wizard, QStringLiteral("convert-page-%1").arg(Page)); }

  QTemporaryDir FFolder;
  std::unique_ptr<TArkwellManagerForm> FWindow;
};

TEST_F(ConvertWizardTest, TheWizardChecksItsFilesAndFolderAndFinishesIntoAConversion) {
  const std::string start = codec::testing::BackupStreamStart();
  // Each source begins with the backup stream start and then filler of its own letter and length
  // (70000, 50000, 3000 bytes), so each output can be matched to its source byte for byte.
  const std::string plain = start + std::string(70000, 'p'), sealed = start + std::string(50000, 's'),
                    other = start + std::string(3000, 'o');
  WriteAkb(Path("in/plain.akb"), plain);
  WriteAkb(Path("in/sealed.akb"), sealed, "Secret#1");
  WriteAkb(Path("in/other.akb"), other);
  // A second plain.akb in another folder: same file name, different path.
  WriteAkb(Path("other/plain.akb"), start + "a second plain.akb");
  // ChooseFiles hands out these lists front first: Add, the row's browse button, Add, Add. The
  // presses below must happen in that order.
  std::vector<QStringList> chosen = {
      {QPath("in/plain.akb"), QPath("in/sealed.akb"), QPath("in/missing.akb")},  // Add
      {QPath("in/other.akb")},                                                   // the browse button
      {QPath("in/plain.akb")},                                                   // Add, a second time
      {QPath("other/plain.akb")},                                                // Add: the same output name
  };
  TConvertWizardDialogs dialogs;
  dialogs.ChooseFiles = [&](QWidget*, const QString&, bool) {
    QStringList next = chosen.front();
    chosen.erase(chosen.begin());
    return next;
  };
  QStringList passwords{QStringLiteral("wrong"), QStringLiteral("Secret#1")};
  // Passwords are handed out in order: "wrong" for the first link click, "Secret#1" for the
  // second.
  dialogs.AskPassword = [&](QWidget*) { return std::optional<QString>(passwords.takeFirst()); };
  dialogs.ChooseFolder = [&](QWidget*, const QString&) { return QPath("out"); };
  TConvertWizardForm::SetDialogs(dialogs);

  WithWizard([&](TConvertWizardForm& wizard) {
    EXPECT_EQ(wizard.windowTitle(), "Convert Backups to MTF");
    EXPECT_EQ(wizard.LabelStep->text(), "Step 1 of 3");
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The default output folder is Documents when that folder exists, otherwise the home folder.
    EXPECT_EQ(wizard.EditOutputFolder->text(), QFileInfo(documents).isDir() ? documents : QDir::homePath());
    EXPECT_TRUE(QFileInfo(wizard.EditOutputFolder->text()).isDir()) << "the default folder exists";
    EXPECT_FALSE(Enabled(wizard, "btnNext"));

    // Three rows come in; the sealed file shows database "Unknown" until it is opened, and Next
    // stays disabled.
    Press(wizard, "btnAdd");
    ASSERT_EQ(wizard.GridViewFiles->topLevelItemCount(), 3);
    EXPECT_EQ(Info(wizard), "1 file needs to be decrypted to continue.");
    EXPECT_TRUE(wizard.LabelEnterPasswordFromFiles->isVisible());
    EXPECT_EQ(wizard.GridViewFiles->topLevelItem(0)->text(3), "Sales");
    EXPECT_EQ(wizard.GridViewFiles->topLevelItem(1)->text(3), "Unknown") << "locked";
    // Columns 2 and 4 of the first row must be wider than their text, so neither value is cut off.
    for (const int column : {2, 4}) {  // the server and the date show whole
      const QString text = wizard.GridViewFiles->topLevelItem(0)->text(column);
      EXPECT_GT(wizard.GridViewFiles->columnWidth(column), wizard.GridViewFiles->fontMetrics().horizontalAdvance(text))
          << text.toStdString();
    }
    EXPECT_FALSE(Enabled(wizard, "btnNext"));
    Shoot(wizard, 1);

    // Emitting linkActivated stands for clicking the link. The wrong password adds a line saying
    // it opens nothing; the right one leaves only the restore warning and enables Next.
    emit wizard.LabelEnterPasswordFromFiles->linkActivated(QStringLiteral("#"));
    EXPECT_EQ(Info(wizard), "1 file needs to be decrypted to continue.\nThe password you entered opens none of these files.");
    emit wizard.LabelEnterPasswordFromFiles->linkActivated(QStringLiteral("#"));
    EXPECT_EQ(Info(wizard), "The convert process may fail if required files have not previously been restored.");
    EXPECT_TRUE(Enabled(wizard, "btnNext"));

    // The browse button belongs to the missing file's row; the second chosen list replaces that
    // row's source with other.akb, and the info panel hides.
    auto* browse = wizard.GridViewFiles->findChild<QToolButton*>("btnBrowseFile");
    ASSERT_NE(browse, nullptr) << "the missing file's row has a browse button";
    browse->click();
    EXPECT_EQ(Info(wizard), "");
    EXPECT_EQ(wizard.Files().Items(2)->FSourceFile, Path("in/other.akb"));
    EXPECT_TRUE(Enabled(wizard, "btnNext"));

    // Adding in/plain.akb again marks it as included twice and disables Next. Add appends, so
    // deleting the last row removes the new copy and leaves three rows.
    Press(wizard, "btnAdd");
    EXPECT_EQ(Info(wizard), "plain.akb is included more than once.");
    EXPECT_FALSE(Enabled(wizard, "btnNext"));
    const auto selectLast = [&] {
      wizard.GridViewFiles->setCurrentItem(wizard.GridViewFiles->topLevelItem(wizard.GridViewFiles->topLevelItemCount() - 1));
    };
    selectLast();
    Press(wizard, "btnDelete");
    EXPECT_EQ(wizard.GridViewFiles->topLevelItemCount(), 3);
    // other/plain.akb has a different path but the same output name plain.bak; the message names
    // the new path first and the kept one second.
    Press(wizard, "btnAdd");
    EXPECT_EQ(Info(wizard), QPath("other/plain.akb") + " and " + QPath("in/plain.akb") +
                                " would both be converted to plain.bak.");
    EXPECT_FALSE(Enabled(wizard, "btnNext"));
    selectLast();
    Press(wizard, "btnDelete");
    EXPECT_TRUE(Enabled(wizard, "btnNext"));

    Press(wizard, "btnNext");
    EXPECT_EQ(wizard.LabelStep->text(), "Step 2 of 3");
    // Each of the empty, missing and '*'-holding folder names brings its own warning. The browse
    // button sets "out" through ChooseFolder, which hides the warning.
    wizard.EditOutputFolder->setText(QString());
    EXPECT_EQ(wizard.LabelInvalidFilename->text(), "The Output Folder is empty.");
    EXPECT_FALSE(Enabled(wizard, "btnNext"));
    wizard.EditOutputFolder->setText(QPath("not-made"));
    EXPECT_EQ(wizard.LabelInvalidFilename->text(), "The Output Folder does not exist.");
    EXPECT_FALSE(Enabled(wizard, "btnNext"));
    wizard.EditOutputFolder->setText(QPath("out*"));
    EXPECT_TRUE(wizard.LabelInvalidFilename->isVisible());
    EXPECT_TRUE(wizard.LabelInvalidFilename->text().startsWith("The Output Folder contains invalid characters"));
    Press(wizard, "btnOutputFolder");
    EXPECT_EQ(wizard.EditOutputFolder->text(), QPath("out"));
    EXPECT_FALSE(wizard.LabelInvalidFilename->isVisible());
    // Checking Continue makes the summary show Yes for continuing the script on error.
    wizard.CheckBoxContinue->setChecked(true);
    Shoot(wizard, 2);

    Press(wizard, "btnNext");
    EXPECT_EQ(wizard.LabelStep->text(), "Step 3 of 3");
    // The summary must name every source path, the output folder and both options with the tab
    // layout AddSummaryLine gives.
    const QString summary = wizard.EditConfirmation->toPlainText();
    for (const char* name : {"in/plain.akb", "in/sealed.akb", "in/other.akb"})
      EXPECT_TRUE(summary.contains(QPath(name))) << summary.toStdString();
    EXPECT_TRUE(summary.contains("Output folder\t" + QPath("out")));
    EXPECT_TRUE(summary.contains("Overwrite an existing MTF file of the same name\t\tNo"));
    EXPECT_TRUE(summary.contains("Continue script on error\t\t\t\tYes"));
    Shoot(wizard, 3);
    Press(wizard, "btnFinish");
  });

  // Finish adds one task to the main window. After its progress form stops, within 20 s, each .bak
  // in out must equal its source, and out must hold exactly three files.
  ASSERT_EQ(FWindow->Tasks().Count(), 1);
  jobs::TBaseInfo& task = *FWindow->Tasks().Items(0);
  auto* progress = dynamic_cast<TInProgressForm*>(task.ProgressForm());
  ASSERT_NE(progress, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !progress->Running(); }, 20000));
  EXPECT_TRUE(progress->Succeeded());
  Shoot(*progress, 4);
  EXPECT_EQ(Content(Path("out/plain.bak")), plain);
  EXPECT_EQ(Content(Path("out/sealed.bak")), sealed);
  EXPECT_EQ(Content(Path("out/other.bak")), other);
  EXPECT_EQ(QDir(QPath("out")).entryList(QDir::Files).size(), 3);
}

// What the progress window's figures panel showed each time it came into view.
class TShownFigures : public QObject {
 public:
  // The three children are looked up by object name and dereferenced at once, so the window must
  // hold all three.
  explicit TShownFigures(QWidget& Window)
      : FPanel(*Window.findChild<QWidget*>("PanelProgress")), FBar(*Window.findChild<QProgressBar*>("ProgressBar")),
        FLine(*Window.findChild<QLabel*>("LabelProgress")) {
    FPanel.installEventFilter(this);
  }
  struct TShown {
    int Maximum;
    QString Line;
  };
  std::vector<TShown> Shown;

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Show) Shown.push_back({FBar.maximum(), FLine.text()});
    return false;
  }

 private:
  QWidget& FPanel;
  QProgressBar& FBar;
  QLabel& FLine;
};

TEST_F(ConvertWizardTest, AConversionShowsItsAmountOfTheFilesSizeInTheProgressWindowAsABackupDoes) {
  // The factory must be set before Execute, so that the task's progress form is a TInProgressForm.
  jobs::TBaseInfo::SetProgressFormFactory(TInProgressForm::Factory());
  const std::string data = codec::testing::BackupStreamStart() + std::string(300 * 1024, 'd');
  WriteAkb(Path("in/large.akb"), data);
  jobs::TConvertToMTFInfo task;
  jobs::TRestoreFileInfo& file = *task.FFiles.Add();
  file.FSourceFile = Path("in/large.akb");
  file.FEncryption = -1;
  // FUndoFile carries the output folder for a conversion; the output below lands at out/large.bak.
  file.FUndoFile = Path("out");
  task.Execute();
  auto* progress = dynamic_cast<TInProgressForm*>(task.ProgressForm());
  ASSERT_NE(progress, nullptr);
  // The filter is installed after Execute, so it sees only Show events that come after this line.
  TShownFigures figures(*progress);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !progress->Running(); }, 20000));
  EXPECT_TRUE(progress->Succeeded()) << progress->CopyText().toStdString();
  ASSERT_FALSE(figures.Shown.empty()) << "no figures while the file was converted";
  EXPECT_EQ(figures.Shown.front().Maximum, 100) << "a share of a known total";
  jobs::TProgressFigures whole;
  // The expected total is the data size divided by 1024 in whole KiB: 300 KiB of filler plus the
  // stream start, rounded down. The text after " of " in AmountText must appear in the first line
  // shown.
  whole.DoneKB = whole.TotalKB = static_cast<std::int64_t>(data.size()) / 1024;
  EXPECT_TRUE(figures.Shown.front().Line.contains(" of " + QString::fromStdString(jobs::AmountText(whole)).section(" of ", 1)))
      << figures.Shown.front().Line.toStdString();
  EXPECT_EQ(Content(Path("out/large.bak")), data);
}

TEST_F(ConvertWizardTest, CancelStartsNothing) {
  // Cancel closes the wizard, and the main window must hold no task afterwards.
  WithWizard([](TConvertWizardForm& wizard) { Press(wizard, "btnCancel"); });
  EXPECT_EQ(FWindow->Tasks().Count(), 0);
}

}  // namespace
}  // namespace console::gui
