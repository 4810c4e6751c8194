// Report assembly, the notice's condition and text, and history rows that cannot be written.
#include <gtest/gtest.h>

#include "agent/engine/RunReport.h"
#include "jobs/util/DayNumber.h"

using namespace agent;

namespace {

// Occurrences are counted with overlap, because each search resumes one character past the start
// of the previous match.
size_t Count(const std::string& Text, const std::string& Part) {
  size_t n = 0;
  for (size_t at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + 1)) ++n;
  return n;
}

// A line break, 80 dashes, then a blank line; it is placed between items, never after the last
// one.
const std::string kSeparator = "\r\n" + std::string(80, '-') + "\r\n\r\n";

}  // namespace

TEST(RunReport, ItemsAreJoinedWithSeparatorLines) {
  TRunReport backup(TRunKind::Backup);
  // Each item is followed by its run kind's ending line, so three items give exactly two
  // separators.
  backup.AddItem("Database master\r\n");
  EXPECT_EQ(backup.Text(), "Database master\r\nArkwell process ended.\r\n");
  backup.AddItem("Database model\r\n");
  backup.AddItem("Database msdb\r\n");
  EXPECT_EQ(Count(backup.Text(), kSeparator), 2u);
  EXPECT_EQ(backup.Text(), "Database master\r\nArkwell process ended.\r\n" + kSeparator +
                               "Database model\r\nArkwell process ended.\r\n" + kSeparator +
                               "Database msdb\r\nArkwell process ended.\r\n");

  TRunReport restore(TRunKind::Restore);
  restore.AddItem("File a.akb\r\n");
  // Termination appends two blank lines and the termination sentence after the restore's ending
  // line.
  restore.AddTermination();
  EXPECT_EQ(restore.Text(), "File a.akb\r\nArkwell Restore process ended.\r\n\r\n\r\nThe operation was terminate.");

  TRunReport noLibrary(TRunKind::Backup);
  // A library failure on its own gives only its line, with no ending line.
  noLibrary.AddDeviceLibraryFailure();
  EXPECT_EQ(noLibrary.Text(), "Can't load Tapster.dll.\r\n");
}

TEST(RunNotice, WantedOnlyAsTheJobAsks) {
  const struct {
    // Without SendMail there is never a notice. SendMail alone always sends one, and adding
    // SendOnFailure limits it to failed runs.
    bool sendMail, onFailure, succeeded, wanted;
  } cases[] = {
      {false, false, true, false}, {false, true, false, false}, {true, false, true, true},
      {true, false, false, true},  {true, true, true, false},   {true, true, false, true},
  };
  for (const auto& c : cases) {
    jobs::TBackupInfo job;
    job.SendMail = c.sendMail;
    job.SendOnFailure = c.onFailure;
    EXPECT_EQ(NoticeWanted(job, c.succeeded), c.wanted) << c.sendMail << c.onFailure << c.succeeded;
  }
}

TEST(RunNotice, DurationShowsTheHoursOfTheDay) {
  EXPECT_EQ(FormatDuration(0), "00:00:00.000");
  // The argument is a fraction of a day. Whole days are dropped, so 25/24 days plus 1.5 s shows
  // 01:00:01.500, and a negative value shows zero.
  EXPECT_EQ(FormatDuration((3600 * 2 + 60 * 3 + 4.5) / 86400.0), "02:03:04.500");
  EXPECT_EQ(FormatDuration(25 / 24.0 + 1.5 / 86400.0), "01:00:01.500");
  EXPECT_EQ(FormatDuration(-0.1), "00:00:00.000");
}

TEST(RunNotice, BodyHasHeaderTimesHeadingAndReport) {
  TRunReport report(TRunKind::Backup);
  report.AddItem("Database sales\r\n");
  TRunOutcome outcome;
  outcome.ServerName = "SRV1";  // "SRV1: Back up - Failed" has 22 characters
  outcome.BackupTypeText = "Full";
  outcome.Succeeded = false;
  double day = 0;
  ASSERT_TRUE(jobs::CivilToDayNumber(2024, 3, 1, &day));
  outcome.StartTime = day + 0.5;
  // 90.25 seconds after the start, formatted below as 00:01:30.250.
  outcome.EndTime = day + 0.5 + 90.25 / 86400.0;
  const std::string body = BuildNoticeBody(report, outcome);
  const std::string start = jobs::DateTimeToStrDef("", outcome.StartTime);
  const std::string end = jobs::DateTimeToStrDef("", outcome.EndTime);
  // Each underline matches its heading's length: 22 for the server line and 32 for "Performing
  // Full backups - Failed".
  EXPECT_EQ(body, "SRV1: Back up - Failed\r\n" + std::string(22, '=') + "\r\n\r\n" + "Start time\t: " + start + "\r\n" +
                      "End time\t: " + end + "\r\n" + "Duration\t: 00:01:30.250\r\n\r\n" +
                      "Performing Full backups - Failed\r\n" + std::string(32, '-') + "\r\n\r\n" + report.Text());

  TRunReport restore(TRunKind::Restore);
  outcome.ServerName = "ABCDEFGHIJKLMNOPQRST";
  outcome.Succeeded = true;
  const std::string restoreBody = BuildNoticeBody(restore, outcome);
  // A name of 20 characters plus ": Restore - Successful" (22) gives an underline of 42.
  EXPECT_EQ(restoreBody.rfind("ABCDEFGHIJKLMNOPQRST: Restore - Successful\r\n" + std::string(42, '=') + "\r\n", 0), 0u);
  EXPECT_NE(restoreBody.find("\r\nRestoring backups - Successful\r\n" + std::string(30, '-') + "\r\n"), std::string::npos);
}

TEST(RunHistory, RowThatCannotBeWrittenGoesToTheEventLog) {
  auto sink = std::make_shared<platform::RecordingEventSink>();
  const platform::EventLog events("ArkwellService", sink);
  // Each failed write returns false and leaves one Error entry under the source given to the event
  // log.
  jobs::TLogStorage unopened;  // no file: every write fails
  EXPECT_FALSE(RecordBackupHistory(unopened, jobs::TBackupLogProperties{}, events));
  EXPECT_FALSE(RecordRestoreHistory(unopened, jobs::TRestoreLogProperties{}, events));
  const auto entries = sink->Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].type, platform::EventType::Error);
  EXPECT_EQ(entries[0].source, "ArkwellService");
  EXPECT_FALSE(entries[0].text.empty());
}
