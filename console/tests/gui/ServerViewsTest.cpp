// The Jobs, In Progress and History grids over a server's lists filled by hand: the rows'
// texts, the expander and row heights, and commands that find their job again by key.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLocale>
#include <QTest>

#include "console/core/BackupWizardModel.h"
#include "console/gui/frame/ServerViews.h"
#include "console/tests/gui/GuiTestSupport.h"
#include "console/gui/widgets/LocaleDates.h"
#include "jobs/server/ServerInfo.h"

namespace console::gui {
namespace {

jobs::TBackupInfo& AddJob(jobs::TServerInfo& Server, const std::string& Name, const std::string& JobID, int Schedules,
                          const std::string& Database) {
  auto job = std::make_unique<jobs::TBackupInfo>();
  job->BackupType = jobs::btFull;
  jobs::TScheduleList& slot = job->FJobSlots[0];
  slot.FJobName = Name;
  slot.FJobID = JobID;
  slot.FBackupType = jobs::btFull;
  for (int i = 0; i < Schedules; ++i) slot.Add()->FKind = jobs::skCPUIdle;
  jobs::TDBOptionInfo* db = job->FDatabases.Add();
  db->DatabaseName = Database;
  db->Selected = true;
  return static_cast<jobs::TBackupInfo&>(*Server.FJobs->Add(std::move(job)));
}

jobs::TLogInfo& AddBackupEntry(jobs::TServerInfo& Server, std::int64_t ID, const std::string& Database, int ReturnCode) {
  jobs::TLogInfo& entry = *Server.FHistory->Add();
  entry.FBackup.ID = ID;
  entry.FBackup.DBName = Database;
  entry.FBackup.BackupType = "D";
  entry.FBackup.StartTime = 46000.5;
  entry.FBackup.EndTime = 46000.5 + 1.0 / 24;
  entry.FBackup.ReturnCode = ReturnCode;
  entry.FBackup.DataSize = 2048;
  entry.FBackup.CompressedSize = 512;
  entry.FBackup.CompressionRatio = 7500;
  entry.FBackup.CompressionLevel = 1;
  entry.FBackup.Encryption = -1;
  entry.FBackup.Verified = 1;
  return entry;
}

TEST(ServerViewsTest, AJobWithThreeSchedulesStartsExpandedAndItsExpanderTogglesTheHeight) {
  jobs::TServerInfo server;
  AddJob(server, "Nightly", "{A}", 3, "Sales");
  AddJob(server, "Hourly", "{B}", 1, "Sales");
  TGridView grid(QStringLiteral("GridViewJobs"), JobsColumns(), nullptr);
  grid.resize(1200, 300);
  grid.show();
  grid.Fill(BuildJobRows(server, "", QStringLiteral("Sans"), 9), QStringLiteral("ID"));
  ASSERT_EQ(grid.Model().rowCount(), 2);
  const int nightly = grid.Model().Cell(0, "Name") == "Nightly" ? 0 : 1;
  const int hourly = 1 - nightly;
  EXPECT_EQ(grid.rowHeight(nightly), 50);
  EXPECT_EQ(grid.rowHeight(hourly), 18);
  EXPECT_EQ(grid.Model().Cell(nightly, "LastRun"), "Never Run");
  EXPECT_EQ(grid.Model().Cell(nightly, "Outcome"), "Unknown");
  EXPECT_EQ(grid.Model().Row(nightly).Graph, 4);
  EXPECT_EQ(grid.Model().Cell(nightly, "NextRun"), "");
  EXPECT_EQ(grid.Model().Cell(nightly, "Schedules").count("<br><span style=\"font-size:1pt\">"), 2);
  EXPECT_EQ(grid.currentIndex().isValid(), false);

  const auto clickExpander = [&](int Row) {
    const QRect box = grid.ExpanderRect(Row);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, box.center());
  };
  clickExpander(nightly);
  EXPECT_EQ(grid.rowHeight(nightly), 18);
  clickExpander(nightly);
  EXPECT_EQ(grid.rowHeight(nightly), 50);
  clickExpander(hourly);  // one schedule: no expander to click
  EXPECT_EQ(grid.rowHeight(hourly), 18);
  EXPECT_EQ(grid.Model().Row(hourly).Expand, -1);
}

TEST(ServerViewsTest, TheSchedulesTakeTheSlackAndLastAndNextRunStayInView) {
  jobs::TServerInfo server;
  jobs::TBackupInfo& job = AddJob(server, "Backup full job created 15/12/2026 19:45:00 for the sales ledger", "{A}", 0, "Sales");
  jobs::TScheduleList& slot = job.FJobSlots[0];
  slot.FLastRun = 46000.25;
  slot.FLastRunOutcome = 1;
  slot.FNextRun = 46001.25;
  for (int i = 0; i < 2; ++i) {
    jobs::TScheduleInfo& every = *slot.Add();
    every.FKind = jobs::skRecurring;
    every.FFrequency = jobs::sfWeekly;
    every.FEveryWeeks = 2;
    every.FWeekDays = 2 | 4 | 8 | 16 | 32;
    every.FInterval = 15;
    every.FIntervalInMinutes = true;
    every.FStartTime = 8.0 / 24;
    every.FEndTime = 18.0 / 24;
    every.FStartDate = 46000;
    every.FEndDate = 46365;
  }
  // The grid is a child of the window shown: the first showing of a window keeps it inside
  // the screen (which here is narrower than the widths tried), then and once more after
  // each of its settling times, so a window sized past the screen shrinks back whenever
  // such a time passes during the test. A child keeps the size it is given.
  QWidget window;
  window.show();
  TGridView grid(QStringLiteral("GridViewJobs"), JobsColumns(), &window);
  const TGridModel& model = grid.Model();
  const int schedules = model.ColumnOf("Schedules");
  const int nextRun = model.ColumnOf("NextRun");
  // The Jobs view of a window 1440 pixels wide, down to one too narrow for every column.
  grid.show();
  for (const int width : {1166, 1000, 824, 700, 520}) {
    SCOPED_TRACE(width);
    grid.resize(width, 300);
    grid.Fill(BuildJobRows(server, "", QStringLiteral("Sans"), 9), QStringLiteral("ID"));
    QApplication::processEvents();
    int others = 0;
    for (int c = 0; c < model.columnCount(); ++c) others += c != schedules && !grid.isColumnHidden(c) ? grid.columnWidth(c) : 0;
    EXPECT_EQ(grid.columnWidth(schedules), std::max(width > 700 ? 120 : 70, grid.viewport()->width() - others)) << width;
    const auto inView = [&](int Column) {
      return grid.columnViewportPosition(Column) + grid.columnWidth(Column) <= grid.viewport()->width();
    };
    for (const char* date : {"LastRun", "NextRun"})
      EXPECT_GT(grid.columnWidth(model.ColumnOf(date)), grid.fontMetrics().horizontalAdvance(model.Cell(0, date))) << date;
    if (width == 1166) {
      EXPECT_TRUE(inView(nextRun));
      EXPECT_GE(grid.columnWidth(schedules), 320);
      EXPECT_GT(grid.columnWidth(model.ColumnOf("Name")), 250) << "room for the whole name";
    } else if (width == 1000) {
      // A little too narrow: the short columns give back what their texts leave, then the
      // long name its tail, until the schedules can be read.
      EXPECT_TRUE(inView(nextRun));
      EXPECT_EQ(grid.columnWidth(schedules), 320);
      EXPECT_LT(grid.columnWidth(model.ColumnOf("Type")), 100);
      EXPECT_GT(grid.columnWidth(model.ColumnOf("Name")), 150);
    } else if (width == 824) {
      // The Jobs view of the main window on a 1280x800 screen: every column in view.
      EXPECT_TRUE(inView(nextRun));
      EXPECT_EQ(grid.columnWidth(model.ColumnOf("Name")), 150);
      EXPECT_GE(grid.columnWidth(schedules), 200);
      testing::SaveScreenshot(grid, QStringLiteral("jobs-view-1280x800"));
    } else if (width == 700) {
      // The Jobs view of the main window on a 1024x768 screen: the name and the schedules
      // give way, so that Next Run shows whole without scrolling.
      EXPECT_TRUE(inView(nextRun));
      EXPECT_LT(grid.columnWidth(model.ColumnOf("Name")), 150);
      EXPECT_GE(grid.columnWidth(model.ColumnOf("Name")), 70);
      EXPECT_GE(grid.columnWidth(schedules), 70);
      testing::SaveScreenshot(grid, QStringLiteral("jobs-view-1024x768"));
    } else {
      // Too narrow: name and schedules at their floors, and scrolled fully right the view
      // shows Next Run whole.
      EXPECT_EQ(grid.columnWidth(model.ColumnOf("Name")), 70);
      EXPECT_EQ(grid.columnWidth(schedules), 70);
      grid.horizontalScrollBar()->setValue(grid.horizontalScrollBar()->maximum());
      QApplication::processEvents();
      EXPECT_GE(grid.columnViewportPosition(nextRun), 0);
      EXPECT_TRUE(inView(nextRun));
      grid.horizontalScrollBar()->setValue(0);
    }
  }
  EXPECT_EQ(model.data(model.index(0, model.ColumnOf("Name")), Qt::ToolTipRole).toString(), model.Cell(0, "Name"))
      << "a cut name is whole in its tool tip";
  EXPECT_TRUE(model.data(model.index(0, schedules), Qt::ToolTipRole).toString().startsWith("Occurs every 2 week(s)"));
}

TEST(ServerViewsTest, JobNamesAndGridsWriteDatesInTheUsersLocale) {
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const double moment = 46371.0 + (19 * 3600 + 45 * 60 + 7) / 86400.0;  // 15 Dec 2026 19:45:07
  EXPECT_EQ(FormatDayNumber(moment), "15.12.26 19:45:07");
  const auto names = BuildJobNames(TBackupWizardMode::NewJobs, {true, false, false, false}, jobs::TBackupInfo(), moment,
                                   LocaleFormats());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].Name, "Backup full job created 15.12.26 19:45:07");
  QLocale::setDefault(before);
}

TEST(ServerViewsTest, TheProcessedColumnShowsTheKilobytesDoneAndZeroBeforeTheFirst) {
  for (const auto& [kilobytes, text] : std::vector<std::pair<int, QString>>{{0, "0.00 KB"}, {17, "17.00 KB"}, {2048, "2.00 MB"}}) {
    jobs::TServerInfo server;
    auto running = std::make_unique<jobs::TBackupInfo>();
    running->RunProperties().Processed = kilobytes;
    running->RunProperties().DatabaseName = "Sales";
    server.FActivity->Add(std::move(running));
    TGridModel model(InProgressColumns());
    TActivityMeters meters;
    model.SetRows(BuildInProgressRows(server, "", meters));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.Cell(0, "Processed"), text) << kilobytes;
    EXPECT_EQ(model.Cell(0, "Progress"), "") << "no total, no share";
  }
}

// Two refreshes a second apart: the share of the agent's total, the amount of it, the rate
// between the two counts and the time left at that rate; an ended job's meter goes.
TEST(ServerViewsTest, AnInProgressRowShowsShareAmountRateAndTimeLeftOfTheAgentsTotal) {
  jobs::TServerInfo server;
  auto running = std::make_unique<jobs::TBackupInfo>();
  running->Name = "CL{1}";
  running->RunProperties().DatabaseName = "Sales";
  running->RunProperties().Total = 10 * 1024;
  jobs::TRunProperties& run = server.FActivity->Add(std::move(running))->RunProperties();
  TActivityMeters meters;
  const double start = 46371.5;
  server.FLastActivityRefresh = start;
  run.Processed = 1024;
  BuildInProgressRows(server, "", meters);
  server.FLastActivityRefresh = start + 1.0 / 86400;
  run.Processed = 3072;
  TGridModel model(InProgressColumns());
  model.SetRows(BuildInProgressRows(server, "", meters));
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.Cell(0, "Progress"), "30%");
  EXPECT_EQ(model.Row(0).SortValues[static_cast<size_t>(model.ColumnOf("Progress"))], 30);
  EXPECT_EQ(model.Cell(0, "Processed"), "3.00 MB of 10.00 MB");
  EXPECT_EQ(model.Cell(0, "Rate"), "2.00 MB/s");
  EXPECT_EQ(model.Cell(0, "TimeLeft"), "0:04 left");
  // A build from the same refresh (a tab change) leaves the rate as it was.
  model.SetRows(BuildInProgressRows(server, "", meters));
  EXPECT_EQ(model.Cell(0, "Rate"), "2.00 MB/s");
  server.FActivity->Clear();
  BuildInProgressRows(server, "", meters);
  EXPECT_TRUE(meters.empty());
}

// The In Progress view's Stop sends the agent's name of the row's job; a row an older
// agent listed without one has none, and its Stop stays disabled.
TEST(ServerViewsTest, AnInProgressRowIsKeyedByTheAgentsNameOfItsJob) {
  jobs::TServerInfo server;
  for (const char* name : {"CL{6B1E0C52-8E3A-4C8F-9D1E-2A7B3C4D5E6F}", ""}) {
    auto running = std::make_unique<jobs::TBackupInfo>();
    running->Name = name;
    running->RunProperties().DatabaseName = "Sales";
    server.FActivity->Add(std::move(running));
  }
  TActivityMeters meters;
  const std::vector<TGridRow> rows = BuildInProgressRows(server, "", meters);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Key, "CL{6B1E0C52-8E3A-4C8F-9D1E-2A7B3C4D5E6F}");
  EXPECT_EQ(rows[1].Key, "");
}

TEST(ServerViewsTest, ADatabaseNodeListsOnlyTheJobsSelectingItExactlyAndHistoryOfAnyLetterCase) {
  jobs::TServerInfo server;
  AddJob(server, "A", "{A}", 1, "Sales");
  AddJob(server, "B", "{B}", 1, "sales");
  AddBackupEntry(server, 1, "SALES", 0);
  AddBackupEntry(server, 2, "Other", 0);
  const auto jobs = BuildJobRows(server, "Sales", "Sans", 9);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].Cells[4], "A");
  const auto history = BuildHistoryRows(server, "Sales");
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].Key, "B1");
}

TEST(ServerViewsTest, HistoryRowsShowOutcomesSizesOnlyForCleanBackupsAndWholeHoursOfDuration) {
  struct Case {
    int ReturnCode;
    const char* Outcome;
    int Graph;
    bool Sizes;
    const char* ReturnInfo = "";
  };
  for (const Case& c : {Case{0, "Successful", 0, true}, Case{1, "Successful", 3, false}, Case{-1, "Failed", 1, false},
                        Case{-1, "Canceled", 2, false, "Backup of Sales\r\n\r\nThe operation was stopped at 16:02:11."}}) {
    jobs::TServerInfo server;
    AddBackupEntry(server, 9, "Sales", c.ReturnCode).FBackup.ReturnInfo = c.ReturnInfo;
    TGridModel model(HistoryColumns());
    model.SetRows(BuildHistoryRows(server, ""));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.Cell(0, "Outcome"), c.Outcome) << c.ReturnCode;
    EXPECT_EQ(model.Row(0).Graph, c.Graph) << c.ReturnCode;
    EXPECT_EQ(model.Cell(0, "Duration"), "01:00:00");
    EXPECT_EQ(model.Cell(0, "CompressedRate"), c.Sizes ? "75.00%" : "") << c.ReturnCode;
    EXPECT_EQ(model.Cell(0, "CompressionLevel"), c.Sizes ? "Normal" : "");
    EXPECT_EQ(model.Cell(0, "Encrypted"), c.Sizes ? "No" : "");
    EXPECT_EQ(model.Cell(0, "Verified"), c.Sizes ? "Yes" : "");
  }
  EXPECT_EQ(FormatDuration(1.0, 1.0 + 26.05 / 24), "26:03:00");
  EXPECT_EQ(FormatDuration(1.0, 4.0), "72:00:00");
}

TEST(ServerViewsTest, AJobCommandFindsItsJobByKeyAfterTheListWasReplaced) {
  jobs::TServerInfo server;
  AddJob(server, "First", "{1}", 1, "Sales");
  AddJob(server, "Second", "{2}", 1, "Sales");
  const auto rows = BuildJobRows(server, "", "Sans", 9);
  const std::string secondKey = rows[1].Key;
  // A refresh replaces the list: the second job now comes first and the first is gone.
  server.FJobs->Clear();
  AddJob(server, "Second", "{2}", 1, "Sales");
  auto client = NewJobClient(server, secondKey, jobs::baStartJob);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->FJobSlots[0].FJobName, "Second");
  EXPECT_EQ(client->FAction, jobs::baStartJob);
  EXPECT_EQ(NewJobClient(server, rows[0].Key, jobs::baDeleteJobs), nullptr);

  AddBackupEntry(server, 5, "Sales", 0);
  const auto history = BuildHistoryRows(server, "");
  server.FHistory->Clear();
  EXPECT_FALSE(FindHistoryEntry(server, history[0].Key).has_value());
}

TEST(ServerViewsTest, ARefillKeepsTheCurrentRowOfTheSameJobWhereverItMovedAndDropsAGoneOne) {
  jobs::TServerInfo server;
  AddJob(server, "First", "{1}", 1, "Sales");
  AddJob(server, "Second", "{2}", 1, "Sales");
  AddJob(server, "Third", "{3}", 1, "Sales");
  TGridView grid(QStringLiteral("GridViewJobs"), JobsColumns(), nullptr);
  grid.Fill(BuildJobRows(server, "", "Sans", 9), QStringLiteral("ID"));
  EXPECT_EQ(grid.CurrentRow(), -1);
  grid.setCurrentIndex(grid.Model().index(1, grid.Model().ColumnOf("Name")));
  // The views refresh themselves while the user's pop-up menu is open: the first job went.
  server.FJobs->Clear();
  AddJob(server, "Second", "{2}", 1, "Sales");
  AddJob(server, "Third", "{3}", 1, "Sales");
  grid.Fill(BuildJobRows(server, "", "Sans", 9), QStringLiteral("ID"));
  ASSERT_EQ(grid.CurrentRow(), 0);
  EXPECT_EQ(grid.Model().Cell(0, "Name"), "Second");
  EXPECT_TRUE(grid.selectionModel()->isRowSelected(0, QModelIndex()));
  server.FJobs->Clear();
  AddJob(server, "Third", "{3}", 1, "Sales");
  grid.Fill(BuildJobRows(server, "", "Sans", 9), QStringLiteral("ID"));
  EXPECT_EQ(grid.CurrentRow(), -1);
}

TEST(ServerViewsTest, AClickedHeaderSortsAndTheSortSurvivesTheNextFill) {
  jobs::TServerInfo server;
  AddJob(server, "b", "{1}", 1, "Sales");
  AddJob(server, "a", "{2}", 1, "Sales");
  AddJob(server, "c", "{3}", 1, "Sales");
  TGridView grid(QStringLiteral("GridViewJobs"), JobsColumns(), nullptr);
  grid.Fill(BuildJobRows(server, "", "Sans", 9), QStringLiteral("ID"));
  EXPECT_EQ(grid.Model().Cell(0, "Name"), "b");  // by key: {1} first
  emit grid.horizontalHeader()->sectionClicked(grid.Model().ColumnOf("Name"));
  grid.Fill(BuildJobRows(server, "", "Sans", 9), QStringLiteral("ID"));
  EXPECT_EQ(grid.Model().Cell(0, "Name"), "a");
  EXPECT_EQ(grid.Model().Cell(2, "Name"), "c");
}

// The window system turns the menu key into a context menu event of the keyboard's kind.
TEST(ServerViewsTest, TheMenuKeyOpensThePopupOfTheCurrentRowOnly) {
  jobs::TServerInfo server;
  AddJob(server, "First", "{1}", 1, "Sales");
  AddJob(server, "Second", "{2}", 1, "Sales");
  TGridView grid(QStringLiteral("GridViewJobs"), JobsColumns(), nullptr);
  grid.resize(640, 240);
  grid.Fill(BuildJobRows(server, "", "Sans", 9), QStringLiteral("ID"));
  std::vector<QPoint> popups;
  QObject::connect(&grid, &TGridView::PopupRequested, [&](QPoint At) { popups.push_back(At); });
  const auto menuKey = [&] {
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    QApplication::sendEvent(&grid, &key);
  };

  menuKey();  // no current row: nothing to act on
  EXPECT_TRUE(popups.empty());

  grid.setCurrentIndex(grid.Model().index(1, grid.Model().ColumnOf(QStringLiteral("Name"))));
  menuKey();
  ASSERT_EQ(popups.size(), 1u);
  const QRect row = grid.visualRect(grid.currentIndex());
  const QPoint at = grid.viewport()->mapFromGlobal(popups[0]);
  EXPECT_TRUE(row.contains(at)) << at.x() << "," << at.y();

  // The mouse's context menu event follows its press, which has opened the menu already.
  QContextMenuEvent mouse(QContextMenuEvent::Mouse, row.center(), grid.viewport()->mapToGlobal(row.center()));
  QApplication::sendEvent(grid.viewport(), &mouse);
  EXPECT_EQ(popups.size(), 1u);
}

}  // namespace
}  // namespace console::gui
