// The progress window: reports of a worker applied in order, the outcome in the title,
// Copy, Hide and the completion pop-up, Retry, and a task that a window waits for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>

#include "console/gui/frame/InProgressForm.h"
#include "console/gui/widgets/PopForm.h"
#include "console/gui/widgets/Seams.h"
#include "console/tests/gui/TestTask.h"

namespace console::gui {
namespace {

using testing::TTestTask;

// Each test installs the progress-window factory first, so every task's ProgressForm() is a
// TInProgressForm. Form() relies on that cast. The log-shipping tests clear the factory in their
// TearDown, so a later test cannot rely on a factory left over from another.
class InProgressFormTest : public ::testing::Test {
 protected:
  void SetUp() override { jobs::TBaseInfo::SetProgressFormFactory(TInProgressForm::Factory()); }
  // The dynamic_cast result is dereferenced unchecked, so Form may only be called after Execute
  // has made the window through the factory.
  static TInProgressForm& Form(jobs::TBaseInfo& Task) { return *dynamic_cast<TInProgressForm*>(Task.ProgressForm()); }
  // Looks a button up by object name; the tests dereference the result directly, so a renamed
  // button turns into a crash rather than a failure.
  static QPushButton* Button(jobs::TBaseInfo& Task, const char* Name) {
    return Form(Task).findChild<QPushButton*>(QString::fromLatin1(Name));
  }
  // qWaitFor keeps processing events while it polls Running(), which lets the reports the worker
  // hands to the UI thread be applied. An ASSERT in a void helper only returns from the helper, so
  // after the 5 s timeout the calling test carries on.
  static void WaitForEnd(jobs::TBaseInfo& Task) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form(Task).Running(); }, 5000));
  }
};

// Row 0 gets 200 in-progress reports and then a success, so a row left in another state or with
// another detail would show reports applied out of order. The row-7 report targets a row the
// two-step task does not have, and the row count stays 2.
TEST_F(InProgressFormTest, AWorkersReportsAreAppliedInOrderAndCopyGivesTheExactText) {
  std::vector<testing::TReportStep> reports;
  for (int i = 0; i < 200; ++i) reports.push_back({0, jobs::psInProgress, "pass " + std::to_string(i)});
  reports.push_back({0, jobs::psSuccessful, "This operation completed successfully."});
  reports.push_back({1, jobs::psInProgress, "This operation is in progress."});
  reports.push_back({1, jobs::psFailed, "This operation failed with errors.\r\n\r\nDisk full"});
  // Row index 7 is past the task's two steps; the checks below show it neither adds a row nor
  // changes the outcome.
  reports.push_back({7, jobs::psFailed, "a row that does not exist"});
  TTestTask task("SQL01", "Backup", {"Connect", "Back up Sales"}, reports);
  task.Execute();
  TInProgressForm& form = Form(task);
  EXPECT_TRUE(form.isVisible());
  WaitForEnd(task);

  // The title is "<server>: <task name> - <outcome>", and one failed row makes the outcome Failed.
  EXPECT_EQ(form.Title(), "SQL01: Backup - Failed");
  // Once a run has ended with a failure, Retry shows, Cancel goes, and Hide becomes Close with its
  // Alt key on the l.
  EXPECT_TRUE(Button(task, "btnRetry")->isVisible());
  EXPECT_FALSE(Button(task, "btnCancel")->isVisible());
  EXPECT_EQ(Button(task, "btnHide")->text(), "C&lose");
  const std::vector<TStepRow> rows = form.Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].State, jobs::psSuccessful);
  EXPECT_EQ(rows[0].Detail, "This operation completed successfully.");
  EXPECT_EQ(rows[1].State, jobs::psFailed);

  // Each heading is framed by CRLF pairs and underlined, with '=' for the window and '-' for each
  // row. The underline grows with the heading: the 22-character row heading gets a line two longer
  // than the 20-character one. The row details follow, with their own CRLFs kept, and none of the
  // "pass" reports survive.
  QTest::mouseClick(Button(task, "btnCopy"), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(),
            "\r\n\r\nSQL01: Backup - Failed\r\n========================\r\n\r\n"
            "\r\n\r\nConnect - Successful\r\n----------------------\r\n\r\n"
            "This operation completed successfully.\r\n\r\n"
            "\r\n\r\nBack up Sales - Failed\r\n------------------------\r\n\r\n"
            "This operation failed with errors.\r\n\r\nDisk full\r\n\r\n");

  // Close hides the window. Finished is already true because the worker ended before the click.
  QTest::mouseClick(Button(task, "btnHide"), Qt::LeftButton);  // Close
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(task.RunProperties().Finished);
}

// Row 0 carries a 31-line report, all of which must reach the detail pane with at least 9 lines in
// view, while the grid keeps room for three 18-pixel rows.
TEST_F(InProgressFormTest, TheDetailShowsALongReportAndTakesWhatTheWindowGrowsBy) {
  std::string report = "This operation completed successfully.\r\n";
  for (int i = 0; i < 30; ++i) report += "Report line " + std::to_string(i) + "\r\n";
  TTestTask task("SQL01", "Back Up", {"Performing full backups", "Updating SQL Server Information"},
                 {{0, jobs::psSuccessful, report}, {1, jobs::psSuccessful, ""}});
  task.Execute();
  WaitForEnd(task);
  TInProgressForm& form = Form(task);
  auto* rows = form.findChild<QTreeWidget*>("GridViewProgress");
  auto* detail = form.findChild<QPlainTextEdit*>("MemoDetail");
  ASSERT_NE(detail, nullptr);
  // Selecting a row is what loads its Detail into MemoDetail; processEvents lets the selection
  // handler run before the text is read.
  rows->setCurrentItem(rows->topLevelItem(0));
  QApplication::processEvents();
  EXPECT_TRUE(detail->toPlainText().contains("Report line 29"));
  // Dividing the viewport height by the line spacing counts the whole lines in view.
  EXPECT_GE(detail->viewport()->height() / detail->fontMetrics().lineSpacing(), 9) << "lines of the report in view";
  EXPECT_GE(rows->viewport()->height(), 3 * 18) << "room for a few rows still";

  // Both heights are saved first so the growth can be measured exactly. Of the 200 extra pixels,
  // all go to the detail and none to the grid; the extra width changes neither height.
  const int detailHeight = detail->height(), rowsHeight = rows->height();
  form.resize(form.width() + 100, form.height() + 200);
  QApplication::processEvents();
  EXPECT_EQ(detail->height(), detailHeight + 200);
  EXPECT_EQ(rows->height(), rowsHeight);
  form.close();
}

TEST_F(InProgressFormTest, EscHidesARunningWindowEnterAndEscCloseAFinishedOneAndItStaysAboveTheMainWindowOnly) {
  QWidget main;
  main.show();
  // The owner is static state, so the test sets it back to nullptr at the end. Otherwise later
  // windows would get a transient parent that points at this destroyed local widget.
  TInProgressForm::SetOwnerWindow(&main);
  TTestTask task("SQL01", "Backup", {"Back up Sales"}, {{0, jobs::psSuccessful, "done"}});
  // HoldWorker keeps the worker blocked until Release, so the window can be checked while it is
  // still running.
  task.HoldWorker = true;
  task.Execute();
  TInProgressForm& form = Form(task);
  ASSERT_TRUE(form.isVisible());
  // The window is not stay-on-top. It keeps above the main window only by being transient for it.
  EXPECT_FALSE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  ASSERT_NE(form.windowHandle(), nullptr);
  EXPECT_EQ(form.windowHandle()->transientParent(), main.windowHandle());
  // Esc on a running task only hides the window, and Running() stays true.
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible()) << "Esc hides a running task's window";
  EXPECT_TRUE(form.Running());
  // The window is shown again so that Return and Esc after the end have a visible window to act
  // on.
  form.show();
  task.Release();
  WaitForEnd(task);
  Button(task, "btnCopy")->setFocus();
  // Return on a focused push button clicks that button, here Copy, so the window stays and the
  // clipboard gets the text.
  QTest::keyClick(Button(task, "btnCopy"), Qt::Key_Return);  // the focused button, not Close
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(QApplication::clipboard()->text().contains("Back up Sales - Successful"));
  // With focus on the tree, which is not a button, Return falls to the default button, Close.
  form.findChild<QTreeWidget*>("GridViewProgress")->setFocus();
  QTest::keyClick(form.findChild<QTreeWidget*>("GridViewProgress"), Qt::Key_Return);
  EXPECT_FALSE(form.isVisible()) << "Enter presses Close";
  EXPECT_TRUE(task.RunProperties().Finished);
  form.show();
  // Once the task is finished, Esc closes the window rather than merely hiding it.
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible()) << "Esc closes";
  TInProgressForm::SetOwnerWindow(nullptr);
}

// Traced cases: with an empty server the "S: " prefix is dropped. With no reports at all the
// outcome is still Successful. A failed row followed by a canceled one gives Canceled and no
// Retry. A row left in progress when the worker ends counts as Failed and offers Retry.
TEST_F(InProgressFormTest, TheTitleNamesTheOutcome) {
  const struct {
    std::string Server;
    std::vector<testing::TReportStep> Reports;
    QString Title;
    bool Retry;
  } cases[] = {
      {"", {{0, jobs::psSuccessful, ""}}, "Update server history - Successful", false},
      {"", {}, "Update server history - Successful", false},  // every row pending
      {"S", {{0, jobs::psFailed, ""}, {1, jobs::psCanceled, ""}}, "S: Update server history - Canceled", false},
      {"S", {{0, jobs::psSuccessful, ""}, {1, jobs::psInProgress, ""}}, "S: Update server history - Failed", true},
  };
  // Each case gets its own task, and its window is closed before the next case starts.
  for (const auto& c : cases) {
    TTestTask task(c.Server, "Update server history", {"one", "two"}, c.Reports);
    task.Execute();
    WaitForEnd(task);
    EXPECT_EQ(Form(task).Title(), c.Title);
    EXPECT_EQ(Button(task, "btnRetry")->isVisible(), c.Retry) << c.Title.toStdString();
    Form(task).close();
  }
}

TEST_F(InProgressFormTest, CancelTellsTheWorkerAndRetryRunsTheTaskAgainInTheSameWindow) {
  TTestTask task("S", "Job", {"one"}, {{0, jobs::psFailed, "broke"}});
  task.HoldWorker = true;
  task.Execute();
  TInProgressForm& form = Form(task);
  EXPECT_EQ(form.Title(), "S: Job - In Progress");
  EXPECT_TRUE(Button(task, "btnCancel")->isVisible());
  QTest::mouseClick(Button(task, "btnCancel"), Qt::LeftButton);
  // IsCanceled is already true before the worker is released, so the Cancel click sets the flag
  // itself and does not wait for the worker.
  EXPECT_TRUE(task.IsCanceled());
  task.Release();
  WaitForEnd(task);
  // Retry reuses the same window, which is checked by address. It resets the rows to the task's
  // single step, clears the cancel flag and puts the title back to In Progress; Runs() counts the
  // executions.
  QTest::mouseClick(Button(task, "btnRetry"), Qt::LeftButton);
  EXPECT_EQ(task.Runs(), 2);
  EXPECT_EQ(&Form(task), &form);
  EXPECT_EQ(form.Rows().size(), 1u);
  EXPECT_FALSE(task.IsCanceled());
  EXPECT_EQ(form.Title(), "S: Job - In Progress");
  // The second run is also released and awaited, so no worker is still running when the task
  // leaves scope.
  task.Release();
  WaitForEnd(task);
}

// Stores each posted message with its LParam instead of delivering it, so the test can see exactly
// what the form sends when it closes.
class TRecordingWindow : public jobs::TNotifyWindow {
 public:
  void PostMessage(unsigned Message, std::intptr_t, std::intptr_t LParam) override { Posted.push_back({Message, LParam}); }
  std::vector<std::pair<unsigned, std::intptr_t>> Posted;
};

TEST_F(InProgressFormTest, ATaskThatAWindowWaitsForCannotBeHiddenAndTellsItsWindowWhenClosed) {
  TRecordingWindow wizard;
  TTestTask task("S", "Job", {"one"}, {{0, jobs::psFailed, "broke"}});
  // With a window waiting on the task, Hide is disabled and close() is refused for as long as the
  // worker runs.
  task.SetNotifyWindow(&wizard);
  task.HoldWorker = true;
  task.Execute();
  EXPECT_FALSE(Button(task, "btnHide")->isEnabled());
  Form(task).close();
  EXPECT_TRUE(Form(task).isVisible());  // refused while it runs
  EXPECT_TRUE(wizard.Posted.empty());
  task.Release();
  WaitForEnd(task);
  QTest::mouseClick(Button(task, "btnHide"), Qt::LeftButton);
  ASSERT_EQ(wizard.Posted.size(), 1u);
  // Closing the finished window posts exactly one WM_TASKCLOSED, with LParam -1.
  EXPECT_EQ(wizard.Posted[0], (std::pair<unsigned, std::intptr_t>{jobs::WM_TASKCLOSED, -1}));
}

TEST_F(InProgressFormTest, AHiddenTaskThatEndsShowsThePopupAndDetailBringsTheWindowBack) {
  TTestTask task("SQL01", "Backup", {"one"}, {{0, jobs::psSuccessful, ""}});
  task.HoldWorker = true;
  task.Execute();
  QTest::mouseClick(Button(task, "btnHide"), Qt::LeftButton);
  TInProgressForm& form = Form(task);
  EXPECT_FALSE(form.isVisible());
  task.Release();
  WaitForEnd(task);
  ASSERT_TRUE(form.PopupShowing());
  // Popup() owns the pop-up, and Window() gives the TfrmPopForm whose labels are checked.
  TfrmPopForm* popup = form.Popup().Window();
  EXPECT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->lbl_title->text(), "Task Complete");
  EXPECT_EQ(popup->lbl_text->text(), "The task \"SQL01: Backup\" has completed. To review information about this task "
                                     "please click the detail.");
  EXPECT_EQ(form.Popup().StayTime, 10000);
  // Word-wrapping the text inside the label's current size gives the height the message needs,
  // which must not exceed the label's height.
  const QRect needed = QFontMetrics(popup->lbl_text->font())
                           .boundingRect(QRect(QPoint(0, 0), popup->lbl_text->size()), Qt::TextWordWrap, popup->lbl_text->text());
  EXPECT_LE(needed.height(), popup->lbl_text->height());  // the whole message shows
  // Clicking the detail label brings the hidden window back. The pop-up then goes away within 3 s
  // while the window stays up.
  QTest::mouseClick(popup->LabelDetail, Qt::LeftButton);
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.PopupShowing(); }, 3000));
  EXPECT_TRUE(form.isVisible());                // back on screen, not closed
  EXPECT_TRUE(task.RunProperties().Finished);   // its worker ended, whatever its window does
}

TEST_F(InProgressFormTest, APopupThatTimesOutClosesTheHiddenWindowSoTheTaskCanBeFreed) {
  TTestTask task("", "Convert", {"one"}, {{0, jobs::psSuccessful, ""}});
  task.HoldWorker = true;
  task.Execute();
  QTest::mouseClick(Button(task, "btnHide"), Qt::LeftButton);
  task.Release();
  WaitForEnd(task);
  TInProgressForm& form = Form(task);
  ASSERT_TRUE(form.PopupShowing());
  // After 300 ms of real time the pop-up still shows, so its end depends on the seam clock and not
  // on time spent in the event loop.
  QTest::qWait(300);
  EXPECT_TRUE(form.PopupShowing());
  // AdvanceClock moves the seam clock forward by the full 10000 ms stay time.
  AdvanceClock(10000);  // the stay time is over
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.PopupShowing(); }, 5000));
  EXPECT_TRUE(task.RunProperties().Finished);
  EXPECT_FALSE(form.isVisible());
}

}  // namespace
}  // namespace console::gui
