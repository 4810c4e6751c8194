// The history report from the main window's menu, over the history of real backups: the
// stand-in, the extended procedure and the agent. Two server entries reach the same
// instance under different names, so the report holds two groups.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "console/core/LocalSetting.h"
#include "console/core/ServerListFile.h"
#include "console/core/ServerTree.h"
#include "console/gui/frame/MainWindow.h"
#include "console/gui/report/ReportingForm.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/e2e/JobDocuments.h"

namespace console::gui {
namespace {

// Gives each test a temporary settings folder; the main window reads Server.xml and
// LocalSetting.xml from it, and the user config variable points at a "keys" path inside it for as
// long as the test runs.
class ReportingFormServerTest : public e2e::EndToEndFixture {
 protected:
  void SetUp() override {
    e2e::EndToEndFixture::SetUp();
    if (IsSkipped()) return;
    // The last argument 1 overwrites any value already set in the environment.
    setenv("ARKWELL_USER_CONFIG_DIR", FSettings.filePath("keys").toUtf8().constData(), 1);
  }
  void TearDown() override {
    // Unset before the base teardown, so no later test inherits the path.
    unsetenv("ARKWELL_USER_CONFIG_DIR");
    e2e::EndToEndFixture::TearDown();
  }
  // Server.xml with one server entry per name, all reaching the stand-in as sa.
  void WriteServerList(const std::vector<std::string>& Names) {
    // The servers vector owns the TServerInfo objects that the tree nodes are bound to and keeps
    // them alive until the tree has been saved and cleared.
    std::vector<std::unique_ptr<jobs::TServerInfo>> servers;
    TServerTree tree;
    TTreeNode* group = tree.Add(nullptr, "Servers", kImageGroup);
    for (const std::string& name : Names) {
      auto server = std::make_unique<jobs::TServerInfo>();
      // The first name sees servers.size() as 0, so its FID ends in "1}" and the second name's
      // ends in "2}".
      server->FID = "{5E5E5E5E-0000-0000-0000-00000000000" + std::to_string(servers.size() + 1) + "}";
      jobs::TConnectionProperties login;
      login.ServerName = name;
      login.AuthenticationMode = 1;
      login.LoginName = "sa";
      login.Password = Server().SaPassword();
      login.RememberPassword = true;
      login.ConnectionTimeOut = 10;
      login.TrustServerCertificate = true;  // no certificate question in the way
      server->SetConnectionProperties(login);
      // Each name becomes one node under the single "Servers" group, in the order given, and the
      // report test relies on that order for its groups.
      tree.Add(group, name, jobs::kPictureServer)->BindServer(*server, {});
      servers.push_back(std::move(server));
    }
    SaveServerTreeToFile(tree, FSettings.filePath("Server.xml").toStdString());
    // Cleared while the servers still exist, since the nodes refer to them.
    tree.Clear();
    // The getting-started flag is written as false in the same settings folder as Server.xml.
    WriteGettingStartedFlag(FSettings.filePath("LocalSetting.xml").toStdString(), false);
  }
  QString File(const QString& Name) const { return FSettings.filePath(Name); }

  QTemporaryDir FSettings;
};

// Runs Action once, as soon as Condition holds, from the event loop that runs then (also a
// modal window's own loop).
void WhenTrue(QObject* Owner, std::function<bool()> Condition, std::function<void()> Action) {
  // The timer is parented to Owner, so it goes away with the owner if the condition never holds;
  // polling every 20 ms lets it fire from whatever loop runs, including a modal window's own.
  auto* timer = new QTimer(Owner);
  QObject::connect(timer, &QTimer::timeout, Owner, [timer, Condition, Action] {
    if (!Condition()) return;
    // Stopped before Action, because Action may spin its own event loop, and a timer still running
    // would call it a second time.
    timer->stop();
    timer->deleteLater();
    Action();
  });
  timer->start(20);
}

QString PdfText(const QString& FileName) {
  QProcess pdftotext;
  // The "-" argument makes pdftotext write to standard output; a missing tool fails the
  // expectation and yields empty text.
  pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), FileName, QStringLiteral("-")});
  EXPECT_TRUE(pdftotext.waitForFinished(30000)) << "pdftotext (poppler-utils) did not run";
  return QString::fromUtf8(pdftotext.readAllStandardOutput());
}

// Each channel may differ by at most Tolerance; with 12, the pixel (140,200,230) matches
// (150,191,237) because the gaps are 10, 9 and 7.
bool NearColour(QRgb Pixel, QColor Expected, int Tolerance) {
  return std::abs(qRed(Pixel) - Expected.red()) <= Tolerance && std::abs(qGreen(Pixel) - Expected.green()) <= Tolerance &&
         std::abs(qBlue(Pixel) - Expected.blue()) <= Tolerance;
}

TEST_F(ReportingFormServerTest, TheMenuOpensTheReportWhichShowsOneGroupPerServerWithItsCountInPreviewPdfAndExports) {
  // Two full backups of the same database give each server entry two history rows.
  for (const char* file : {"first", "second"})
    ASSERT_EQ(Call(e2e::JobCommand("backup", e2e::FullBackupPayload(e2e::kSampleDatabase, Folder("backups"), file))).Code,
              "0");
  const std::string port = std::to_string(Server().Port());
  // Two names for one instance, loopback address and localhost on the same port, so the same
  // history appears under two servers.
  const std::string byAddress = "127.0.0.1," + port, byName = "localhost," + port;
  WriteServerList({byAddress, byName});

  TArkwellManagerForm window(FSettings.path());
  window.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.FirstActivationDone(); }, 5000));
  ASSERT_EQ(window.Servers().Count(), 2);
  // Waits, for up to 90 seconds, until both entries have finished refreshing, are ready and hold
  // both backups.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (int i = 0; i < 2; ++i) {
          jobs::TServerInfo& server = *window.Servers().Items(i);
          if (server.FRefreshing || !server.IsReady() || server.FHistory->Count() < 2) return false;
        }
        return true;
      },
      90000));
  // The first server node is selected, so the report opens with that server checked.
  window.Tree().Select(window.Tree().First()->Item(0));
  QAction* launcher = window.findChild<QAction*>(QStringLiteral("actToolsReporting"));
  ASSERT_NE(launcher, nullptr);
  ASSERT_TRUE(launcher->isEnabled());

  TReportDocument document;
  bool disabledWhileGenerating = false;
  bool generated = false;
  QString reportFile;
  const QString screenshot = QDir::temp().filePath(QStringLiteral("arkwell-report-preview.png"));
  // Queued before the trigger, because the trigger blocks in the report window's loop, and this
  // lambda then runs inside that loop; a failing ASSERT inside it leaves only the lambda.
  QTimer::singleShot(0, &window, [&] {
    TReportingForm* form = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (form = window.findChild<TReportingForm*>()) && form->isVisible(); }, 5000));
    reportFile = form->ReportFile();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Reporting"));
    ASSERT_EQ(form->GridViewServers->topLevelItemCount(), 2);
    EXPECT_EQ(form->GridViewServers->topLevelItem(0)->checkState(0), Qt::Checked) << "the selected node's server";
    EXPECT_EQ(form->GridViewServers->topLevelItem(1)->checkState(0), Qt::Unchecked);
    form->GridViewServers->topLevelItem(1)->setCheckState(0, Qt::Checked);
    form->ComboBoxReportType->setCurrentIndex(0);
    // Yesterday to tomorrow brackets the backups just made.
    form->DateTimePickerStartDate->setDate(QDate::currentDate().addDays(-1));
    form->DateTimePickerEndDate->setDate(QDate::currentDate().addDays(1));
    WhenTrue(form, [form] { return form->Preview() && form->Preview()->isVisible(); },
             [&, form] {
               QTest::qWait(300);  // the preview draws its pages
               EXPECT_EQ(form->Preview()->windowTitle(), QStringLiteral("Report Viewer"));
               EXPECT_NE(form->Preview()->findChild<QWidget*>(QStringLiteral("ButtonExport")), nullptr);
               form->Preview()->grab().save(screenshot);
               document = form->Document();
               generated = true;
               // The preview is accepted first; closing the report window waits for a later turn
               // of the loop, so the preview's own loop has ended by then.
               form->Preview()->accept();
               QTimer::singleShot(0, form, [form] { form->reject(); });
             });
    QTest::mouseClick(form->btnGenerateReport, Qt::LeftButton);
    // Read right after the click returns: a disabled form shows the report is built while the
    // window stays responsive.
    disabledWhileGenerating = !form->isEnabled();
  });
  launcher->trigger();  // returns when the report window has closed

  ASSERT_TRUE(generated);
  EXPECT_TRUE(disabledWhileGenerating);
  EXPECT_TRUE(QFile::exists(reportFile));
  // The report file is placed in the settings folder the window was given.
  EXPECT_EQ(QFileInfo(reportFile).path(), FSettings.path());
  ASSERT_EQ(document.Groups.size(), 2u);
  EXPECT_EQ(document.Groups[0].ServerName, byAddress);
  EXPECT_EQ(document.Groups[1].ServerName, byName);
  for (const TReportGroup& group : document.Groups) {
    ASSERT_EQ(group.Rows.size(), 2u);
    // Rows in a group are ordered by start time.
    EXPECT_LE(group.Rows[0].StartTime, group.Rows[1].StartTime);
    EXPECT_EQ(group.Rows[0].DBName, e2e::kSampleDatabase);
    EXPECT_EQ(group.Rows[0].BackupType, "Full");
    EXPECT_EQ(group.Rows[0].Status, rsSucceeded);
  }
  EXPECT_TRUE(QImage(screenshot).width() > 0);

  // The PDF, read back as text.
  QString error;
  ASSERT_TRUE(ExportReport(document, ekPdf, File("report.pdf"), &error)) << error.toStdString();
  const QString pdf = PdfText(File("report.pdf"));
  EXPECT_EQ(pdf.count(QString::fromStdString(byAddress)), 1) << pdf.toStdString();
  EXPECT_EQ(pdf.count(QString::fromStdString(byName)), 1);
  // "Count: 2" appears once per group, which makes two in total.
  EXPECT_EQ(pdf.count(QStringLiteral("Count: 2")), 2);
  EXPECT_TRUE(pdf.contains(QStringLiteral("Page 1 of 1")));
  EXPECT_TRUE(pdf.contains(QStringLiteral("All backup history (")));
  EXPECT_TRUE(pdf.contains(QStringLiteral("Database")));
  // Two rows per group times two groups gives four occurrences of the database name.
  EXPECT_EQ(pdf.count(QString::fromLatin1(e2e::kSampleDatabase)), 4);

  // The text exports.
  ASSERT_TRUE(ExportReport(document, ekCsv, File("report.csv"), &error)) << error.toStdString();
  QFile csv(File("report.csv"));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  // Lines end with CRLF; the header plus two rows for each of the two servers makes five.
  const QStringList lines = QString::fromUtf8(csv.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines[0], QStringLiteral("Server;Database;Start;End;Type;Size;User Name;Status"));
  for (int i = 1; i < 5; ++i) {
    const QStringList fields = lines[i].split(QLatin1Char(';'));
    ASSERT_EQ(fields.size(), 8) << lines[i].toStdString();
    // Rows 1 and 2 belong to the first group and rows 3 and 4 to the second.
    EXPECT_EQ(fields[0].toStdString(), i <= 2 ? byAddress : byName);
    EXPECT_EQ(fields[1], QString::fromLatin1(e2e::kSampleDatabase));
    EXPECT_EQ(fields[4], QStringLiteral("Full"));
    EXPECT_EQ(fields[7], QStringLiteral("Succeeded"));
  }
  for (TReportExportKind kind : {ekHtml, ekRtf}) {
    const QString file = File(kind == ekHtml ? QStringLiteral("report.html") : QStringLiteral("report.rtf"));
    ASSERT_TRUE(ExportReport(document, kind, file, &error)) << error.toStdString();
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(in.readAll());
    EXPECT_EQ(text.count(QString::fromStdString(byAddress)), 1) << file.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("Count: 2")), 2) << file.toStdString();
  }

  // The pictures: one page each, the title band in light blue, the page white.
  const struct {
    TReportExportKind Kind;
    const char* Name;
    int Tolerance;
  } pictures[] = {{ekBitmap, "report.bmp", 0}, {ekJpeg, "report.jpg", 12}, {ekGif, "report.gif", 26}};
  for (const auto& picture : pictures) {
    const QString file = File(QString::fromLatin1(picture.Name));
    ASSERT_TRUE(ExportReport(document, picture.Kind, file, &error)) << error.toStdString();
    // A second page file would exist only for a report longer than one page.
    EXPECT_FALSE(QFile::exists(PageFileName(file, 1))) << "one page only";
    const QImage image(file);
    ASSERT_FALSE(image.isNull()) << picture.Name;
    EXPECT_EQ(image.size(), QSize(793, 1123)) << picture.Name;
    // One point is checked in the title band and one in the page body.
    EXPECT_TRUE(NearColour(image.pixel(740, 50), QColor(150, 191, 237), picture.Tolerance)) << picture.Name;
    EXPECT_TRUE(NearColour(image.pixel(400, 900), Qt::white, picture.Tolerance)) << picture.Name;
  }
}

TEST_F(ReportingFormServerTest, WithUpdateCheckedTheHistoryIsReloadedFirstAndTheReportFollowsOnceItsProgressWindowCloses) {
  // One backup is fetched before the window opens; the second, made later, is one the console has
  // not yet seen.
  ASSERT_EQ(Call(e2e::JobCommand("backup", e2e::FullBackupPayload(e2e::kSampleDatabase, Folder("backups"), "one"))).Code,
            "0");
  const std::string name = "127.0.0.1," + std::to_string(Server().Port());
  WriteServerList({name});
  TArkwellManagerForm window(FSettings.path());
  window.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.FirstActivationDone(); }, 5000));
  jobs::TServerInfo& server = *window.Servers().Items(0);
  // Waits until the console holds exactly the first backup.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server.FRefreshing && server.IsReady() && server.FHistory->Count() == 1; },
                              90000));
  // A backup the console has not fetched yet.
  ASSERT_EQ(Call(e2e::JobCommand("backup", e2e::FullBackupPayload(e2e::kSampleDatabase, Folder("backups"), "two"))).Code,
            "0");
  window.Tree().Select(window.Tree().First()->Item(0));

  TReportDocument document;
  bool generated = false, disabledDuringReload = false, progressClosed = false;
  QTimer::singleShot(0, &window, [&] {
    TReportingForm* form = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (form = window.findChild<TReportingForm*>()) && form->isVisible(); }, 5000));
    form->DateTimePickerStartDate->setDate(QDate::currentDate().addDays(-1));
    form->DateTimePickerEndDate->setDate(QDate::currentDate().addDays(1));
    // With refresh checked, generating first reloads the history behind a progress window.
    form->CheckBoxRefresh->setChecked(true);
    // Finds the visible progress window among the top-level widgets, or returns null while none is
    // shown.
    const auto progressForm = []() -> QWidget* {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QStringLiteral("InProgressForm") && widget->isVisible()) return widget;
      return nullptr;
    };
    WhenTrue(form,
             [progressForm] {
               QWidget* progress = progressForm();
               auto* close = progress ? progress->findChild<QPushButton*>(QStringLiteral("btnHide")) : nullptr;
               // The reload counts as finished once the progress window's button is enabled and
               // reads "&Close".
               return close && close->isEnabled() && close->text() == QStringLiteral("&Close");
             },
             [&, form, progressForm] {
               // Read while the progress window is still open: the report form stays disabled for
               // the whole reload.
               disabledDuringReload = !form->isEnabled();
               // The report follows only after this close, which the preview wait below depends
               // on.
               QTest::mouseClick(progressForm()->findChild<QPushButton*>(QStringLiteral("btnHide")), Qt::LeftButton);
               progressClosed = true;
             });
    WhenTrue(form, [form] { return form->Preview() && form->Preview()->isVisible(); },
             [&, form] {
               document = form->Document();
               generated = true;
               form->Preview()->accept();
               QTimer::singleShot(0, form, [form] { form->reject(); });
             });
    QTest::mouseClick(form->btnGenerateReport, Qt::LeftButton);
  });
  window.findChild<QAction*>(QStringLiteral("actToolsReporting"))->trigger();

  EXPECT_TRUE(progressClosed);
  EXPECT_TRUE(disabledDuringReload);
  ASSERT_TRUE(generated);
  ASSERT_EQ(document.Groups.size(), 1u);
  EXPECT_EQ(document.Groups[0].ServerName, name);
  // The second row can only come from the reload started by the checked refresh.
  EXPECT_EQ(document.Groups[0].Rows.size(), 2u) << "the backup made after the console's refresh is listed";
}

}  // namespace
}  // namespace console::gui
