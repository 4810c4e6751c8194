// The history report without windows: which entries it takes, the work file "Reporting.dat"
// (a real SQLite file), the grouping and paging of its rows, and the text exports.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "console/core/ReportExport.h"
#include "console/core/ReportFilter.h"
#include "console/core/ReportLayout.h"
#include "console/core/ReportMail.h"
#include "console/core/ReportStorage.h"
#include "jobs/server/ServerList.h"
#include "jobs/util/DayNumber.h"
#include "jobs/util/tests/TempFolder.h"

namespace console {
namespace {

// Tests the history report outside any window. IsReported and CollectReportRecords pick log
// entries by report type, time range and chosen servers. TReportStorage writes the picked entries
// into an SQLite work file and reads them back as rows, and GroupReportRows and PaginateReport
// arrange those rows into server groups and page bands. The exporters turn the groups into CSV,
// HTML and RTF text. Day and Backup build day-number times and backup entries with fixed figures,
// so each test states only what it varies; mail settings are checked against a folder named by an
// environment variable.
double Day(int Year, int Month, int DayOfMonth, int Hour = 0, int Minute = 0, int Second = 0) {
  double value = 0;
  // EXPECT rather than ASSERT, because ASSERT macros only work in functions returning void; an
  // invalid date fails the test and leaves the value at 0.
  EXPECT_TRUE(jobs::CivilToDayNumber(Year, Month, DayOfMonth, &value));
  // The clock time is added as a fraction of a day, so 12:00 adds 0.5.
  return value + jobs::TimeToDayFraction(Hour, Minute, Second);
}

jobs::TLogInfo Backup(const std::string& Database, double Start, int ReturnCode, const std::string& Letter = "D") {
  jobs::TLogInfo entry;
  entry.FKind = jobs::lkBackup;
  entry.FBackup.DBName = Database;
  entry.FBackup.StartTime = Start;
  // Every entry lasts two and a half minutes, so its end always follows its start.
  entry.FBackup.EndTime = Start + jobs::TimeToDayFraction(0, 2, 30);
  entry.FBackup.BackupType = Letter;
  entry.FBackup.ReturnCode = ReturnCode;
  // The storage test expects these figures back: 1536 reads as "1.50 MB", since 1536 / 1024 = 1.5,
  // while the compressed size, ratio and level come back unchanged.
  entry.FBackup.DataSize = 1536;
  entry.FBackup.CompressedSize = 400;
  entry.FBackup.CompressionRatio = 7395;
  entry.FBackup.CompressionLevel = 2;
  entry.FBackup.UserName = "sa";
  return entry;
}

jobs::TLogInfo Restore(const std::string& Database, double Start) {
  jobs::TLogInfo entry;
  entry.FKind = jobs::lkRestore;
  entry.FRestore.DBName = Database;
  entry.FRestore.StartTime = Start;
  return entry;
}

TEST(ReportFilterTest, TakesBackupsInTheRangeWithBothEndsIncludedAndByReturnCode) {
  // The range runs from 08:00 to 18:00 of one day; the cases put backups exactly on each end and
  // one second outside it.
  const double from = Day(2026, 3, 1, 8), to = Day(2026, 3, 1, 18);
  struct TCase {
    const char* Name;
    jobs::TLogInfo Entry;
    TReportType Type;
    bool Reported;
  } cases[] = {
      {"at the start", Backup("a", from, 0), rtAllBackups, true},
      {"at the end", Backup("a", to, 0), rtAllBackups, true},
      {"a second before", Backup("a", from - jobs::TimeToDayFraction(0, 0, 1), 0), rtAllBackups, false},
      {"a second after", Backup("a", to + jobs::TimeToDayFraction(0, 0, 1), 0), rtAllBackups, false},
      {"a restore", Restore("a", from + 0.1), rtAllBackups, false},
      {"failed, all", Backup("a", from + 0.1, -1), rtAllBackups, true},
      {"warning, warnings", Backup("a", from + 0.1, 1), rtBackupsWithWarnings, true},
      {"success, warnings", Backup("a", from + 0.1, 0), rtBackupsWithWarnings, false},
      {"failed, warnings", Backup("a", from + 0.1, -3), rtBackupsWithWarnings, false},
      {"failed, failures", Backup("a", from + 0.1, -3), rtFailedBackups, true},
      {"success, failures", Backup("a", from + 0.1, 0), rtFailedBackups, false},
      {"warning, failures", Backup("a", from + 0.1, 2), rtFailedBackups, false},
      {"a restore, failures", Restore("a", from + 0.1), rtFailedBackups, false},
  };
  // As the cases show, the all-backups type takes any backup in range whatever its return code.
  // The warnings type takes only positive codes, the failures type only negative ones, and
  // restores are never taken.
  for (const TCase& c : cases) {
    EXPECT_EQ(IsReported(c.Entry, {c.Type, from, to}), c.Reported) << c.Name;
  }
  // With the ends swapped no time lies in the range, so nothing is reported.
  EXPECT_FALSE(IsReported(Backup("a", from + 0.1, 0), {rtAllBackups, to, from})) << "start after end";
}

TEST(ReportFilterTest, TheRangeTakesTheDateOfOnePickerAndTheTimeOfTheOther) {
  // The second picker's date part is the day-number zero day and is dropped; only its 08:15 is
  // kept, and the first picker's 23:59 gives way to it.
  EXPECT_DOUBLE_EQ(GetRangeTime(Day(2026, 3, 1, 23, 59), Day(1899, 12, 30, 8, 15)), Day(2026, 3, 1, 8, 15));
  EXPECT_EQ(ReportTypeText(rtFailedBackups), "Failed backups");
  const std::string title = ReportTitle({rtBackupsWithWarnings, Day(2026, 3, 1), Day(2026, 3, 2, 23, 59, 59)});
  EXPECT_EQ(title.rfind("Backups with warnings (", 0), 0u) << title;
  EXPECT_NE(title.find(" - "), std::string::npos);
  EXPECT_NE(title.find("23:59:59"), std::string::npos) << title;
  // A range end a moment before midnight is shown as that day's last second, not the next day.
  EXPECT_EQ(FormatReportDateTime(Day(2026, 3, 2) + 86399.999 / 86400), FormatReportDateTime(Day(2026, 3, 2, 23, 59, 59)));
  // Times are printed to the nearest second: a value a hair under 08:00:05 prints as 08:00:05.
  EXPECT_EQ(FormatReportDateTime(Day(2026, 3, 2, 8, 0, 5)), FormatReportDateTime(Day(2026, 3, 2, 8, 0, 5) - 1e-9));
}

TEST(ReportFilterTest, CollectsTheChosenServersInTheirOrderWithTheServerNameNotTheAlias) {
  jobs::TServerList servers;
  for (const char* name : {"SQLA", "SQLB", "SQLC"}) {
    jobs::TServerInfo& server = *servers.Add(name);
    jobs::TConnectionProperties login;
    login.ServerName = name;
    login.Alias = std::string("alias of ") + name;
    server.SetConnectionProperties(login);
    *server.FHistory->Add() = Backup(std::string(name) + "-db1", Day(2026, 3, 1, 9), 0);
    *server.FHistory->Add() = Restore(std::string(name) + "-db1", Day(2026, 3, 1, 10));
    *server.FHistory->Add() = Backup(std::string(name) + "-db2", Day(2026, 3, 1, 11), -1);
  }
  // The server indexes come in the chosen order; 7 names no server in a list of three, and the
  // result shows it adds nothing.
  const std::vector<TReportRecord> records =
      CollectReportRecords(servers, {2, 0, 7}, {rtAllBackups, Day(2026, 3, 1), Day(2026, 3, 2)});
  std::vector<std::string> seen;
  for (const TReportRecord& r : records) seen.push_back(r.ServerName + ":" + r.Backup.DBName);
  // Each server gives its two backups in history order with the restore between them left out, and
  // each record carries the login's server name.
  EXPECT_EQ(seen, (std::vector<std::string>{"SQLC:SQLC-db1", "SQLC:SQLC-db2", "SQLA:SQLA-db1", "SQLA:SQLA-db2"}));
}

class ReportStorageTest : public ::testing::Test {
 protected:
  // The work file sits two folders down inside the temporary folder, so Recreate has to make those
  // folders.
  std::string File() const { return FFolder / "Norvale Software/Arkwell Manager/Reporting.dat"; }
  TempFolder FFolder;
};

TEST_F(ReportStorageTest, ARecordReadsBackWithItsTextsStatusAndPictureAndAClearLeavesNoRow) {
  // The pictures for succeeded, failed, warnings and stopped, in the order the rows' Graph values
  // show. The second picture holds a zero byte, so it only reads back whole if it is stored as
  // binary data.
  TReportStorage storage({"png-ok", std::string("png\0failed", 10), "png-warn", "png-stopped"});
  storage.Recreate(File());  // makes the missing folders too
  jobs::TLogInfo entry = Backup("Sales'; DROP TABLE reporting; --", Day(2026, 3, 1, 9, 30, 15), 0, "I");
  entry.FBackup.EndTime = Day(2026, 3, 1, 9, 31, 45);
  storage.AddBackupRecord(entry.FBackup, "HOST\\INST");
  storage.AddBackupRecord(Backup("Log", Day(2026, 3, 1, 10), 1, "L").FBackup, "HOST\\INST");
  storage.AddBackupRecord(Backup("Files", Day(2026, 3, 1, 11), -2, "G1").FBackup, "HOST\\INST");
  jobs::TLogInfo stopped = Backup("Stopped", Day(2026, 3, 1, 12), -1);
  // Return code -1 with this stop text reads back as stopped, while -2 below reads back as failed.
  stopped.FBackup.ReturnInfo = "Backing up Stopped\r\n\r\nThe operation was stopped at 12:00:07.";
  storage.AddBackupRecord(stopped.FBackup, "HOST\\INST");

  const std::vector<TReportRow> rows = storage.ReadReport();
  ASSERT_EQ(rows.size(), 4u);
  TReportRow expected;
  expected.StartTime = Day(2026, 3, 1, 9, 30, 15);
  expected.EndTime = Day(2026, 3, 1, 9, 31, 45);
  expected.BackupType = "Differential";
  expected.DBName = "Sales'; DROP TABLE reporting; --";
  expected.CompressionRatio = 7395;
  expected.CompressionLevel = 2;
  expected.DataSize = "1.50 MB";
  expected.CompressedSize = 400;
  expected.UserName = "sa";
  expected.ServerName = "HOST\\INST";
  expected.Status = rsSucceeded;
  expected.Graph = "png-ok";
  EXPECT_DOUBLE_EQ(rows[0].StartTime, expected.StartTime);
  EXPECT_DOUBLE_EQ(rows[0].EndTime, expected.EndTime);
  // The times pass through the file as doubles that may differ in the last bits, so they are
  // compared nearly and then copied over before the whole-row comparison.
  expected.StartTime = rows[0].StartTime;
  expected.EndTime = rows[0].EndTime;
  EXPECT_EQ(rows[0], expected);
  // The letters L and G1 are written out as "Transaction Log" and "Filegroup".
  EXPECT_EQ(rows[1].BackupType, "Transaction Log");
  EXPECT_EQ(rows[1].Status, rsWarnings);
  EXPECT_EQ(rows[1].Graph, "png-warn");
  EXPECT_EQ(rows[2].BackupType, "Filegroup");
  EXPECT_EQ(rows[2].Status, rsFailed);
  EXPECT_EQ(rows[2].Graph, std::string("png\0failed", 10));
  EXPECT_EQ(rows[3].Status, rsStopped) << "a user's stop is no failure";
  EXPECT_EQ(rows[3].Graph, "png-stopped");

  TReportStorage second;  // a second object on the same file sees the rows
  second.Open(File());
  EXPECT_EQ(second.ReadReport().size(), 4u);
  storage.ClearReport();
  EXPECT_TRUE(storage.ReadReport().empty());
  EXPECT_EQ(storage.Query("SELECT id FROM graphres ORDER BY id").Rows.size(), 4u) << "pictures stay";
}

TEST_F(ReportStorageTest, RecreatingTheFileDropsTheRowsOfAnEarlierUse) {
  {
    // The block destroys the first object before a second one recreates the same file.
    TReportStorage first;
    first.Recreate(File());
    first.AddBackupRecord(Backup("old", Day(2026, 3, 1), 0).FBackup, "S");
  }
  TReportStorage again;
  again.Recreate(File());
  EXPECT_TRUE(again.ReadReport().empty());
  EXPECT_EQ(again.Query("SELECT id FROM graphres").Rows.size(), 4u);  // one picture per status
}

TEST_F(ReportStorageTest, ADamagedFileAndAFileGoneSinceOpenAreReportedByName) {
  // Open gets a file of 4096 'x' bytes in an existing folder, and SQLite refuses it with its own
  // "not a database" wording.
  std::filesystem::create_directories(std::filesystem::path(File()).parent_path());
  std::ofstream(File()) << std::string(4096, 'x');
  TReportStorage damaged;
  try {
    damaged.Open(File());
    FAIL() << "a damaged file opened";
  } catch (const jobs::EDataStorageError& error) {
    EXPECT_NE(std::string(error.what()).find("not a database"), std::string::npos) << error.what();
  }
  TReportStorage fresh;
  fresh.Recreate(File());  // the damaged file is replaced
  fresh.AddBackupRecord(Backup("db", Day(2026, 3, 1), 0).FBackup, "S");
  // The file is deleted behind the object's back; the next read has to fail with the path in its
  // message rather than quietly start a new database.
  std::filesystem::remove(File());
  try {
    fresh.ReadReport();
    FAIL() << "read a file that has gone";
  } catch (const jobs::EDataStorageError& error) {
    EXPECT_NE(std::string(error.what()).find(File()), std::string::npos) << error.what();
  }
  EXPECT_FALSE(std::filesystem::exists(File())) << "no empty file was made in its place";
}

TEST_F(ReportStorageTest, RowsAreGroupedByTheWholeServerNameAndOrderedByServerThenStart) {
  // Servers whose names share a first letter, interleaved in time, and many rows at once.
  const std::vector<std::tuple<std::string, int, std::string>> input{
      {"SQL2", 9, "b1"}, {"SQL1", 8, "a1"}, {"SQL2", 7, "b0"}, {"SQL1", 10, "a2"}, {"TEST", 6, "t1"}, {"SQL1", 6, "a0"},
  };
  std::vector<TReportRecord> records;
  // All six rows share one day, and their database names spell the order expected within each
  // server.
  for (const auto& [server, hour, db] : input) records.push_back({Backup(db, Day(2026, 3, 1, hour), 0).FBackup, server});
  // Adds 1200 rows one second apart (i / 86400 of a day) under one server, so one AddBackupRecords
  // call carries a large batch whose start order can be checked.
  for (int i = 0; i < 1200; ++i) records.push_back({Backup("bulk", Day(2026, 3, 2) + i / 86400.0, 0).FBackup, "ZED"});
  TReportStorage storage;
  storage.Recreate(File());
  storage.AddBackupRecords(records);
  // The rows are cut into runs by the whole server name, so SQL1 and SQL2 stay apart even though
  // they share a first letter.
  const std::vector<TReportGroup> groups = GroupReportRows(storage.ReadReport());

  std::vector<std::string> seen;
  for (const TReportGroup& group : groups) {
    std::string line = group.ServerName + ":";
    for (const TReportRow& row : group.Rows)
      if (row.DBName != "bulk") line += " " + row.DBName;
    seen.push_back(line + " (" + std::to_string(group.Rows.size()) + ")");
  }
  // Each line lists a group's non-bulk names in start order and then its size; the groups come in
  // server order, with ZED last.
  EXPECT_EQ(seen, (std::vector<std::string>{"SQL1: a0 a1 a2 (3)", "SQL2: b0 b1 (2)", "TEST: t1 (1)", "ZED: (1200)"}));
  // Strictly increasing start times: the 1200 bulk rows come back in start order.
  for (size_t i = 1; i < groups.back().Rows.size(); ++i)
    ASSERT_LT(groups.back().Rows[i - 1].StartTime, groups.back().Rows[i].StartTime);
}

TEST(ReportLayoutTest, PagesCarryTheirHeadersAndFootersAndKeepAGroupHeaderWithItsFirstRow) {
  TReportMetrics m;
  m.PageHeight = 200;
  m.Margin = 10;
  m.TitleHeight = 20;
  m.PageHeaderHeight = 10;
  m.GroupHeaderHeight = 10;
  m.DataHeight = 10;
  m.GroupFooterHeight = 10;
  m.PageFooterHeight = 10;
  // Room for bands: 200 - 10 - 10 bottom = 180; page 1 starts at 40, later pages at 20.
  std::vector<TReportGroup> groups(2);
  groups[0].ServerName = "A";
  groups[0].Rows.resize(12);  // 10 + 120 + 10 = 140: ends at 180 exactly
  groups[1].ServerName = "B";
  groups[1].Rows.resize(3);
  const std::vector<TReportPage> pages = PaginateReport(groups, m);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].front().Kind, bkTitle);
  EXPECT_EQ(pages[0][1].Kind, bkPageHeader);
  // A band reads as kind, group, row, top and height; -1 for group or row means the band belongs
  // to none.
  EXPECT_EQ(pages[0].back(), (TReportBand{bkPageFooter, -1, -1, 180, 10}));
  // Page 1 bands start at 40, and group A's header and 12 rows end at 170, so its footer fills 170
  // to 180. That leaves no room for B's header together with its first row, so B starts page 2.
  EXPECT_EQ(pages[0][pages[0].size() - 2], (TReportBand{bkGroupFooter, 0, -1, 170, 10}));
  EXPECT_EQ(pages[1].front().Kind, bkPageHeader);
  // Later pages have no title, so the page header takes 10 to 20 and the group header starts at
  // 20.
  EXPECT_EQ(pages[1][1], (TReportBand{bkGroupHeader, 1, -1, 20, 10}));
  EXPECT_EQ(pages[1][2], (TReportBand{bkData, 1, 0, 30, 10}));
  EXPECT_EQ(pages[1].back().Kind, bkPageFooter);

  // With no groups there is still one page, holding only its fixed bands.
  const std::vector<TReportPage> empty = PaginateReport({}, m);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].size(), 3u);  // title, page header, page footer
  EXPECT_EQ(PageOfText(1, 3), "Page 1 of 3");
}

// Two rows of one server, carrying characters each exporter has to escape: a semicolon and quotes
// for CSV, angle brackets for HTML, braces and a non-ASCII letter for RTF.
std::vector<TReportGroup> ExportGroups() {
  TReportRow row;
  row.StartTime = Day(2026, 3, 1, 9);
  row.EndTime = Day(2026, 3, 1, 9, 5);
  row.BackupType = "Full";
  row.DBName = "Sales;\"Q1\"";
  row.DataSize = "1.50 MB";
  row.UserName = "sa";
  row.ServerName = "SQL<1>";
  row.Status = rsWarnings;
  TReportRow other = row;
  other.DBName = "Überblick {x}";
  other.Status = rsFailed;
  // Both rows share the server "SQL<1>", so they make one group of two, which gives the "Count: 2"
  // lines.
  return GroupReportRows({row, other});
}

TEST(ReportExportTest, CsvSeparatesBySemicolonsAndQuotesFieldsThatNeedIt) {
  TempFolder folder;
  WriteReportFile(folder / "report.csv", ReportCsv(ExportGroups()));
  // Opened in binary so getline keeps the carriage return of each CRLF, which the expected lines
  // include.
  std::ifstream in(folder / "report.csv", std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Server;Database;Start;End;Type;Size;User Name;Status\r");
  // The name with a semicolon and quotes is wrapped in quotes with each inner quote doubled, while
  // the server's angle brackets need nothing in CSV.
  EXPECT_EQ(lines[1], "SQL<1>;\"Sales;\"\"Q1\"\"\";" + FormatReportDateTime(Day(2026, 3, 1, 9)) + ";" +
                          FormatReportDateTime(Day(2026, 3, 1, 9, 5)) + ";Full;1.50 MB;sa;With warnings\r");
  // A name with non-ASCII letters and braces but no semicolon or quote stays unquoted.
  EXPECT_EQ(lines[2].rfind("SQL<1>;Überblick {x};", 0), 0u) << lines[2];
  EXPECT_NE(lines[2].find(";Failed\r"), std::string::npos);
  EXPECT_EQ(ReportStatusText(rsStopped), "Canceled") << "the progress window's word";
}

TEST(ReportExportTest, HtmlAndRtfCarryTheTitleGroupsAndCountsWithTheirTextsEscaped) {
  const std::string html = ReportHtml("All backup history (a - b)", ExportGroups());
  EXPECT_NE(html.find("<title>All backup history (a - b)</title>"), std::string::npos);
  // HTML writes <, > and the double quote as entities.
  EXPECT_NE(html.find(">SQL&lt;1&gt;</td>"), std::string::npos);
  EXPECT_NE(html.find(">Sales;&quot;Q1&quot;</td>"), std::string::npos);
  EXPECT_NE(html.find(">Count: 2</td>"), std::string::npos);
  EXPECT_NE(html.find("width: 760px"), std::string::npos);

  const std::string rtf = ReportRtf("All backup history (a - b)", ExportGroups());
  // The text has to begin with the RTF header at position 0.
  EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
  // The title and author are checked inside the info group that holds them.
  EXPECT_NE(rtf.find("{\\info{\\title All backup history (a - b)}{\\author Norvale Software}}"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("{\\b SQL<1>}\\par"), std::string::npos);
  EXPECT_NE(rtf.find("\\u220?berblick \\{x\\}"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("Count: 2"), std::string::npos);
  // Counts braces, skipping the character after each backslash so escaped braces and control
  // symbols are not counted; the depth may never drop below zero and has to end at zero.
  int depth = 0;
  for (size_t i = 0; i < rtf.size(); ++i) {
    if (rtf[i] == '\\') {
      ++i;
    } else if (rtf[i] == '{') {
      ++depth;
    } else if (rtf[i] == '}') {
      ASSERT_GT(depth--, 0);
    }
  }
  EXPECT_EQ(depth, 0) << "braces balance";
}

TEST(ReportMailTest, SettingsAreRememberedWithoutAPasswordAndDefaultToPort25) {
  TempFolder folder;
  // Points the settings store at the temporary folder; the variable is removed again at the end so
  // later tests are not affected.
  setenv("ARKWELL_REGISTRY_DIR", folder.path().c_str(), 1);
  // Nothing has been saved yet, so the loaded value equals a default-built TReportMailSettings,
  // whose port is 25.
  EXPECT_EQ(LoadReportMailSettings(), TReportMailSettings{}) << "nothing saved yet";
  EXPECT_EQ(LoadReportMailSettings().Port, 25);
  const TReportMailSettings saved{"mail.example.com", 587, "reports", "console@example.com", "dba@example.com",
                                  "Nightly report"};
  SaveReportMailSettings(saved);
  EXPECT_EQ(LoadReportMailSettings(), saved);
  // The settings land in a file named "user" in that folder, and its whole text is searched.
  std::ifstream store(folder / "user");
  std::stringstream text;
  text << store.rdbuf();
  // Searching for "assword" catches both "Password" and "password".
  EXPECT_EQ(text.str().find("assword"), std::string::npos) << "no password is stored";
  unsetenv("ARKWELL_REGISTRY_DIR");
}

}  // namespace
}  // namespace console
