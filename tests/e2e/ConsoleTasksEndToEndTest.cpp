// The console's tasks without windows against real processes: the stand-in, the agent
// started by libxp_arkwell.so, and SQL Server Agent inside the stand-in. Progress windows
// are recorded and the UI thread is a queue the test drains (TaskHarness.h).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "jobs/model/BackupInfo.h"
#include "jobs/util/SystemHelpers.h"
#include "jobs/server/ServerInfo.h"
#include "jobs/server/ServerList.h"
#include "jobs/tasks/BackupClient.h"
#include "jobs/tasks/SQLAgentControl.h"
#include "jobs/tasks/ServerInstall.h"
#include "jobs/tasks/UpdateServerInfoControl.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/e2e/JobDocuments.h"
#include "tests/e2e/TaskHarness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using jobs::psFailed;
using jobs::psPending;
using jobs::psSuccessful;

class ConsoleTasks : public EndToEndFixture {
 protected:
  void SetUp() override {
    EndToEndFixture::SetUp();
    // A skipped fixture returns before anything is built, leaving FConsoleServer null; TearDown's
    // reset accepts that.
    if (IsSkipped()) return;
    FConsoleServer = std::make_unique<jobs::TServerInfo>();
    FConsoleServer->SetConnectionProperties(StandinLogin(Server().Port(), Server().SaPassword()));
    // As the console does when it loads its server list.
    ASSERT_TRUE(FConsoleServer->Refresh(jobs::rkAll)) << FConsoleServer->FErrorText;
    // Attached only after the initial refresh, so FChanges holds only the refresh kinds the tasks
    // under test cause. For example, a single backup leaves it at {rkAll} from the task's closing
    // refresh.
    FConsoleServer->OnChange = [this](jobs::TServerInfo&, jobs::TRefreshKind Kind) { FChanges.push_back(Kind); };
  }
  // Releases the console's server info before the base fixture tears down the server it talks to,
  // which is the reverse of SetUp's order.
  void TearDown() override {
    FConsoleServer.reset();
    EndToEndFixture::TearDown();
  }

  // A client of Action for the console's server, filled from a job payload.
  jobs::TBackupClient& NewClient(jobs::TBackupAction Action, const std::string& Payload) {
    // The payload fills the backup settings. The action is assigned afterwards, so the client
    // holds Action whatever the load left in that field.
    auto client = std::make_unique<jobs::TBackupClient>();
    client->LoadFromPayload(Payload);
    client->FAction = Action;
    // The server's operations list takes ownership. The returned reference stays usable as long as
    // that list keeps the client, and the cast recovers the concrete type from what Add returns.
    return static_cast<jobs::TBackupClient&>(*FConsoleServer->FOperations->Add(std::move(client)));
  }
  // Executes the client and waits for its end handler.
  const TRecordedWindow& Run(jobs::TBackupClient& Client) {
    // Execute only starts the task. WaitFor drains the harness queue until the client's end
    // handler has run, and only then does the recorded window hold its final rows and states.
    Client.Execute();
    EXPECT_TRUE(FTasks.WaitFor(Client));
    return *FTasks.Window(Client);
  }

  // Every row of the last result set of Sql, each "col1|col2|...".
  std::vector<std::string> Rows(const std::string& Sql) {
    // A failed query becomes a single "error: ..." row, so equality checks print the server's
    // reason instead of comparing against an empty list.
    if (!Server().Client().Execute(Sql)) return {"error: " + Server().Error()};
    const auto sets = Server().Client().AllResultSets();
    // Only the last result set counts. When the batch returns no sets at all, the result is empty
    // rather than an error row.
    return sets.empty() ? std::vector<std::string>{} : sets.back();
  }
  // A job definition of Sample with a full backup job in slot 0 (two schedules that do not
  // fire while the test runs) and a differential one in slot 1.
  jobs::TBackupClient& NewJobDefinition(const std::string& Prefix) {
    // The payload's file prefix is what the started full job writes. For example, Prefix "Two"
    // gives backups/Two_job.akb, which the test later restores.
    jobs::TBackupClient& client =
        NewClient(jobs::baCreateJobs, FullBackupPayload(kSampleDatabase, Folder("backups"), Prefix + "_job"));
    client.FJobSlots[0].FBackupType = jobs::btFull;
    client.FJobSlots[0].FJobName = Prefix + " full";
    // Slot 0 gets two schedules, agent start and CPU idle. Tests count them back through
    // sp_help_jobschedule (2) and sysjobschedules.
    client.FJobSlots[0].Add()->FKind = jobs::skAgentStart;
    client.FJobSlots[0].Add()->FKind = jobs::skCPUIdle;
    client.FJobSlots[1].FBackupType = jobs::btDifferential;
    // The apostrophe in the name reaches the server's job SQL. The lookups in sp_help_job and
    // sysjobs then show whether the name came through unchanged.
    client.FJobSlots[1].FJobName = Prefix + " diff's";
    client.FJobSlots[1].Add()->FKind = jobs::skCPUIdle;
    return client;
  }
  // The log shipping of Sample from the share Folder("backups") into a new database
  // "Shipped" on Destination (its files in DataFolder, standby with UndoFile), as the
  // console's wizard makes it: a log backup job and a log restore job.
  jobs::TBackupClient& NewShipping(jobs::TServerInfo& Destination, const std::string& DataFolder,
                                   const std::string& UndoFile) {
    jobs::TBackupClient& ship =
        NewClient(jobs::baLogShipping, FullBackupPayload(kSampleDatabase, Folder("backups"), "ship_full"));
    // A pointer only: Destination must outlive the client, which is why callers pass a server that
    // lives for the whole test.
    ship.FDestinationServer = &Destination;
    ship.FRestoreFiles.FDataFolder = DataFolder;
    jobs::TRestoreFileInfo& file = *ship.FRestoreFiles.Add();
    file.FDatabaseName = kSampleDatabase;
    file.FSourceFile = Folder("backups") + "/ship_full.akb";
    file.FRestoreToDatabase = "Shipped";
    file.FNewDatabase = true;
    file.FEncryption = -1;
    file.FBackupType = jobs::btFull;
    // Standby recovery with an undo file keeps the copy read-only between restores while it can
    // still take further log backups. Without it, the log restore job would have nothing to apply
    // to.
    file.FRecoveryMode = jobs::rmStandby;
    file.FUndoFile = UndoFile;
    // The data folder is created before the task runs, so the restore has a place for the new
    // database's files.
    fs::create_directories(DataFolder);
    // Slot 0 becomes the log backup job on the source and slot 1 the log restore job on
    // Destination. Tests start them through FJobSlots[0] and FJobSlots[1].FJobID.
    ship.FJobSlots[0].FBackupType = jobs::btLog;
    ship.FJobSlots[0].FJobName = "Ship Sample log";
    ship.FJobSlots[1].FBackupType = jobs::btLog;
    ship.FJobSlots[1].FJobName = "Restore Sample log";
    return ship;
  }
  // Polls every 200 ms for the job's outcome row (step_id 0 in msdb's history) until one appears
  // or Limit passes. It returns "status|message" for the first row, or "" on timeout; a run_status
  // of 1 means the run succeeded.
  std::string JobHistory(const std::string& JobID, std::chrono::seconds Limit) {
    const auto deadline = std::chrono::steady_clock::now() + Limit;
    for (;;) {
      const auto rows = Rows("SELECT CAST(run_status AS varchar(10)) + '|' + message FROM msdb..sysjobhistory WHERE "
                             "step_id = 0 AND job_id = '" + JobID + "'");
      if (!rows.empty() || std::chrono::steady_clock::now() >= deadline) return rows.empty() ? "" : rows.front();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }

  // Records each task's progress window and runs the queued UI work that WaitFor drains.
  TTaskHarness FTasks;
  std::unique_ptr<jobs::TServerInfo> FConsoleServer;
  // Refresh kinds reported by OnChange, in order, counted only from the end of SetUp.
  std::vector<jobs::TRefreshKind> FChanges;
};

TEST_F(ConsoleTasks, ABackupThenARestoreThroughTheClientBringTheRowsBack) {
  const std::string backups = Folder("backups");
  jobs::TBackupClient& backup = NewClient(jobs::baBackup, FullBackupPayload(kSampleDatabase, backups, "client_full"));
  bool finished = false;
  backup.OnFinished = [&](jobs::TBackupClient&) { finished = true; };
  const TRecordedWindow& backupWindow = Run(backup);
  // The title starts with the console's connection address, host and port, so the expected text is
  // rebuilt from the fixture's port.
  EXPECT_EQ(backupWindow.Title, "127.0.0.1," + std::to_string(Server().Port()) + ": Back Up - In Progress");
  ASSERT_EQ(backupWindow.Rows.size(), 2u);
  EXPECT_EQ(backupWindow.Rows[0].Description, "Performing full backups");
  EXPECT_EQ(backupWindow.States(), (std::vector{psSuccessful, psSuccessful})) << backupWindow.Rows[0].Detail
                                                                            << backupWindow.Rows[1].Detail;
  EXPECT_NE(backupWindow.Rows[0].Detail.find("Backing up Sample ("), std::string::npos) << backupWindow.Rows[0].Detail;
  EXPECT_EQ(backupWindow.Ended, 1);
  EXPECT_TRUE(finished);
  EXPECT_TRUE(backup.RunProperties().Finished);
  // Exactly one change: the task's closing full refresh. The refresh made in SetUp happened before
  // OnChange was attached.
  EXPECT_EQ(FChanges, std::vector{jobs::rkAll});
  EXPECT_EQ(FConsoleServer->FHistory->Count(), 1);  // the closing refresh loaded the new entry

  const std::string file = backups + "/client_full.akb";
  ASSERT_TRUE(fs::exists(file));
  // RestoreFileList returns the backup's logical file names. Each one is moved to a new file so
  // the restore does not collide with Sample's own files; a logical name X becomes
  // Folder("X_client.db").
  const std::vector<std::string> logical = Call(VerbCommand("RestoreFileList", {file, ""})).ColumnValues("LogicalName");
  std::vector<TFileMove> moves;
  for (const std::string& name : logical) moves.push_back({name, Folder(name + "_client.db")});
  jobs::TBackupClient& restore = NewClient(jobs::baRestore, RestorePayload(file, "SampleBack", moves));
  const TRecordedWindow& restoreWindow = Run(restore);
  ASSERT_EQ(restoreWindow.Rows.size(), 2u);
  EXPECT_EQ(restoreWindow.Rows[0].Description, "Restoring backups");
  EXPECT_EQ(restoreWindow.States(), (std::vector{psSuccessful, psSuccessful})) << restoreWindow.Rows[0].Detail;
  EXPECT_EQ(Server().Items("SampleBack"), Server().Items(kSampleDatabase));
  // Found by the console's server info only because the restore's closing refresh reloaded the
  // database list.
  EXPECT_GE(FConsoleServer->IndexOfDatabase("SampleBack"), 0);
}

TEST_F(ConsoleTasks, AFailedBackupStillSavesItsTemplateWhoseNameReachesTheAgentUnchanged) {
  // No such database: the agent refuses the backup, the template is stored all the same.
  jobs::TBackupClient& backup =
      NewClient(jobs::baBackup, FullBackupPayload("NoSuchDatabase", Folder("backups"), "missing"));
  // Quotes, an apostrophe and a hash in the name test that it is stored and sent to the agent
  // without being altered.
  backup.Name = "Night \"A\" o'clock #1";
  backup.FOptions.insert(jobs::coSaveAsTemplate);
  const TRecordedWindow& window = Run(backup);
  ASSERT_EQ(window.Rows.size(), 3u);
  EXPECT_EQ(window.Rows[1].Description, "Saving to template");
  // Three rows: the backup refused for the missing database, the template save that runs anyway,
  // and the closing refresh.
  EXPECT_EQ(window.States(), (std::vector{psFailed, psSuccessful, psSuccessful})) << window.Rows[1].Detail;
  // rfind with position 0 is a prefix test: the detail must start with the failure header.
  EXPECT_EQ(window.Rows[0].Detail.rfind("This operation failed with errors.\r\n\r\n", 0), 0u);
  ASSERT_EQ(FConsoleServer->FTemplates->Count(), 1);
  const auto* stored = dynamic_cast<const jobs::TBackupInfo*>(FConsoleServer->FTemplates->Items(0));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->Name, "Night \"A\" o'clock #1");
  // The stored template keeps the client's ID, so it is the same definition and not a copy with a
  // new identity.
  EXPECT_EQ(stored->ID(), backup.ID());
}

TEST_F(ConsoleTasks, AClosingRefreshThatFindsTheServerBusyFailsItsRowInsteadOfClaimingSuccess) {
  jobs::TBackupClient& backup = NewClient(jobs::baBackup, FullBackupPayload(kSampleDatabase, Folder("backups"), "b"));
  FConsoleServer->FBusyWaitLimit = std::chrono::milliseconds(500);
  // With the server marked busy and a 500 ms wait limit, the closing refresh gives up after the
  // limit and fails its row instead of reporting success.
  FConsoleServer->FBusy = true;  // a refresh that does not end in time holds the server's query
  const TRecordedWindow& window = Run(backup);
  EXPECT_EQ(window.States(), (std::vector{psSuccessful, psFailed}));
  EXPECT_NE(window.Rows[1].Detail.find("busy"), std::string::npos) << window.Rows[1].Detail;
  // Cleared before teardown so the server info is not left marked busy.
  FConsoleServer->FBusy = false;
}

TEST_F(ConsoleTasks, TwoJobSlotsBecomeTwoAgentJobsAndTheStartedOneWritesABackupThatRestores) {
  jobs::TBackupClient& create = NewJobDefinition("Two");
  const TRecordedWindow& window = Run(create);
  ASSERT_EQ(window.Rows.size(), 3u);
  // Row 1 is the second slot's job. Row 0 is the first slot and row 2 the closing refresh.
  EXPECT_EQ(window.Rows[1].Description, "Creating job Two diff's");
  EXPECT_EQ(window.States(), (std::vector{psSuccessful, psSuccessful, psSuccessful})) << window.Rows[0].Detail;
  const std::string fullID = create.FJobSlots[0].FJobID;
  // 36 characters is the text form of a GUID: 32 hex digits plus 4 hyphens.
  ASSERT_EQ(fullID.size(), 36u) << fullID;
  ASSERT_EQ(create.FJobSlots[1].FJobID.size(), 36u);

  const std::vector<std::string> listed = Rows("exec msdb..sp_help_job");
  EXPECT_EQ(listed.size(), 2u);
  for (const char* name : {"Two full", "Two diff's"}) {
    bool found = false;
    for (const std::string& row : listed) found = found || row.find(name) != std::string::npos;
    EXPECT_TRUE(found) << name;
  }
  const auto schedules = Rows("exec msdb..sp_help_jobschedule @job_id = '" + fullID + "'");
  EXPECT_EQ(schedules.size(), 2u);
  // The closing refresh reads both jobs back as this system's, each with its slot.
  ASSERT_EQ(FConsoleServer->FJobs->Count(), 2);
  for (int i = 0; i < 2; ++i) {
    const auto* job = dynamic_cast<const jobs::TBackupInfo*>(FConsoleServer->FJobs->Items(i));
    ASSERT_NE(job, nullptr);
    // Indexing FJobSlots by BackupType relies on the read-back job's type matching the slot it was
    // created in; the name check confirms this for both jobs.
    const auto& slot = job->FJobSlots[static_cast<size_t>(job->BackupType)];
    EXPECT_EQ(slot.FJobName, job->BackupType == jobs::btFull ? "Two full" : "Two diff's");
    // The server names schedules by position, so the first schedule of either job reads back as
    // "Schedule 1".
    EXPECT_EQ(job->FScheduleNames[static_cast<size_t>(job->BackupType)].front(), "Schedule 1");
  }

  // Started through the client, SQL Server Agent runs the full job's step.
  create.FAction = jobs::baStartJob;
  // The same client is reused. The action switches to starting a job, and BackupType picks which
  // slot's job, here the full one in slot 0.
  create.BackupType = jobs::btFull;
  const TRecordedWindow& started = Run(create);
  EXPECT_EQ(started.States(), (std::vector{psSuccessful, psSuccessful})) << started.Rows[0].Detail;
  // The agent runs the job asynchronously, so the outcome row is polled for up to 90 s; "1|" marks
  // success.
  const std::string outcome = JobHistory(fullID, std::chrono::seconds(90));
  EXPECT_EQ(outcome.substr(0, 2), "1|") << outcome;
  const std::string file = Folder("backups") + "/Two_job.akb";
  ASSERT_TRUE(fs::exists(file));
  const std::vector<std::string> logical = Call(VerbCommand("RestoreFileList", {file, ""})).ColumnValues("LogicalName");
  std::vector<TFileMove> moves;
  for (const std::string& name : logical) moves.push_back({name, Folder(name + "_job.db")});
  const TRecordedWindow& restored = Run(NewClient(jobs::baRestore, RestorePayload(file, "SampleJob", moves)));
  EXPECT_EQ(restored.States(), (std::vector{psSuccessful, psSuccessful})) << restored.Rows[0].Detail;
  EXPECT_EQ(Server().Items("SampleJob"), Server().Items(kSampleDatabase));
}

TEST_F(ConsoleTasks, AFailureInTheSecondSlotLeavesTheFirstJobAndNothingOfTheSecond) {
  jobs::TBackupClient& create = NewJobDefinition("Half");
  // A third schedule added to slot 1 only, so slot 0's job is created before the failure happens.
  jobs::TScheduleInfo& broken = *create.FJobSlots[1].Add();  // every 0 days: SQL Server refuses it
  broken.FKind = jobs::skRecurring;
  broken.FFrequency = jobs::sfDaily;
  broken.FEveryDays = 0;
  broken.FOnceADay = true;
  broken.FStartDate = 45000;
  const TRecordedWindow& window = Run(create);
  // Slot 0 succeeds, slot 1 fails on the schedule, and the closing refresh still succeeds.
  EXPECT_EQ(window.States(), (std::vector{psSuccessful, psFailed, psSuccessful})) << window.Rows[1].Detail;
  EXPECT_EQ(create.FJobSlots[0].FJobID.size(), 36u);
  EXPECT_EQ(create.FJobSlots[1].FJobID, "");  // the rolled-back job's id is forgotten
  EXPECT_EQ(Rows("SELECT name FROM msdb..sysjobs"), std::vector<std::string>{"Half full"});
  // Two schedules survive, slot 0's agent-start and CPU-idle ones. Slot 1's two schedules went
  // with its rolled-back job.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM msdb..sysjobschedules").front(), "2");

  // Start of the slot without a job is refused before anything reaches the server.
  create.FAction = jobs::baStartJob;
  // The differential slot has an empty FJobID, so the start is refused locally and the row's
  // detail says the job was not created.
  create.BackupType = jobs::btDifferential;
  const TRecordedWindow& refused = Run(create);
  EXPECT_EQ(refused.States(), (std::vector{psFailed, psSuccessful}));
  EXPECT_NE(refused.Rows[0].Detail.find("not been created"), std::string::npos) << refused.Rows[0].Detail;
}

TEST_F(ConsoleTasks, AnUpdateReplacesTheServersSchedulesByNameAndADeleteRemovesTheJob) {
  jobs::TBackupClient& create = NewJobDefinition("Edit");
  // A backup type of -1 leaves slot 1 unused, so only two rows appear: one job and the closing
  // refresh.
  create.FJobSlots[1].FBackupType = -1;  // one job only
  // Two schedules from NewJobDefinition plus this one make three on the server, as the next check
  // expects.
  create.FJobSlots[0].Add()->FKind = jobs::skAgentStart;  // three schedules on the server
  ASSERT_EQ(Run(create).States(), (std::vector{psSuccessful, psSuccessful}));
  ASSERT_EQ(FConsoleServer->FJobs->Count(), 1);

  // The console edits a copy of the job it read back, which knows the server's schedule names.
  const auto& stored = dynamic_cast<const jobs::TBackupInfo&>(*FConsoleServer->FJobs->Items(0));
  ASSERT_EQ(stored.FScheduleNames[0].size(), 3u);
  jobs::TBackupClient& update = NewClient(jobs::baUpdateJobs, stored.SaveToPayload());
  // Assign copies the read-back job, including the server's schedule names in FScheduleNames,
  // which the update uses to replace schedules by name.
  update.Assign(stored);
  // Set again after Assign so the action that runs is the update, whatever Assign copied.
  update.FAction = jobs::baUpdateJobs;
  update.FJobSlots[0].FJobName = "Edited full";
  // Three schedules are replaced by two. The server must end with exactly "Schedule 1" and
  // "Schedule 2", so the third is removed, not left behind.
  update.FJobSlots[0].Clear();
  update.FJobSlots[0].Add()->FKind = jobs::skCPUIdle;
  update.FJobSlots[0].Add()->FKind = jobs::skAgentStart;
  const TRecordedWindow& updated = Run(update);
  EXPECT_EQ(updated.States(), (std::vector{psSuccessful, psSuccessful})) << updated.Rows[0].Detail;
  const std::string id = update.FJobSlots[0].FJobID;
  EXPECT_EQ(Rows("SELECT name FROM msdb..sysjobs"), std::vector<std::string>{"Edited full"});
  EXPECT_EQ(Rows("SELECT s.name FROM msdb..sysjobschedules js JOIN msdb..sysschedules s ON s.schedule_id = "
                 "js.schedule_id WHERE js.job_id = '" + id + "' ORDER BY s.name"),
            (std::vector<std::string>{"Schedule 1", "Schedule 2"}));

  // The same client deletes the job by the ID it kept; the closing refresh then empties FJobs.
  update.FAction = jobs::baDeleteJobs;
  EXPECT_EQ(Run(update).States(), (std::vector{psSuccessful, psSuccessful}));
  EXPECT_TRUE(Rows("SELECT name FROM msdb..sysjobs").empty());
  EXPECT_EQ(FConsoleServer->FJobs->Count(), 0);
}

TEST_F(ConsoleTasks, SqlServerAgentStartsFromStoppedAndTheJobsAreReloaded) {
  // The agent is stopped by SQL first, and only the login part is refreshed, so the console reads
  // the "Stopped." state before the control runs.
  ASSERT_TRUE(Server().Sql("exec master..xp_servicecontrol N'STOP', N'SQLAgent$E2E'")) << Server().Error();
  ASSERT_TRUE(FConsoleServer->Refresh(jobs::rkLogin)) << FConsoleServer->FErrorText;
  EXPECT_EQ(FConsoleServer->FServerProperties.SQLAgentState, "Stopped.");
  auto* control = static_cast<jobs::TSQLAgentControl*>(
      FConsoleServer->FOperations->Add(std::make_unique<jobs::TSQLAgentControl>()));
  control->FServer = FConsoleServer.get();
  // A short poll interval keeps the wait for the "Running." state brief.
  control->FPollInterval = std::chrono::milliseconds(200);
  control->Execute();
  // The flag is set as soon as Execute starts the control, before the task ends.
  EXPECT_TRUE(FConsoleServer->FAgentStarting);
  ASSERT_TRUE(FTasks.WaitFor(*control));
  const TRecordedWindow& window = *FTasks.Window(*control);
  ASSERT_EQ(window.Rows.size(), 2u);
  EXPECT_EQ(window.Rows[0].Description, "Start SQL Server Agent");
  EXPECT_EQ(window.States(), (std::vector{psSuccessful, psSuccessful})) << window.Rows[0].Detail;
  EXPECT_EQ(FConsoleServer->FServerProperties.SQLAgentState, "Running.");
  // Only rkJobs: after starting the agent, the control reloads the jobs and nothing else.
  EXPECT_EQ(FChanges, std::vector{jobs::rkJobs});
  // Clearing the operations ends the control's life, and with it the starting flag.
  FConsoleServer->FOperations->Clear();
  EXPECT_FALSE(FConsoleServer->FAgentStarting);
}

TEST_F(ConsoleTasks, AHistoryReloadGoesOnPastAnUnreachableServerAndFailsItsRowWithTheReason) {
  jobs::TServerList servers;
  const jobs::TConnectionProperties reachable = StandinLogin(Server().Port(), Server().SaPassword());
  jobs::TConnectionProperties unreachable = StandinLogin(1, "x");  // nothing listens on port 1
  // A short timeout keeps the failed connection from stalling the reload.
  unreachable.ConnectionTimeOut = 2;
  std::vector<jobs::TRefreshKind> changes;
  // The cast gives the braced list one element type. &reachable is a const pointer and
  // &unreachable is not, so without it the list's type could not be deduced.
  for (const jobs::TConnectionProperties* login : {&reachable, static_cast<const jobs::TConnectionProperties*>(&unreachable), &reachable}) {
    // IDs run "{S0}", "{S1}", "{S2}", taken from the count before each Add.
    jobs::TServerInfo* server = servers.Add("{S" + std::to_string(servers.Count()) + "}");
    server->SetConnectionProperties(*login);
    server->Refresh(jobs::rkAll);  // as the console does when it loads its server list
    // Attached after the initial refresh, so only the reload's changes are recorded.
    server->OnChange = [&](jobs::TServerInfo&, jobs::TRefreshKind Kind) { changes.push_back(Kind); };
  }
  // One backup made directly through the agent gives each reachable server exactly one history
  // entry to load.
  ASSERT_EQ(Call(JobCommand("backup", FullBackupPayload(kSampleDatabase, Folder("backups"), "reload"))).Code, "0");
  jobs::TUpdateServerInfoControl reload;
  reload.FServers = &servers;
  reload.Execute();
  ASSERT_TRUE(FTasks.WaitFor(reload));
  const TRecordedWindow& window = *FTasks.Window(reload);
  EXPECT_EQ(window.Title, "Update server history - In Progress");
  ASSERT_EQ(window.Rows.size(), 3u);
  // The middle row names the unreachable login's address, port 1.
  EXPECT_EQ(window.Rows[1].Description, "Updating 127.0.0.1,1");
  EXPECT_EQ(window.States(), (std::vector{psSuccessful, psFailed, psSuccessful}));
  EXPECT_EQ(window.Rows[1].Detail.rfind("This operation failed with errors.\r\n\r\nE0:", 0), 0u) << window.Rows[1].Detail;
  EXPECT_EQ(servers.Items(0)->FHistory->Count(), 1);
  EXPECT_EQ(servers.Items(2)->FHistory->Count(), 1);
  // All three servers report rkHistory, the unreachable one included, so the loop goes on past the
  // failure.
  EXPECT_EQ(changes, (std::vector<jobs::TRefreshKind>(3, jobs::rkHistory)));
}

TEST_F(ConsoleTasks, AHistoryReloadOfAServerNeverConnectedFailsInsteadOfReadingSuccessful) {
  jobs::TServerList servers;
  servers.Add("{S}")->SetConnectionProperties(StandinLogin(Server().Port(), Server().SaPassword()));
  jobs::TUpdateServerInfoControl reload;
  reload.FServers = &servers;
  reload.Execute();
  ASSERT_TRUE(FTasks.WaitFor(reload));
  const TRecordedWindow& window = *FTasks.Window(reload);
  // The only server was never refreshed, so its single row must fail rather than report success.
  EXPECT_EQ(window.States(), std::vector{psFailed});
  EXPECT_NE(window.Rows[0].Detail.find("The server is not connected."), std::string::npos) << window.Rows[0].Detail;
}

// Runs the job JobID of the stand-in Target through SQL Server Agent and returns the
// outcome of that run ("1|..." when it succeeded): the job's Runs-th outcome row.
std::string RunAgentJob(TEndToEndServer& Target, const std::string& JobID, size_t Runs) {
  // sp_start_job returns once the job is queued. The outcome is then polled from msdb's history
  // for up to 90 s.
  if (!Target.Sql("exec msdb..sp_start_job @job_id = '" + JobID + "'")) return "error: " + Target.Error();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  for (;;) {
    std::vector<std::string> outcomes;
    // Outcome rows are ordered by instance_id, so the Runs-th row belongs to the Runs-th run of
    // this job.
    if (Target.Client().Execute("SELECT CAST(run_status AS varchar(10)) + '|' + message FROM msdb..sysjobhistory "
                                "WHERE step_id = 0 AND job_id = '" + JobID + "' ORDER BY instance_id")) {
      const auto sets = Target.Client().AllResultSets();
      if (!sets.empty()) outcomes = sets.back();
    }
    // For example, Runs 2 waits until two outcome rows exist and returns the second; it needs Runs
    // of at least 1.
    if (outcomes.size() >= Runs) return outcomes[Runs - 1];
    if (std::chrono::steady_clock::now() >= deadline) return "no outcome of run " + std::to_string(Runs);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// Log shipping from this test's server (instance E2E) to a second stand-in with its own
// agent (instance E2EB). The first log backup after the set-up holds nothing new: the copy
// already has all of it, and shipping must go on past it.
TEST_F(ConsoleTasks, LogShippingCarriesRowsPastALogBackupWithoutChanges) {
  TEndToEndServer destination({ARKWELL_SERVICE_EXECUTABLE, XPROC_LIBRARY_FILE, ""}, {"E2EB", true});
  jobs::TServerInfo target;
  target.SetConnectionProperties(StandinLogin(destination.Port(), destination.SaPassword()));
  ASSERT_TRUE(target.Refresh(jobs::rkAll)) << target.FErrorText;
  // Log backups need the full recovery model, so the source is switched before the shipping is set
  // up.
  ASSERT_TRUE(Server().Sql("ALTER DATABASE Sample SET RECOVERY FULL")) << Server().Error();

  jobs::TBackupClient& ship = NewShipping(target, destination.Folder("shipped"), destination.Folder("shipped.undo"));
  ship.BackupDelete = true;  // the agent has no backup folder of its own: the job's is purged
  const TRecordedWindow& window = Run(ship);
  // Four rows, all successful, with every detail printed on failure.
  ASSERT_EQ(window.States(), (std::vector{psSuccessful, psSuccessful, psSuccessful, psSuccessful}))
      << window.Rows[0].Detail << "\n" << window.Rows[1].Detail << "\n" << window.Rows[2].Detail << "\n"
      << window.Rows[3].Detail;
  EXPECT_EQ(window.Rows[0].Detail.find("Warning"), std::string::npos) << window.Rows[0].Detail;
  EXPECT_EQ(destination.Items("Shipped"), Server().Items(kSampleDatabase));

  const std::string& backupJob = ship.FJobSlots[0].FJobID;
  const std::string& restoreJob = ship.FJobSlots[1].FJobID;
  // The first log backup after setup finds nothing new and must still succeed.
  const std::string first = RunAgentJob(Server(), backupJob, 1);  // nothing changed since the set-up
  ASSERT_EQ(first.substr(0, 2), "1|") << first;
  ASSERT_TRUE(Server().Sql("INSERT INTO Sample..items VALUES (100, 'after shipping')")) << Server().Error();
  const std::string second = RunAgentJob(Server(), backupJob, 2);
  ASSERT_EQ(second.substr(0, 2), "1|") << second;
  const std::string restored = RunAgentJob(destination, restoreJob, 1);
  ASSERT_EQ(restored.substr(0, 2), "1|") << restored;
  // One more row than the sample: the row inserted after shipping reached the copy through the
  // second log backup.
  EXPECT_EQ(destination.Items("Shipped").size(), static_cast<size_t>(kSampleRows + 1));
  EXPECT_EQ(destination.Items("Shipped"), Server().Items(kSampleDatabase));
  // Both log files are still on the share (no move folder): the next run finds them
  // applied and still succeeds.
  const std::string again = RunAgentJob(destination, restoreJob, 2);
  EXPECT_EQ(again.substr(0, 2), "1|") << again;
  EXPECT_EQ(destination.Items("Shipped"), Server().Items(kSampleDatabase));
}

// The restore job of a log shipping, as the console creates it and SQL Server Agent runs it
// through the procedure: its mask logshipping_Sample_*.akb also matches the log backups of
// Sample_EU in the same share. Only Sample's are restored and moved, Sample_EU's stay for
// its own job, and the moved files are purged for Sample.
TEST_F(ConsoleTasks, AShippedRestoreJobTakesOnlyItsOwnDatabasesLogsAndPurgesWhatItMoved) {
  const std::string share = Folder("backups");
  for (const char* sql : {"ALTER DATABASE Sample SET RECOVERY FULL", "CREATE DATABASE Sample_EU",
                          "ALTER DATABASE Sample_EU SET RECOVERY FULL", "CREATE TABLE Sample_EU..items (id int)",
                          "INSERT INTO Sample_EU..items VALUES (1)"})
    ASSERT_TRUE(Server().Sql(sql)) << sql << ": " << Server().Error();
  // The full backup of Sample_EU goes to a separate folder, so the share gets only its log backup
  // below.
  const TCallResult euFull = Call(JobCommand("backup", FullBackupPayload("Sample_EU", Folder("eu"), "eu_full")));
  ASSERT_EQ(euFull.Code, "0") << euFull.Joined(1);

  jobs::TBackupClient& ship = NewShipping(*FConsoleServer, Folder("shipped"), Folder("shipped.undo"));
  // Moved files go to "done", and deleting restored files makes the job purge what it moved.
  ship.MoveTo = true;
  ship.MoveToFolder = Folder("done");
  ship.RestoreDelete = true;
  ship.RestoreDeleteHours = 0;  // every moved file is older than the window, so each is judged
  // The move folder must exist before the job runs.
  fs::create_directories(ship.MoveToFolder);
  const TRecordedWindow& window = Run(ship);
  ASSERT_EQ(window.States(), (std::vector{psSuccessful, psSuccessful, psSuccessful, psSuccessful}))
      << window.Rows[0].Detail << "\n" << window.Rows[1].Detail;

  ASSERT_TRUE(Server().Sql("INSERT INTO Sample..items VALUES (100, 'after shipping')")) << Server().Error();
  // One log backup of Sample after an insert gives the restore job one file of its own to apply.
  const std::string shipped = RunAgentJob(Server(), ship.FJobSlots[0].FJobID, 1);
  ASSERT_EQ(shipped.substr(0, 2), "1|") << shipped;
  // The neighbour's log lands in the same share under a name the mask matches.
  jobs::TBackupInfo euLog;
  // The name template expands the database name and a timestamp, giving a file starting with
  // "logshipping_Sample_EU_" that the restore mask also matches.
  euLog.LoadFromPayload(FullBackupPayload("Sample_EU", share, "logshipping_<database>_<datetime>.akb"));
  euLog.BackupType = jobs::btLog;
  const TCallResult madeEuLog = Call(JobCommand("backup", euLog.SaveToPayload()));
  ASSERT_EQ(madeEuLog.Code, "0") << madeEuLog.Joined(1);
  std::vector<std::string> euFiles;
  for (const auto& entry : fs::directory_iterator(share))
    if (entry.path().filename().string().rfind("logshipping_Sample_EU_", 0) == 0) euFiles.push_back(entry.path());
  ASSERT_EQ(euFiles.size(), 1u);

  const std::string restored = RunAgentJob(Server(), ship.FJobSlots[1].FJobID, 1);
  EXPECT_EQ(restored.substr(0, 2), "1|") << restored;
  EXPECT_EQ(Server().Items("Shipped"), Server().Items(kSampleDatabase));
  // Sample_EU's log must still be in the share after Sample's restore job has run.
  EXPECT_TRUE(fs::exists(euFiles.front())) << "Sample_EU's log was taken by Sample's job";
  size_t movedLogs = 0;
  for (const auto& entry : fs::directory_iterator(ship.MoveToFolder)) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.rfind("logshipping_Sample_EU_", 0), std::string::npos) << name;
    // After the check above excludes Sample_EU's files, this prefix counts only Sample's own logs.
    if (name.rfind("logshipping_Sample_", 0) == 0) ++movedLogs;
  }
  // Exactly one: the single log backup made for Sample above.
  EXPECT_EQ(movedLogs, 1u);
  const std::vector<std::string> infos = Call(VerbCommand("GetRestoreLog", {})).ColumnValues("returninfo");
  ASSERT_FALSE(infos.empty());
  // The restore log's last return info must mention an old backup file, showing that the moved
  // logs were purged.
  EXPECT_NE(infos.back().find(" old backup file: "), std::string::npos) << "the moved files were not purged: "
                                                                       << infos.back();
}

// Installation onto a server where nothing of the agent is installed yet.
TEST(ConsoleInstall, InstallingOntoAServerWithoutTheAgentEndsWithTheAgentAnsweringAndXpCmdshellOffAgain) {
  // Under systemd the setup would register a unit, so the test skips there.
  if (fs::exists("/run/systemd/system")) GTEST_SKIP() << "systemd runs here: the setup would register a unit";
  TEndToEndServer bare({ARKWELL_SERVICE_EXECUTABLE, XPROC_LIBRARY_FILE, ""}, {kInstance, false});
  TTaskHarness tasks;
  const auto configValue = [&](const std::string& Option) {
    if (!bare.Client().Execute("EXEC master..sp_configure '" + Option + "'")) return "error: " + bare.Error();
    const auto rows = bare.Client().AllResultSets();
    // The first row of the last result set, or "" when the query returns no rows.
    return rows.empty() || rows.back().empty() ? std::string() : rows.back().front();
  };
  // Advanced options must be shown for sp_configure to report xp_cmdshell.
  ASSERT_TRUE(bare.Sql("EXEC master..sp_configure 'show advanced options', 1 RECONFIGURE")) << bare.Error();
  const std::string cmdBefore = configValue("xp_cmdshell");
  ASSERT_NE(cmdBefore.find("|0|"), std::string::npos) << cmdBefore;  // name|min|max|config|run: off

  jobs::TServerInfo server;
  server.SetConnectionProperties(StandinLogin(bare.Port(), bare.SaPassword()));
  ASSERT_TRUE(server.Refresh(jobs::rkAll)) << server.FErrorText;
  // The fresh server has nothing of the agent installed, so the install path is taken.
  ASSERT_FALSE(server.FServiceProperties.Installed);
  auto* install = static_cast<jobs::TServiceInfo*>(server.FOperations->Add(std::make_unique<jobs::TServiceInfo>()));
  install->FServer = &server;
  install->FSetupFile = ARKWELL_SETUP_FILE;
  // A short settle time keeps the waits between setup steps brief.
  install->FSettleTime = std::chrono::milliseconds(100);
  install->FSetupSwitches = {{"/INENAME", kInstance}, {"/SVCUSER", "root"}, {"/SQLUSER", "sa"}};
  install->FSQLPassword = bare.SaPassword();
  install->Execute();
  // Set as soon as Execute starts the install.
  EXPECT_TRUE(server.FInstalling);
  // Installation runs the setup file, so the wait is longer (180 s) than the harness default.
  ASSERT_TRUE(tasks.WaitFor(*install, std::chrono::seconds(180)));
  const TRecordedWindow& window = *tasks.Window(*install);
  ASSERT_EQ(window.Rows.size(), 5u);
  EXPECT_EQ(window.States(), (std::vector{psSuccessful, psSuccessful, psSuccessful, psSuccessful, psSuccessful}))
      << window.Rows[0].Detail << "\n" << window.Rows[1].Detail << "\n" << window.Rows[2].Detail << "\n"
      << window.Rows[3].Detail << "\n" << window.Rows[4].Detail;
  EXPECT_TRUE(server.FServiceProperties.Installed);
  EXPECT_EQ(server.FServiceProperties.Version, jobs::GetProgramVersion(true));
  // The install may switch xp_cmdshell on, but it must end with the option as it was before.
  EXPECT_EQ(configValue("xp_cmdshell"), cmdBefore);
  // No "arkwell-setup-" files may remain in the data directory after the install.
  for (const auto& entry : fs::directory_iterator(server.FServerProperties.DataDirectory))
    EXPECT_EQ(entry.path().filename().string().rfind("arkwell-setup-", 0), std::string::npos) << entry.path();
  // The installed agent runs backups like any other.
  EXPECT_EQ(bare.Call(JobCommand("backup", FullBackupPayload(kSampleDatabase, bare.Folder("backups"), "after"))).Code,
            "0");
  // Clearing the operations ends the install operation, and with it the installing flag.
  server.FOperations->Clear();
  EXPECT_FALSE(server.FInstalling);
}

}  // namespace
}  // namespace e2e
