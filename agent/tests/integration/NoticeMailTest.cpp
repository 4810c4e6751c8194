// The notice mail of a run against an SMTP peer on loopback, and what a failing mail does to
// the report and to the run's history rows in a real log.dat.
#include <gtest/gtest.h>

#include "agent/engine/RunReport.h"
#include "jobs/util/tests/SmtpPeer.h"
#include "jobs/util/tests/TempFolder.h"

using namespace agent;

namespace {

class NoticeMail : public ::testing::Test {
 protected:
  void SetUp() override {
    job_.SendMail = true;
    job_.SendTo = "dba@example.com";
    options_.SMTPServer = "127.0.0.1";
    options_.SMTPSender = "arkwell@example.com";
    outcome_.ServerName = "SRV1";
    outcome_.BackupTypeText = "Full";
    outcome_.Succeeded = true;
    // EndTime lies 1.0/86400 of the time unit after StartTime, which is one second if the times
    // count days; the test leaves the interpretation to the report code.
    outcome_.StartTime = 45000.5;
    outcome_.EndTime = 45000.5 + 1.0 / 86400;
    // History is written to a real log.dat in the temporary folder, so each test reads back what
    // the storage actually kept.
    history_.Open(folder_ / "log.dat");
  }

  // One history row and one report item for a database.
  void RunItem(const std::string& Database, int ReturnCode) {
    jobs::TBackupLogProperties row;
    row.DBName = Database;
    row.ReturnCode = ReturnCode;
    row.ReturnInfo = "Database " + Database + "\r\n";
    // An ASSERT inside a void helper returns only from RunItem, not from the test, so a failed
    // history write still lets the test continue.
    ASSERT_TRUE(RecordBackupHistory(history_, row, events_));
    report_.AddItem(row.ReturnInfo);
  }

  // The peer is destroyed as this returns, so the port was listening a moment ago and is expected
  // to refuse the mail connection.
  int ClosedPort() {
    SmtpPeer peer;  // free a moment ago, closed once the peer goes
    return peer.Port();
  }

  TempFolder folder_;
  jobs::TBackupInfo job_;
  jobs::TOption options_;
  TRunOutcome outcome_;
  TRunReport report_{TRunKind::Backup};
  jobs::TLogStorage history_;
  // The sink is shared with events_, so the test can check that a failing mail wrote no event log
  // entries.
  std::shared_ptr<platform::RecordingEventSink> sink_ = std::make_shared<platform::RecordingEventSink>();
  platform::EventLog events_{"ArkwellService", sink_};
};

}  // namespace

TEST_F(NoticeMail, IsReceivedByThePeer) {
  SmtpPeer peer;
  options_.SMTPPort = peer.Port();
  RunItem("sales", 0);
  const std::string before = report_.Text();
  EXPECT_TRUE(SendRunNotice(job_, options_, outcome_, report_, history_, events_));
  // A sent mail leaves the report text unchanged; only a failure appends to it.
  EXPECT_EQ(report_.Text(), before);
  const std::string message = peer.Message();
  EXPECT_NE(message.find("Subject: Arkwell Manager notification\r\n"), std::string::npos) << message;
  EXPECT_NE(message.find("SRV1: Back up - Successful\r\n"), std::string::npos) << message;
  EXPECT_NE(message.find("Performing Full backups - Successful\r\n"), std::string::npos);
  EXPECT_NE(message.find("Database sales\r\nArkwell process ended.\r\n"), std::string::npos);
  EXPECT_EQ(history_.ReadBackupLogs().at(0).ReturnCode, 0);
}

TEST_F(NoticeMail, NotSentForASuccessWhenOnlyFailuresAreWanted) {
  SmtpPeer peer;
  options_.SMTPPort = peer.Port();
  job_.SendOnFailure = true;
  RunItem("sales", 0);
  const std::string before = report_.Text();
  // With SendOnFailure and a successful outcome, nothing reaches the peer, yet the call still
  // returns true: skipping the mail is not a failure.
  EXPECT_TRUE(SendRunNotice(job_, options_, outcome_, report_, history_, events_));
  EXPECT_EQ(report_.Text(), before);
  EXPECT_TRUE(peer.Message().empty());
}

TEST_F(NoticeMail, FailingMailWarnsInTheReportAndInThisRunsRowsOnly) {
  {
    // A separate storage object, closed at the end of this block, writes an earlier run's row,
    // which the failing mail must leave untouched.
    jobs::TLogStorage earlierRun;
    earlierRun.Open(folder_ / "log.dat");
    jobs::TBackupLogProperties row;
    row.DBName = "earlier";
    row.ReturnInfo = "earlier run";
    earlierRun.AddBackupLog(row);
  }
  options_.SMTPPort = ClosedPort();
  RunItem("sales", 0);
  RunItem("hr", -1);
  outcome_.Succeeded = false;
  EXPECT_FALSE(SendRunNotice(job_, options_, outcome_, report_, history_, events_));

  const std::string warning = "\r\nWarning: Send mail fail - ";
  // rfind picks the last warning, and the text after it is the mail client's error, reused below
  // to check the rows verbatim.
  const size_t at = report_.Text().rfind(warning);
  ASSERT_NE(at, std::string::npos) << report_.Text();
  const std::string error = report_.Text().substr(at + warning.size());
  EXPECT_NE(error.find("onnect"), std::string::npos) << error;  // the mail client's message

  const auto rows = history_.ReadBackupLogs();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].ReturnCode, 0);
  EXPECT_EQ(rows[0].ReturnInfo, "earlier run");
  // The mail failure raises a success code of 0 to 1, keeps -1 as -1, and appends the same warning
  // to this run's ReturnInfo.
  EXPECT_EQ(rows[1].ReturnCode, 1);
  EXPECT_EQ(rows[1].ReturnInfo, "Database sales\r\nWarning: Send mail fail - " + error);
  EXPECT_EQ(rows[2].ReturnCode, -1);
  EXPECT_EQ(rows[2].ReturnInfo, "Database hr\r\nWarning: Send mail fail - " + error);
  EXPECT_TRUE(sink_->Entries().empty());
}

TEST_F(NoticeMail, RefusedRecipientIsAFailureToo) {
  // The peer is built with the job's own recipient; the expected failure and the row 0 code of 1
  // show that a refused recipient counts like a refused connection.
  SmtpPeer peer("dba@example.com");
  options_.SMTPPort = peer.Port();
  RunItem("sales", 0);
  EXPECT_FALSE(SendRunNotice(job_, options_, outcome_, report_, history_, events_));
  EXPECT_NE(report_.Text().find("Warning: Send mail fail - "), std::string::npos);
  EXPECT_EQ(history_.ReadBackupLogs().at(0).ReturnCode, 1);
}
