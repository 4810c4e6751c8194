// Stopping what runs, against real processes: a scheduled backup stopped with sp_stop_job,
// a "Back Up Now" and a restore cancelled from the console's progress window (the task
// asks the agent to stop its job by name), and a conversion cancelled in the middle of its
// file. Whatever was cut short leaves nothing behind (no .akb, no .partial, no backupset
// row, no native file), and every record says it was stopped; a Back Up Now cancelled once
// its data is complete succeeds.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "jobs/model/BackupInfo.h"
#include "jobs/server/ServerInfo.h"
#include "jobs/tasks/BackupClient.h"
#include "jobs/tasks/ConvertToMTFInfo.h"
#include "standin/testing/LoopbackRelay.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/e2e/JobDocuments.h"
#include "tests/e2e/TaskHarness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kBig = "Big";
constexpr const char* kStopped = "The operation was stopped at ";

// How long a wait may take before the test says what it waited for: well inside the
// test's own time limit, so that the failure is reported rather than the process killed.
constexpr std::chrono::seconds kLimit = 40s;

// Polls for an event of another process; false when it did not happen within Limit.
bool Await(const std::function<bool()>& Happened, std::chrono::seconds Limit = kLimit) {
  const auto deadline = std::chrono::steady_clock::now() + Limit;
  while (!Happened()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A file that has begun to hold data.
bool Growing(const std::string& Path) {
  std::error_code error;
  return fs::file_size(Path, error) > 0 && !error;
}

class StopEndToEnd : public EndToEndFixture {
 protected:
  void SetUp() override {
    // One coder thread and the slowest compression: the data flows for seconds, so a stop
    // sent once the file grows lands while it flows.
    ::setenv("ARKWELL_CODER_THREADS", "1", 1);
    EndToEndFixture::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(Server().Sql(std::string("CREATE DATABASE ") + kBig)) << Server().Error();
    ASSERT_TRUE(Server().Sql("CREATE TABLE Big..wide (id int, filler varchar(4000))")) << Server().Error();
    ASSERT_TRUE(Server().Sql("INSERT INTO Big..wide VALUES (0, REPLICATE(CONVERT(varchar(36), NEWID()), 100))"));
    for (int i = 0, rows = 1; i < 13; ++i, rows *= 2)  // about 30 MB
      ASSERT_TRUE(Server().Sql("INSERT INTO Big..wide SELECT id + " + std::to_string(rows) + ", filler FROM Big..wide"))
          << Server().Error();
    FConsoleServer = std::make_unique<jobs::TServerInfo>();
    FConsoleServer->SetConnectionProperties(StandinLogin(Server().Port(), Server().SaPassword()));
  }
  void TearDown() override {
    FConsoleServer.reset();
    EndToEndFixture::TearDown();
    ::unsetenv("ARKWELL_CODER_THREADS");
  }

  static std::string SlowBackupPayload(const std::string& Folder, const std::string& FileName) {
    jobs::TBackupInfo job;
    job.LoadFromPayload(FullBackupPayload(kBig, Folder, FileName));
    job.UseCompression = true;
    job.CompressionLevel = 2;  // maximal
    return job.SaveToPayload();
  }

  std::string Value(const std::string& Sql) {
    if (!Server().Client().Execute(Sql)) return "error: " + Server().Error();
    const auto sets = Server().Client().AllResultSets();
    return sets.empty() || sets.back().empty() ? "" : sets.back().front();
  }
  // What a task's window shows, for a task that did not end in time.
  std::string Shown(const jobs::TBaseInfo& Task) {
    std::string shown;
    if (const TRecordedWindow* window = FTasks.Window(Task))
      for (const TRecordedWindow::Row& row : window->Rows)
        shown += row.Description + ": " + std::to_string(row.State) + " " + row.Detail + "\n";
    return shown + "agent jobs running: " + std::to_string(RunningJobs());
  }
  // The SQL Server Agent job's outcome (step 0) once it is written, then its step's, both
  // canceled (3) as SQL Server records a stopped job. Returns the step's message.
  std::string ExpectAgentJobCanceled(const std::string& Name) {
    const std::string outcome = "SELECT CAST(h.run_status AS varchar(10)) + '|' + h.message FROM msdb..sysjobhistory h "
                                "JOIN msdb..sysjobs j ON j.job_id = h.job_id WHERE j.name = N'" + Name +
                                "' AND h.step_id = ";
    std::string job;
    EXPECT_TRUE(Await([&] { return !(job = Value(outcome + "0")).empty(); })) << "the job did not end";
    EXPECT_EQ(job.substr(0, 2), "3|") << job;
    const std::string step = Value(outcome + "1");
    EXPECT_EQ(step.substr(0, 2), "3|") << step;
    return step;
  }
  std::string BackupSets() { return Value("SELECT COUNT(*) FROM msdb..backupset WHERE database_name = 'Big'"); }

  // The agent's last history row of backups or restores: "returncode|returninfo".
  std::string LastHistoryRow(const char* Verb) {
    const TCallResult log = Call(VerbCommand(Verb, {}));
    const std::vector<std::string> codes = log.ColumnValues("returncode");
    const std::vector<std::string> infos = log.ColumnValues("returninfo");
    return codes.empty() || infos.empty() ? "" : codes.back() + "|" + infos.back();
  }
  // The agent's running jobs as its Activity lists them (a job's answer goes out just
  // before its run is marked finished; an empty table comes as one row of NULLs).
  size_t RunningJobs() {
    const std::vector<std::string> jobs = Call(VerbCommand("CurrentActivity", {})).ColumnValues("job");
    return static_cast<size_t>(std::count_if(jobs.begin(), jobs.end(), [](const std::string& Job) { return Job != "NULL"; }));
  }

  jobs::TBackupClient& NewClient(jobs::TBackupAction Action, const std::string& Payload) {
    auto client = std::make_unique<jobs::TBackupClient>();
    client->LoadFromPayload(Payload);
    client->FAction = Action;
    return static_cast<jobs::TBackupClient&>(*FConsoleServer->FOperations->Add(std::move(client)));
  }

  // What a stopped backup into Folder/Name must leave: nothing of the file, no backupset.
  void ExpectNothingLeft(const std::string& Folder, const std::string& Name) {
    EXPECT_FALSE(fs::exists(Folder + "/" + Name + ".akb"));
    EXPECT_FALSE(fs::exists(Folder + "/" + Name + ".akb.partial"));
    EXPECT_EQ(BackupSets(), "0");
  }

  TTaskHarness FTasks;
  std::unique_ptr<jobs::TServerInfo> FConsoleServer;
};

TEST_F(StopEndToEnd, AStoppedScheduledBackupAndACancelledBackUpNowKeepNothingAndSayStopped) {
  const std::string backups = Folder("backups");

  // The scheduled backup: a SQL Server Agent job whose step calls the procedure, stopped
  // with sp_stop_job while the data flows.
  const std::string command = "DECLARE @returncode int\r\nDECLARE @returninfo varchar(8000)\r\n"
                              "EXECUTE master..backupcommand 'backup \"" + SlowBackupPayload(backups, "scheduled") +
                              "\"', @returncode OUT, @returninfo OUT\r\n"
                              "IF @returncode <> 0 RAISERROR (@returninfo, 16, 1)\r\n";
  ASSERT_TRUE(Server().Sql("EXEC msdb..sp_add_job @job_name = N'Big full'")) << Server().Error();
  ASSERT_TRUE(Server().Sql("EXEC msdb..sp_add_jobserver @job_name = N'Big full'")) << Server().Error();
  ASSERT_TRUE(Server().Sql("EXEC msdb..sp_add_jobstep @job_name = N'Big full', @step_id = 1, @step_name = N'backup', "
                           "@database_name = N'master', @command = " + SqlLiteral(command)))
      << Server().Error();
  ASSERT_TRUE(Server().Sql("EXEC msdb..sp_start_job @job_name = N'Big full'")) << Server().Error();
  ASSERT_TRUE(Await([&] { return Growing(backups + "/scheduled.akb.partial"); })) << "the backup did not begin";
  ASSERT_TRUE(Server().Sql("EXEC msdb..sp_stop_job @job_name = N'Big full'")) << Server().Error();

  const std::string step = ExpectAgentJobCanceled("Big full");
  EXPECT_NE(step.find("Stopping the full database backup of " + std::string(kBig) + ";"), std::string::npos)
      << "the agent's answer, naming the job as its user knows it, is in the step: " << step;
  ExpectNothingLeft(backups, "scheduled");
  const std::string scheduled = LastHistoryRow("GetBackupLog");
  EXPECT_EQ(scheduled.substr(0, 3), "-1|") << scheduled;
  EXPECT_NE(scheduled.find(kStopped), std::string::npos) << scheduled;
  EXPECT_TRUE(Await([&] { return RunningJobs() == 0; })) << "the agent still lists the job";

  // "Back Up Now" through the console's task, cancelled from its progress window.
  jobs::TBackupClient& client = NewClient(jobs::baBackup, SlowBackupPayload(backups, "now"));
  client.Execute();
  ASSERT_TRUE(Await([&] { return Growing(backups + "/now.akb.partial"); })) << "the backup did not begin";
  client.Cancel();
  ASSERT_TRUE(FTasks.WaitFor(client, kLimit)) << Shown(client);
  const TRecordedWindow& window = *FTasks.Window(client);
  ASSERT_EQ(window.Rows.size(), 2u);
  EXPECT_EQ(window.Rows[0].State, jobs::psCanceled) << window.Rows[0].Detail;
  EXPECT_NE(window.Rows[0].Detail.find("Operation was stopped at "), std::string::npos) << window.Rows[0].Detail;
  ExpectNothingLeft(backups, "now");
  const std::string now = LastHistoryRow("GetBackupLog");
  EXPECT_NE(now.find("now.akb"), std::string::npos) << now;
  EXPECT_NE(now.find(kStopped), std::string::npos) << now;
  EXPECT_TRUE(Await([&] { return RunningJobs() == 0; })) << "the agent still lists the job";
}

// The In Progress view's Stop of a backup that a SQL Server Agent job runs stops that job,
// so msdb records the run canceled as sp_stop_job does, not failed; the Jobs view and the
// History view then both say Stopped.
TEST_F(StopEndToEnd, AStopFromTheInProgressViewOfAnAgentJobsBackupIsRecordedCanceledInMsdb) {
  const std::string backups = Folder("backups");
  jobs::TBackupClient& create = NewClient(jobs::baCreateJobs, SlowBackupPayload(backups, "agentjob"));
  create.FJobSlots[0].FBackupType = jobs::btFull;
  create.FJobSlots[0].FJobName = "Big full";
  create.Execute();
  ASSERT_TRUE(FTasks.WaitFor(create, kLimit)) << Shown(create);
  ASSERT_EQ(FTasks.Window(create)->Rows.at(0).State, jobs::psSuccessful) << FTasks.Window(create)->Rows[0].Detail;
  ASSERT_TRUE(Server().Sql("EXEC msdb..sp_start_job @job_name = N'Big full'")) << Server().Error();
  ASSERT_TRUE(Await([&] { return Growing(backups + "/agentjob.akb.partial"); })) << "the backup did not begin";

  // The view's row names the agent's job; its Stop is a task of its own.
  std::string running;
  for (const std::string& job : Call(VerbCommand("CurrentActivity", {})).ColumnValues("job"))
    if (job != "NULL") running = job;
  ASSERT_FALSE(running.empty());
  auto stop = std::make_unique<jobs::TBackupClient>();
  stop->FAction = jobs::baStopAgentJob;
  stop->Name = running;
  stop->RunProperties().DatabaseName = kBig;
  jobs::TBackupClient& stopping = static_cast<jobs::TBackupClient&>(*FConsoleServer->FOperations->Add(std::move(stop)));
  stopping.Execute();
  ASSERT_TRUE(FTasks.WaitFor(stopping, kLimit)) << Shown(stopping);
  EXPECT_EQ(FTasks.Window(stopping)->Rows.at(0).State, jobs::psSuccessful) << FTasks.Window(stopping)->Rows[0].Detail;

  ExpectAgentJobCanceled("Big full");
  ExpectNothingLeft(backups, "agentjob");
  const std::string history = LastHistoryRow("GetBackupLog");
  EXPECT_EQ(history.substr(0, 3), "-1|") << history;
  EXPECT_NE(history.find(kStopped), std::string::npos) << history;
  EXPECT_TRUE(Await([&] { return RunningJobs() == 0; })) << "the agent still lists the job";
}

// The Cancel comes after the agent has finished the backup and the procedure has answered,
// but before the task has read that answer: the console reaches the server through a relay
// that holds the answer back until the stop has been decided.
TEST_F(StopEndToEnd, ABackUpNowCancelledOnceItsFileIsCompleteSucceedsAndKeepsFileAndRecord) {
  standin::testing::LoopbackRelay relay(Server().Port());
  FConsoleServer->SetConnectionProperties(StandinLogin(relay.port(), Server().SaPassword()));
  const std::string backups = Folder("backups");
  jobs::TBackupClient& client = NewClient(jobs::baBackup, SlowBackupPayload(backups, "complete"));
  client.Execute();
  ASSERT_TRUE(Await([&] { return Growing(backups + "/complete.akb.partial"); })) << "the backup did not begin";
  // The task's call, and the watch of its progress on a connection of its own.
  ASSERT_TRUE(Await([&] { return relay.connections() == 2; })) << relay.connections() << " connections";
  relay.hold(0);
  const size_t sentBeforeStop = relay.clientBytes(0);
  // The final name is given once the agent has taken the last byte; then the agent no
  // longer lists the job, and the procedure's answer waits in the relay.
  ASSERT_TRUE(Await([&] { return fs::exists(backups + "/complete.akb"); })) << "the backup did not complete";
  ASSERT_TRUE(Await([&] { return RunningJobs() == 0; })) << "the agent still lists the job";
  ASSERT_TRUE(Await([&] { return relay.serverWaiting(0); })) << "the procedure did not answer";
  client.Cancel();
  // A stop that cancels the call sends an attention on it; one that waits for the answer
  // asks the agent again, on a connection of its own.
  ASSERT_TRUE(Await([&] { return relay.clientBytes(0) > sentBeforeStop || relay.connections() >= 4; }))
      << "the stop did nothing";
  relay.release(0);
  ASSERT_TRUE(FTasks.WaitFor(client, kLimit)) << Shown(client);
  const TRecordedWindow& window = *FTasks.Window(client);
  ASSERT_EQ(window.Rows.size(), 2u);
  EXPECT_EQ(window.Rows[0].State, jobs::psSuccessful) << window.Rows[0].Detail;
  EXPECT_TRUE(fs::exists(backups + "/complete.akb"));
  EXPECT_FALSE(fs::exists(backups + "/complete.akb.partial"));
  EXPECT_EQ(BackupSets(), "1");
  const std::string history = LastHistoryRow("GetBackupLog");
  EXPECT_EQ(history.substr(0, 2), "0|") << history;
  EXPECT_TRUE(Await([&] { return RunningJobs() == 0; })) << "the agent still lists the job";
}

TEST_F(StopEndToEnd, AStoppedRestoreLeavesTheDatabaseRestoringAndAStoppedConversionLeavesNoFile) {
  const std::string backups = Folder("backups");
  const TCallResult made = Call(JobCommand("backup", SlowBackupPayload(backups, "source")));
  ASSERT_EQ(made.Code, "0") << made.Joined(1);
  const std::string file = backups + "/source.akb";
  ASSERT_TRUE(fs::exists(file));

  std::vector<TFileMove> moves;
  for (const std::string& name : Call(VerbCommand("RestoreFileList", {file, ""})).ColumnValues("LogicalName"))
    moves.push_back({name, Folder(name + "_copy.db")});
  ASSERT_FALSE(moves.empty());
  jobs::TBackupClient& restore = NewClient(jobs::baRestore, RestorePayload(file, "BigCopy", moves));
  restore.Execute();
  ASSERT_TRUE(Await([&] { return Growing(moves.front().PhysicalName) || Growing(moves.back().PhysicalName); }))
      << "the restore did not begin";
  restore.Cancel();
  ASSERT_TRUE(FTasks.WaitFor(restore, kLimit)) << Shown(restore);
  const TRecordedWindow& window = *FTasks.Window(restore);
  EXPECT_EQ(window.Rows.at(0).State, jobs::psCanceled) << window.Rows[0].Detail;
  EXPECT_EQ(Value("SELECT CAST(DATABASEPROPERTYEX('BigCopy', 'Status') AS varchar(20))"), "RESTORING");
  const std::string restored = LastHistoryRow("GetRestoreLog");
  EXPECT_EQ(restored.substr(0, 3), "-1|") << restored;
  EXPECT_NE(restored.find(kStopped), std::string::npos) << restored;
  EXPECT_NE(restored.find("The database BigCopy is left restoring"), std::string::npos) << restored;
  EXPECT_TRUE(Await([&] { return RunningJobs() == 0; })) << "the agent still lists the job";

  // The conversion of the same file, cancelled while its native file is being written.
  const std::string native = Folder("native");
  fs::create_directories(native);
  jobs::TConvertToMTFInfo convert;
  jobs::TRestoreFileInfo& source = *convert.FFiles.Add();
  source.FSourceFile = file;
  source.FEncryption = -1;
  source.FUndoFile = native;
  jobs::TProgressState state = jobs::psPending;
  jobs::TConvertToMTFThread worker(convert);
  worker.SetOnProgress([&](const void*, int, jobs::TProgressState State, const std::string&) { state = State; });
  std::thread converting([&] { worker.Execute(); });
  const bool began = Await([&] {
    for (const auto& entry : fs::directory_iterator(native))
      if (Growing(entry.path().string())) return true;
    return false;
  });
  convert.Cancel();
  converting.join();
  ASSERT_TRUE(began) << "the conversion did not begin";
  EXPECT_EQ(state, jobs::psCanceled);
  EXPECT_TRUE(fs::is_empty(native));
}

}  // namespace
}  // namespace e2e
