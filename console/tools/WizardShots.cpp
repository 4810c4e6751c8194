// arkwell-wizard-shots SETTINGS_FOLDER DIR: pictures of every page of the backup wizard,
// for the console demo. Opens the console's main window on SETTINGS_FOLDER (its Server.xml
// names one server with a database Sample), waits for the refresh of that server, then
// walks the wizard in its modes and saves each page as DIR/<mode>-<page>.png.
//
// Exit status: 0 all pictures saved, 1 a step failed (the reason on standard error),
// 2 wrong arguments.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "console/gui/wizards/BackupWizardForm.h"
#include "console/gui/frame/MainWindow.h"
#include "console/gui/dialogs/ScheduleEditorForm.h"
#include "console/gui/widgets/Placement.h"
#include "console/gui/widgets/UiThread.h"
#include "jobs/sql/DriverTrust.h"

namespace {

using console::gui::TBackupWizardForm;

// Turns a false condition into a std::runtime_error that carries What. main catches it, prints it
// to standard error and exits with status 1, so the first failed step ends the whole run and no
// later pictures are taken.
void Require(bool Condition, const std::string& What) {
  if (!Condition) throw std::runtime_error(What);
}

// The widget of Form named Name; what is missing ends the run.
template <typename W>
W* Widget(QObject& Form, const char* Name) {
  // findChild searches Form's children recursively by object name and type. A widget with that
  // name but of another type counts as missing too.
  W* widget = Form.findChild<W*>(QString::fromLatin1(Name));
  Require(widget != nullptr, std::string("no widget ") + Name);
  return widget;
}

// Holds the output folder and the main window's server list; each public method opens its own
// wizard or editor and saves its pages. The methods use Items(0), so they rely on main having
// required exactly one server first.
class TShots {
 public:
  TShots(QString Folder, jobs::TServerList& Servers) : FFolder(std::move(Folder)), FServers(Servers) {}

  // Waits up to 30 s for the wizard to stop being busy, then saves it as Mode-page-name.png. For
  // example, page 2 in the backup mode gives "backup-2-filegroup.png". The path is printed on
  // standard output.
  void Save(TBackupWizardForm& Wizard, const QString& Mode) {
    Require(QTest::qWaitFor([&] { return !Wizard.IsBusy(); }, 30000), "the wizard stayed busy");
    QTest::qWait(200);  // the last layout and paint
    const QString file = QDir(FFolder).filePath(
        QStringLiteral("%1-%2-%3.png").arg(Mode).arg(Wizard.ActivePage()).arg(PageName(Wizard.ActivePage())));
    Require(Wizard.grab().save(file, "PNG"), "cannot write " + file.toStdString());
    std::printf("%s\n", file.toLocal8Bit().constData());
  }
  // Requiring Next to be enabled means a page that would not let a user go on ends the run, and
  // the message names that page's number.
  void Next(TBackupWizardForm& Wizard) {
    Require(Wizard.btnNext->isEnabled(), "Next is disabled on page " + std::to_string(Wizard.ActivePage()));
    Wizard.Next();
  }

  void BackUpNow() {
    TBackupWizardForm wizard;
    wizard.OpenForBackup(FServers, nullptr, FServers.Items(0)->FID);
    wizard.show();
    Save(wizard, QStringLiteral("backup"));
    Next(wizard);
    // The filegroup type is chosen before the database, so the page after Next lists the
    // filegroups of Sample.
    Widget<QRadioButton>(wizard, "RadioButtonFileGroup")->setChecked(true);
    wizard.SelectDatabase("Sample");
    Save(wizard, QStringLiteral("backup"));
    Next(wizard);
    Save(wizard, QStringLiteral("backup"));  // the filegroups of Sample
    // The three pages after the filegroup page are each saved in turn.
    for (int page = 0; page < 3; ++page) {
      Next(wizard);
      Save(wizard, QStringLiteral("backup"));
    }
  }

  void NewJobs() {
    TBackupWizardForm wizard;
    wizard.OpenForSchedule(FServers, nullptr, FServers.Items(0)->FID, nullptr);
    wizard.show();
    Next(wizard);
    Widget<QCheckBox>(wizard, "CheckBoxFullBackup")->setChecked(true);
    Widget<QCheckBox>(wizard, "CheckBoxFileGroup")->setChecked(true);  // the sample has no full backup yet, so no log jobs
    wizard.SelectDatabase("Sample");
    Save(wizard, QStringLiteral("jobs"));
    Next(wizard);
    // Waits the way Save does but takes no picture, because the filegroup page is not saved in
    // this mode.
    Require(QTest::qWaitFor([&] { return !wizard.IsBusy(); }, 30000), "the filegroups did not load");
    Next(wizard);
    Next(wizard);
    Next(wizard);
    // The schedule editor is found among the wizard's children; the loop below presses its OK.
    auto* editor = wizard.findChild<console::gui::TScheduleEditorForm*>();
    Require(editor != nullptr, "no schedule editor");
    // The tab index is set to the backup type's value. The OK click is queued before
    // btnCreateSchedule is clicked, so it runs from inside whatever event loop that click enters,
    // and it accepts the editor's schedule for that type.
    for (int type : {jobs::btFull, jobs::btFileGroup}) {
      Widget<QTabWidget>(wizard, "PageControlSchedule")->setCurrentIndex(type);
      QTimer::singleShot(0, editor, [editor] { editor->ButtonOK->click(); });
      Widget<QPushButton>(wizard, "btnCreateSchedule")->click();
    }
    Save(wizard, QStringLiteral("jobs"));
    Next(wizard);
    Save(wizard, QStringLiteral("jobs"));
  }

  void TailLog() {
    TBackupWizardForm wizard;
    wizard.OpenForTailLog(*FServers.Items(0), "Sample", nullptr);
    wizard.show();
    Save(wizard, QStringLiteral("taillog"));
    // Only the first and the last page of the tail-log mode are pictured.
    Next(wizard);
    Next(wizard);
    Save(wizard, QStringLiteral("taillog"));
  }

  void ScheduleEditor() {
    console::gui::TScheduleEditorForm editor;
    // The editor is reset and saved alone as schedule-editor.png. It gets only a 200 ms paint
    // wait, with no busy check.
    editor.ResetSchedule();
    editor.show();
    QTest::qWait(200);
    const QString file = QDir(FFolder).filePath(QStringLiteral("schedule-editor.png"));
    Require(editor.grab().save(file, "PNG"), "cannot write " + file.toStdString());
    std::printf("%s\n", file.toLocal8Bit().constData());
  }

 private:
  static QString PageName(int Page) {
    static const char* kNames[] = {"template", "type", "filegroup", "setting", "compression", "schedule", "confirmation"};
    return QString::fromLatin1(kNames[Page]);
  }
  QString FFolder;
  jobs::TServerList& FServers;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: arkwell-wizard-shots SETTINGS_FOLDER DIR\n");
    return 2;
  }
  jobs::UseDriverTrustFolder(std::string(argv[1]) + "/tds");  // before any thread starts
  QApplication application(argc, argv);
  // Both installs come before any window is made.
  console::gui::InstallUiThread();
  console::gui::InstallWindowPlacement();
  const QString folder = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(folder);
  try {
    // The window lives inside the try block, so it is destroyed before the error path returns 1.
    console::gui::TArkwellManagerForm window(QString::fromLocal8Bit(argv[1]));
    window.show();
    Require(QTest::qWaitFor([&] { return window.FirstActivationDone(); }, 10000), "the main window did not start");
    // Exactly one server is required; two or more also end the run here.
    Require(window.Servers().Count() == 1, "Server.xml names no server");
    jobs::TServerInfo& server = *window.Servers().Items(0);
    Require(QTest::qWaitFor([&] { return server.IsReady() && !server.FRefreshing; }, 60000),
            "the server did not become ready: " + server.FErrorText);
    // Runs in this order: backup, jobs, tail log, schedule editor. A failure in one skips the
    // rest.
    TShots shots(folder, window.Servers());
    shots.BackUpNow();
    shots.NewJobs();
    shots.TailLog();
    shots.ScheduleEditor();
    window.close();
  } catch (const std::exception& Error) {
    std::fprintf(stderr, "arkwell-wizard-shots: %s\n", Error.what());
    return 1;
  }
  return 0;
}
