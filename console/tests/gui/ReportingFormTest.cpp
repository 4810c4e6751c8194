// The report window on servers whose history is set by the test: which servers it lists,
// what its controls mean, a run of many rows over several pages, and a work file that
// cannot be made.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QDateEdit>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>

#include "console/gui/report/ReportMailForm.h"
#include "console/gui/report/ReportingForm.h"
#include "console/core/ReportExport.h"
#include "console/gui/widgets/ImageLists.h"
#include "console/gui/widgets/Seams.h"
#include "jobs/server/ServerList.h"
#include "jobs/util/DayNumber.h"
#include "jobs/util/tests/SmtpPeer.h"

namespace console::gui {
namespace {

// Counts whole days from 30 December 1899 to the current date, so that Today() + 0.5 is noon today
// in the same day numbers the filters and log times use. For example, 1 January 1900 gives 2.
double Today() { return static_cast<double>(QDate(1899, 12, 30).daysTo(QDate::currentDate())); }

// Adds a server under the key "{Name}" (for example "{READY1}") whose connection names Name, with
// the given state and agent flag. Returns the list's entry so that the caller can fill its
// history.
jobs::TServerInfo& AddServer(jobs::TServerList& List, const std::string& Name, jobs::TServerState State,
                             bool AgentInstalled) {
  jobs::TServerInfo& server = *List.Add("{" + Name + "}");
  jobs::TConnectionProperties login;
  login.ServerName = Name;
  server.SetConnectionProperties(login);
  server.SetState(State);
  server.FServiceProperties.Installed = AgentInstalled;
  return server;
}

// Appends Count full ("D") backups of db0, db1, and so on, to Server's history. Entry i starts i
// minutes after From and lasts 30 seconds. Odd indexes fail, so 120 entries give 60 failures and
// 60 entries give 30.
void AddBackups(jobs::TServerInfo& Server, int Count, double From) {
  for (int i = 0; i < Count; ++i) {
    jobs::TLogInfo& entry = *Server.FHistory->Add();
    entry.FKind = jobs::lkBackup;
    entry.FBackup.DBName = "db" + std::to_string(i);
    entry.FBackup.StartTime = From + i * jobs::TimeToDayFraction(0, 1, 0);
    entry.FBackup.EndTime = entry.FBackup.StartTime + jobs::TimeToDayFraction(0, 0, 30);
    entry.FBackup.BackupType = "D";
    entry.FBackup.ReturnCode = i % 2 ? -1 : 0;  // every second one failed
    entry.FBackup.DataSize = 2048;
    entry.FBackup.UserName = "sa";
  }
}

// Runs pdftotext with -layout, which keeps a form feed after each page, and writes the text to
// standard output ("-"). Waits up to 30 s. A run that does not finish is only a failed
// expectation, and whatever output exists is returned, possibly empty.
QString PdfText(const QString& FileName) {
  QProcess pdftotext;
  pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), FileName, QStringLiteral("-")});
  EXPECT_TRUE(pdftotext.waitForFinished(30000)) << "pdftotext (poppler-utils) did not run";
  return QString::fromUtf8(pdftotext.readAllStandardOutput());
}

// Appends FileName to Options and runs pdfinfo. With no options it prints the document's info
// fields; with -meta it prints its XML metadata.
QString PdfInfo(const QString& FileName, QStringList Options) {
  QProcess pdfinfo;
  pdfinfo.start(QStringLiteral("pdfinfo"), Options << FileName);
  EXPECT_TRUE(pdfinfo.waitForFinished(30000)) << "pdfinfo (poppler-utils) did not run";
  return QString::fromUtf8(pdfinfo.readAllStandardOutput());
}

// Gives each test a new temporary folder that holds the form's work file and any exported files.
class ReportingFormTest : public ::testing::Test {
 protected:
  QString ReportFile() const { return FFolder.filePath(QStringLiteral("Reporting.dat")); }
  // Presses Generate Report and waits for the preview; closes it at once. False when no
  // preview came.
  bool GenerateAndClosePreview(TReportingForm& Form, bool* DisabledMeanwhile) {
    // Set by the poll once it has seen a visible preview and accepted it. The wait below needs
    // this as well as the end of generation, so a run that never shows a preview ends in a
    // timeout.
    bool shown = false;
    // The timer belongs to Form and fires from the event loop, so it also runs while qWaitFor
    // processes events after the click.
    auto* poll = new QTimer(&Form);
    QObject::connect(poll, &QTimer::timeout, &Form, [&Form, &shown, poll] {
      if (!Form.Preview() || !Form.Preview()->isVisible()) return;
      poll->stop();
      shown = true;
      Form.Preview()->accept();
    });
    poll->start(20);
    QTest::mouseClick(Form.btnGenerateReport, Qt::LeftButton);
    *DisabledMeanwhile = !Form.isEnabled();
    // Waits up to 20 s for three things: the preview was seen, generation has ended and the form
    // is enabled again. Returns false if they do not all happen in time.
    const bool ended = QTest::qWaitFor([&] { return shown && !Form.Generating() && Form.isEnabled(); }, 20000);
    // Deleted here rather than left to Form. Otherwise a second call on the same form would leave
    // a first, stopped timer alive beside the new one.
    delete poll;
    return ended;
  }

  QTemporaryDir FFolder;
};

TEST_F(ReportingFormTest, ListsOnlyReadyServersChecksTheSelectedOneAndNeedsACheckToGenerate) {
  jobs::TServerList servers;
  // Of the four servers, only READY1 and READY2 are connected with the agent installed. Only these
  // two are expected in the grid, in list order.
  AddServer(servers, "READY1", jobs::ssConnected, true);
  AddServer(servers, "NOAGENT", jobs::ssConnected, false);
  AddServer(servers, "BROKEN", jobs::ssError, true);
  AddServer(servers, "READY2", jobs::ssConnected, true);
  TReportingForm form(nullptr, ReportFile());
  form.Open(servers, nullptr);
  ASSERT_EQ(form.GridViewServers->topLevelItemCount(), 2);
  EXPECT_EQ(form.GridViewServers->topLevelItem(0)->text(0), QStringLiteral("READY1"));
  EXPECT_EQ(form.GridViewServers->topLevelItem(1)->text(0), QStringLiteral("READY2"));
  EXPECT_FALSE(form.btnGenerateReport->isEnabled()) << "nothing checked";
  form.GridViewServers->topLevelItem(1)->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(form.btnGenerateReport->isEnabled());
  // The grid's row 1 is READY2, the fourth server added. CheckedServers answers 3, its place in
  // the server list, and not the grid row.
  EXPECT_EQ(form.CheckedServers(), std::vector<int>{3}) << "the index in the server list";
  form.GridViewServers->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
  EXPECT_FALSE(form.btnGenerateReport->isEnabled());

  // The defaults: today from its first millisecond to its last, all backups.
  EXPECT_EQ(form.ComboBoxReportType->currentText(), QStringLiteral("All backup history"));
  EXPECT_FALSE(form.CheckBoxRefresh->isChecked());
  const TReportFilter filter = form.Filter();
  EXPECT_EQ(filter.Type, rtAllBackups);
  EXPECT_NEAR(filter.RangeStart, Today() + 0.001 / 86400, 1e-9);
  EXPECT_NEAR(filter.RangeEnd, Today() + 86399.999 / 86400, 1e-9);
  // Index 2 is the failed-backups type, as the check on Filter().Type below confirms.
  form.ComboBoxReportType->setCurrentIndex(2);
  form.DateTimePickerStartTime->setTime(QTime(8, 30, 0));
  form.DateTimePickerEndDate->setDate(QDate::currentDate().addDays(1));
  form.DateTimePickerEndTime->setTime(QTime(6, 0, 0));
  EXPECT_EQ(form.Filter().Type, rtFailedBackups);
  // A start at 08:30 today is Today() + 8.5 / 24, about Today() + 0.354167. The end at 06:00
  // tomorrow is Today() + 1 + 0.25.
  EXPECT_NEAR(form.Filter().RangeStart, Today() + 8.5 / 24, 1e-9);
  EXPECT_NEAR(form.Filter().RangeEnd, Today() + 1 + 6.0 / 24, 1e-9);

  // The help window is looked up by its object name among the visible top-level windows, not
  // through the form.
  QTest::keyClick(&form, Qt::Key_F1);
  QTextBrowser* help = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == QStringLiteral("HelpWindow") && widget->isVisible())
      help = widget->findChild<QTextBrowser*>(QStringLiteral("HelpBrowser"));
  ASSERT_NE(help, nullptr) << "F1 shows the window's help page";
  EXPECT_TRUE(help->toPlainText().contains(QStringLiteral("Generate Report")));
  // Closed here so that the visible help window does not carry over into the tests that follow.
  help->window()->close();
}

TEST_F(ReportingFormTest, FailedBackupsOfManyRowsRunOverSeveralNumberedPagesAndASecondRunStartsAfresh) {
  jobs::TServerList servers;
  AddServer(servers, "SQL1", jobs::ssConnected, true);
  AddServer(servers, "SQL2", jobs::ssConnected, true);
  // SQL1's 120 backups run from 01:00 to just before 03:00 today. All of them fall inside the
  // default range, and half fail.
  AddBackups(*servers.Items(0), 120, Today() + 1.0 / 24);  // names sharing a first letter
  // SQL2's 60 backups start 30 seconds after SQL1's, so the two servers' times interleave. 30 of
  // them fail.
  AddBackups(*servers.Items(1), 60, Today() + 1.0 / 24 + 30 / 86400.0);
  TReportingForm form(nullptr, ReportFile());
  form.Open(servers, nullptr);
  for (int row = 0; row < 2; ++row) form.GridViewServers->topLevelItem(row)->setCheckState(0, Qt::Checked);
  // The failed-backups type: of the 180 rows, only the 90 failures are expected in the document.
  form.ComboBoxReportType->setCurrentIndex(2);
  form.show();

  bool disabled = false;
  ASSERT_TRUE(GenerateAndClosePreview(form, &disabled));
  // Read right after the click returns, while generation is still running.
  EXPECT_TRUE(disabled) << "the window is disabled while it generates";
  const TReportDocument& document = form.Document();
  ASSERT_EQ(document.Groups.size(), 2u);
  EXPECT_EQ(document.Groups[0].ServerName, "SQL1");
  EXPECT_EQ(document.Groups[0].Rows.size(), 60u);
  EXPECT_EQ(document.Groups[1].ServerName, "SQL2");
  EXPECT_EQ(document.Groups[1].Rows.size(), 30u);
  for (const TReportGroup& group : document.Groups)
    for (const TReportRow& row : group.Rows) EXPECT_EQ(row.Status, rsFailed);
  // The page count comes from the document itself. Both exports are then checked against that
  // count.
  const int pages = static_cast<int>(document.Pages.size());
  ASSERT_GE(pages, 2);
  EXPECT_TRUE(document.Title.rfind("Failed backups (", 0) == 0) << document.Title;

  QString error;
  const QString pdf = FFolder.filePath(QStringLiteral("many.pdf"));
  ASSERT_TRUE(ExportReport(document, ekPdf, pdf, &error)) << error.toStdString();
  const QString text = PdfText(pdf);
  for (int page = 1; page <= pages; ++page)
    EXPECT_TRUE(text.contains(QStringLiteral("Page %1 of %2").arg(page).arg(pages))) << page;
  // pdftotext ends each page with a form feed, so the count of form feeds equals the number of
  // pages.
  EXPECT_EQ(text.count(QStringLiteral("\f")), pages) << "one form feed per page";
  EXPECT_TRUE(text.contains(QStringLiteral("Count: 60")));
  EXPECT_TRUE(text.contains(QStringLiteral("Count: 30")));
  const QString info = PdfInfo(pdf, {});
  // The regular expression allows any run of spaces, because pdfinfo aligns the value column.
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Creator: +Norvale Software")))) << info.toStdString();
  const QString metadata = PdfInfo(pdf, {QStringLiteral("-meta")});
  EXPECT_TRUE(metadata.contains(QStringLiteral("<dc:creator><rdf:Seq><rdf:li>Norvale Software</rdf:li>"))) << metadata.toStdString();

  // The bitmap export writes one file per page.
  const QString bitmap = FFolder.filePath(QStringLiteral("many.bmp"));
  ASSERT_TRUE(ExportReport(document, ekBitmap, bitmap, &error)) << error.toStdString();
  // Each page index from 0 to pages - 1 must name a readable image. The check on the next line
  // shows that no file exists for the index one past the last page.
  for (int page = 0; page < pages; ++page) EXPECT_FALSE(QImage(PageFileName(bitmap, page)).isNull()) << page;
  EXPECT_FALSE(QFile::exists(PageFileName(bitmap, pages)));

  // A second run with one server lists only its rows.
  form.GridViewServers->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  // Index 0 is all backups, so SQL2's 60 rows are expected, failed and successful alike. Nothing
  // is left over from the first run's 90 rows.
  form.ComboBoxReportType->setCurrentIndex(0);
  ASSERT_TRUE(GenerateAndClosePreview(form, &disabled));
  ASSERT_EQ(form.Document().Groups.size(), 1u);
  EXPECT_EQ(form.Document().Groups[0].ServerName, "SQL2");
  EXPECT_EQ(form.Document().Groups[0].Rows.size(), 60u);
}

// The picture the report draws for Row, as an image.
QImage RowPicture(const TReportRow& Row) {
  // Decodes the bytes in Row.Graph. The result is converted to ARGB32 so that both sides of an
  // image comparison share one pixel format.
  QImage image;
  image.loadFromData(reinterpret_cast<const uchar*>(Row.Graph.data()), static_cast<qsizetype>(Row.Graph.size()));
  return image.convertToFormat(QImage::Format_ARGB32);
}

// Picture Index of List, converted to ARGB32 like RowPicture so that the two can be compared.
QImage ListPicture(const TImageList& List, int Index) { return List.Image(Index).toImage().convertToFormat(QImage::Format_ARGB32); }

TEST_F(ReportingFormTest, AStoppedRunIsDrawnAsStoppedWithTheHistoryViewsPictureAndAFailureAsFailed) {
  jobs::TServerList servers;
  AddServer(servers, "SQL1", jobs::ssConnected, true);
  AddBackups(*servers.Items(0), 3, Today() + 1.0 / 24);  // succeeded, failed, succeeded
  // The third entry becomes a failure whose text reports a stop. It differs from the failed second
  // entry only in ReturnInfo, so the stopped status can only come from that text.
  jobs::TBackupLogProperties& stopped = servers.Items(0)->FHistory->Items(2)->FBackup;
  stopped.ReturnCode = -1;
  stopped.ReturnInfo = "Backing up db2\r\n\r\nThe operation was stopped at 01:02:00.";
  TReportingForm form(nullptr, ReportFile());
  form.Open(servers, nullptr);
  form.GridViewServers->topLevelItem(0)->setCheckState(0, Qt::Checked);
  form.show();
  bool disabled = false;
  ASSERT_TRUE(GenerateAndClosePreview(form, &disabled));
  ASSERT_EQ(form.Document().Groups.size(), 1u);
  const std::vector<TReportRow>& rows = form.Document().Groups[0].Rows;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Status, rsSucceeded);
  EXPECT_EQ(rows[1].Status, rsFailed);
  EXPECT_EQ(rows[2].Status, rsStopped);
  EXPECT_EQ(ReportStatusText(rows[2].Status), "Canceled");
  // The stopped row is expected to show the in-progress list's canceled picture. Failure and
  // success rows use the info list's pictures.
  const QImage canceled = ListPicture(CommonResources().ImageListInProgress, kStatePictureCanceled);
  EXPECT_EQ(RowPicture(rows[2]), canceled) << "the History view's picture of a stopped run";
  EXPECT_EQ(RowPicture(rows[1]), ListPicture(CommonResources().cxImageListInfo16, kInfoFailure));
  EXPECT_NE(RowPicture(rows[1]), canceled);
  EXPECT_EQ(RowPicture(rows[0]), ListPicture(CommonResources().cxImageListInfo16, kInfoSuccess));
}

TEST_F(ReportingFormTest, AWorkFileThatCannotBeMadeIsShownWhenGeneratingAndNoPreviewOpens) {
  jobs::TServerList servers;
  AddServer(servers, "SQL1", jobs::ssConnected, true);
  AddBackups(*servers.Items(0), 3, Today() + 0.5);
  // Creates a plain file named "blocker". The work file's folder, blocker/, then already exists as
  // a file.
  QFile blocker(FFolder.filePath(QStringLiteral("blocker")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  TReportingForm form(nullptr, FFolder.filePath(QStringLiteral("blocker/Reporting.dat")));  // a file as its folder
  form.Open(servers, nullptr);
  form.GridViewServers->topLevelItem(0)->setCheckState(0, Qt::Checked);
  // The next message box is answered with OK and its text recorded, so the click below does not
  // wait on a dialog.
  SetNextAnswer(QMessageBox::Ok);
  // The count is taken before the click, so exactly one new message is expected from it.
  const int answered = static_cast<int>(AnsweredTexts().size());
  QTest::mouseClick(form.btnGenerateReport, Qt::LeftButton);
  ASSERT_EQ(AnsweredTexts().size(), answered + 1);
  EXPECT_TRUE(AnsweredTexts().back().startsWith(QStringLiteral("The report's work file cannot be used: ")))
      << AnsweredTexts().back().toStdString();
  EXPECT_TRUE(AnsweredTexts().back().contains(QStringLiteral("blocker/Reporting.dat")));
  // After the failure, the form has no preview, is enabled again and is no longer generating.
  EXPECT_EQ(form.Preview(), nullptr);
  EXPECT_TRUE(form.isEnabled());
  EXPECT_FALSE(form.Generating());
}

TEST_F(ReportingFormTest, TheMailExportSendsTheReportAsAPdfFileAndRemembersItsSettings) {
  // Points the stored settings at a folder inside the temporary directory. The test starts with no
  // remembered settings, and what it saves goes away with the folder.
  setenv("ARKWELL_REGISTRY_DIR", FFolder.filePath(QStringLiteral("keys")).toUtf8().constData(), 1);
  TReportRow row;
  row.ServerName = "SQL1";
  row.DBName = "Sales";
  const TReportDocument document = MakeReportDocument("All backup history (a - b)", {row});
  // A local SMTP peer on Port() that receives the message. Message() later returns what was sent.
  SmtpPeer peer;
  {
    TReportMailForm form(document);
    EXPECT_EQ(form.EditPort->value(), 25);
    EXPECT_EQ(form.EditSubject->text(), QStringLiteral("All backup history (a - b)"));
    form.EditTo->setText(QStringLiteral("not an address"));
    form.EditFrom->setText(QStringLiteral("console@example.com"));
    form.EditHost->setText(QStringLiteral("127.0.0.1"));
    SetNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(form.btnSend, Qt::LeftButton);
    // The invalid recipient is refused with a message, and no sending starts.
    EXPECT_EQ(AnsweredTexts().back(), QStringLiteral("Please enter a valid e-mail address."));
    EXPECT_FALSE(form.Sending());

    form.EditTo->setText(QStringLiteral("dba@example.com"));
    // The port is set to the peer's, so the mail goes to the local peer and not to port 25.
    form.EditPort->setValue(peer.Port());
    form.EditPassword->setText(QStringLiteral("secret"));
    form.MemoText->setPlainText(QStringLiteral("Last night's backups."));
    SetNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(form.btnSend, Qt::LeftButton);
    // Sending has begun but not ended when the click returns. The form stays disabled until the
    // wait below sees Sending() turn false.
    EXPECT_TRUE(form.Sending());
    EXPECT_FALSE(form.isEnabled()) << "disabled while the mail is on its way";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Sending(); }, 20000));
    EXPECT_EQ(AnsweredTexts().back(), QStringLiteral("The report was sent."));
    EXPECT_EQ(form.result(), QDialog::Accepted);
  }
  const std::string message = peer.Message();
  // The subject defaults to the document's title.
  EXPECT_NE(message.find("Subject: All backup history (a - b)\r\n"), std::string::npos) << message.substr(0, 600);
  EXPECT_NE(message.find("Last night's backups."), std::string::npos);
  EXPECT_NE(message.find("Content-Type: application/pdf; name=\"Report.pdf\""), std::string::npos);
  EXPECT_NE(message.find("JVBERi0"), std::string::npos) << "the file begins with %PDF-";

  TReportMailForm again(document);  // the settings come back, the password does not
  EXPECT_EQ(again.EditTo->text(), QStringLiteral("dba@example.com"));
  EXPECT_EQ(again.EditHost->text(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(again.EditPort->value(), peer.Port());
  EXPECT_TRUE(again.EditPassword->text().isEmpty());
  // Removed so that later tests do not use this test's settings folder.
  unsetenv("ARKWELL_REGISTRY_DIR");
}

}  // namespace
}  // namespace console::gui
