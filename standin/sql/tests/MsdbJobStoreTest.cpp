// The agent's job store over a real msdb file: what it loads, and the history it keeps.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "standin/sql/msdb/MsdbJobStore.h"
#include "standin/sql/msdb/MsdbSchema.h"
#include "standin/sql/store/SqliteDb.h"

namespace standin::sql {
namespace {

// Job ids used as text keys. Only A and B get a target-server row, and only A gets steps and a
// schedule.
constexpr const char* kJobA = "0A0A0A0A-0000-0000-0000-00000000000A";
constexpr const char* kJobB = "0B0B0B0B-0000-0000-0000-00000000000B";
constexpr const char* kUntargeted = "0C0C0C0C-0000-0000-0000-00000000000C";

class MsdbJobStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps each test's msdb file apart.
    file_ = (std::filesystem::temp_directory_path() / ("msdb-" + std::to_string(std::random_device{}()))).string();
    msdb_ = std::make_unique<SqliteDb>(file_);
    msdb_->Exec(kMsdbSchema);
    // Each job is named "job" plus the first two characters of its id, for example "job 0A".
    for (const char* id : {kJobA, kJobB, kUntargeted})
      msdb_->Query("INSERT INTO sysjobs (job_id, name, enabled, owner_sid, start_step_id) VALUES (?1, ?2, 1, 'sa', 1)",
                   {Value::Text(id), Value::Text(std::string("job ") + id[0] + id[1])});
    for (const char* id : {kJobA, kJobB})
      msdb_->Query("INSERT INTO sysjobservers VALUES (?1, 0, 5, NULL, 0, 0, 0)", {Value::Text(id)});
    // Job A's step 1 names tempdb and carries actions 3 and 4, fail step 2, and retry values 5 and
    // 7, which the load test reads back. Step 2 has a NULL database.
    msdb_->Exec(std::string("INSERT INTO sysjobsteps (job_id, step_id, step_name, subsystem, command, database_name, "
                            "on_success_action, on_fail_action, on_fail_step_id, retry_attempts, retry_interval, "
                            "last_run_outcome) VALUES ('") + kJobA + "', 1, 'one', 'TSQL', 'SELECT 1', 'tempdb', 3, 4, 2, 5, 7, 0), ('" +
                kJobA + "', 2, 'two', 'TSQL', 'SELECT 2', NULL, 1, 2, 0, 0, 0, 0)");
    msdb_->Exec("INSERT INTO sysschedules (name, enabled, freq_type, freq_interval, freq_subday_type, "
                "freq_subday_interval, freq_relative_interval, freq_recurrence_factor, active_start_date, "
                "active_end_date, active_start_time, active_end_time) VALUES ('nightly', 1, 4, 1, 1, 0, 0, 1, "
                "20240101, 99991231, 220000, 235959)");
    // Links schedule 1, the nightly row just inserted, to job A.
    msdb_->Exec(std::string("INSERT INTO sysjobschedules VALUES (1, '") + kJobA + "', 0, 0)");
  }
  void TearDown() override {
    msdb_.reset();
    // Closing the connection first lets the database file and its -wal and -shm side files be
    // removed.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file_ + suffix);
  }
  // Step 0 stands for the whole job's outcome, and any other step is named "one". Every row has
  // the same date, time and duration, so the tests can read those values back.
  static agent::HistoryRecord Row(const char* job, int step, int status) {
    agent::HistoryRecord h;
    h.job_id = job;
    h.step_id = step;
    h.step_name = step ? "one" : "(Job outcome)";
    h.run_status = status;
    h.run_date = 20240115;
    h.run_time = 93000;
    h.run_duration = 12;
    return h;
  }
  std::string Count(const std::string& where) {
    // Returns the number of history rows that match the given condition, as text.
    return std::to_string(msdb_->Query("SELECT COUNT(*) FROM sysjobhistory WHERE " + where).at(0).at(0).i);
  }

  std::string file_;
  std::unique_ptr<SqliteDb> msdb_;
};

TEST_F(MsdbJobStoreTest, LoadsTargetedJobsWithTheirStepsAndSchedules) {
  // The store reads the same file the fixture wrote, with HOST1 as its server name.
  MsdbJobStore store(file_, "HOST1");
  std::vector<agent::AgentJob> jobs = store.LoadJobs();
  // kUntargeted has no sysjobservers row, so the loader leaves it out.
  ASSERT_EQ(jobs.size(), 2u) << "a job without a target server is not the agent's";
  const agent::AgentJob& a = jobs[0].job_id == kJobA ? jobs[0] : jobs[1];
  EXPECT_EQ(a.owner, "sa");
  ASSERT_EQ(a.steps.size(), 2u);
  EXPECT_EQ(a.steps[0].database_name, "tempdb");
  // The stored codes 3 and 4 load as kGoToNextStep and kGoToStep, and the NULL database of step 2
  // loads as master.
  EXPECT_EQ(a.steps[0].on_success_action, agent::kGoToNextStep);
  EXPECT_EQ(a.steps[0].on_fail_action, agent::kGoToStep);
  EXPECT_EQ(a.steps[0].on_fail_step_id, 2);
  EXPECT_EQ(a.steps[0].retry_attempts, 5);
  EXPECT_EQ(a.steps[0].retry_interval, 7);
  EXPECT_EQ(a.steps[1].database_name, "master") << "no database: master";
  ASSERT_EQ(a.schedules.size(), 1u);
  EXPECT_EQ(a.schedules[0].name, "nightly");
  EXPECT_EQ(a.schedules[0].schedule.freq_type, agent::kDaily);
  EXPECT_EQ(a.schedules[0].schedule.active_start_time, 220000);

  // A read that fails gives the jobs of the last good one.
  msdb_->Exec("ALTER TABLE sysjobsteps RENAME TO moved");
  EXPECT_EQ(store.LoadJobs().size(), 2u);
}

TEST_F(MsdbJobStoreTest, HistoryKeepsTheLastRunAndStaysWithinItsLimits) {
  // A limit of 5 history rows in all and 3 per job, as the counts below show.
  MsdbJobStore store(file_, "HOST1", {5, 3});
  store.RecordHistory(Row(kJobA, 1, agent::kRunRetry));
  // A retry row leaves the step's last_run_outcome at the 0 the fixture stored.
  EXPECT_EQ(msdb_->Query("SELECT last_run_outcome FROM sysjobsteps WHERE step_id = 1").at(0).at(0).i, 0)
      << "a retry row is not the step's last run";
  store.RecordHistory(Row(kJobA, 1, agent::kRunSucceeded));
  auto step = msdb_->Query("SELECT last_run_outcome, last_run_date, last_run_time, last_run_duration FROM sysjobsteps "
                           "WHERE step_id = 1").at(0);
  EXPECT_EQ(step[0].i, 1);
  EXPECT_EQ(step[1].i, 20240115);
  EXPECT_EQ(step[2].i, 93000);
  EXPECT_EQ(step[3].i, 12);
  // A step-0 row updates the job's sysjobservers row, and the history row records HOST1 as its
  // server.
  store.RecordHistory(Row(kJobA, 0, agent::kRunSucceeded));
  auto server = msdb_->Query("SELECT last_run_outcome, last_run_date, server FROM sysjobservers s, sysjobhistory h "
                             "WHERE s.job_id = ?1 AND h.step_id = 0", {Value::Text(kJobA)}).at(0);
  EXPECT_EQ(server[0].i, 1);
  EXPECT_EQ(server[1].i, 20240115);
  EXPECT_EQ(server[2].s, "HOST1");

  // Job A now has six rows: retry, success, job success and three failures. The per-job limit of 3
  // keeps only the three failures.
  for (int run = 0; run < 3; ++run) store.RecordHistory(Row(kJobA, 0, agent::kRunFailed));
  EXPECT_EQ(Count("job_id = '" + std::string(kJobA) + "'"), "3") << "per job";
  EXPECT_EQ(Count("job_id = '" + std::string(kJobA) + "' AND run_status = 1"), "0") << "the oldest went";
  for (int run = 0; run < 3; ++run) store.RecordHistory(Row(kJobB, 0, agent::kRunFailed));
  // Three rows for B bring the total to 6. The limit of 5 drops A's oldest row and keeps all three
  // of B's.
  EXPECT_EQ(Count("1 = 1"), "5") << "in all";
  EXPECT_EQ(Count("job_id = '" + std::string(kJobB) + "'"), "3") << "the newest rows stay";

  msdb_->Query("DELETE FROM sysjobs WHERE job_id = ?1", {Value::Text(kJobB)});
  // B no longer exists in sysjobs, so its canceled run adds no history row.
  store.RecordHistory(Row(kJobB, 0, agent::kRunCanceled));
  EXPECT_EQ(Count("run_status = 3"), "0") << "no rows for a job deleted while it ran";
}

}  // namespace
}  // namespace standin::sql
