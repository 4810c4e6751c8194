#include "jobs/tasks/BackupClient.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

#include "jobs/model/BackupTypes.h"
#include "jobs/server/ServerRefresh.h"
#include "jobs/server/ServerTexts.h"
#include "jobs/sql/SQLModule.h"
#include "jobs/tasks/LogShippingThread.h"
#include "jobs/tasks/PerformThread.h"
#include "jobs/tasks/RunWatch.h"
#include "jobs/tasks/TaskSteps.h"
#include "jobs/tasks/TaskTexts.h"
#include "jobs/util/SystemHelpers.h"
#include "platform/Guid.h"

namespace jobs {

namespace {

std::string Text(std::string_view View) { return std::string(View); }

std::string StoppedText() {
  std::string text(texts::kTaskStoppedAt);
  return text.replace(text.find("%s"), 2, DateTimeToStrDef("", Now()));
}

// Title and row prefix of the job actions.
struct TJobActionTexts {
  std::string_view Title;
  std::string_view RowPrefix;
};

TJobActionTexts JobActionTexts(TBackupAction Action) {
  switch (Action) {
    case baCreateJobs: return {texts::kTitleCreateJobs, texts::kRowCreatingJob};
    case baUpdateJobs: return {texts::kTitleUpdateJobs, texts::kRowUpdatingJob};
    case baDeleteJobs: return {texts::kTitleDeleteJobs, texts::kRowDeletingJob};
    case baStartJob: return {texts::kTitleStartJob, texts::kRowStartingJob};
    default: return {texts::kTitleStopJob, texts::kRowStoppingJob};
  }
}

// Payload with its ID replaced by a new one: each run of a task names its own job, while
// templates and their scheduled runs share the template's ID.
std::string PayloadOfNewRun(const std::string& Payload, std::string& RunID) {
  TBackupInfo run;
  run.LoadFromPayload(Payload);
  RunID = platform::NewGuidString();
  run.SetID(RunID);
  return run.SaveToPayload();
}

// What a look at the agent's activity for the job of a running call found.
enum class TJobLook {
  Stopping,   // the agent lists the job and was asked to stop it
  NotListed,  // the agent lists no such job: it has not begun yet, or has ended
  Unknown,    // the agent could not be asked, or lists no IDs (an older agent)
};

// Asks the agent, on a connection of its own, to stop the job whose payload carries JobID.
// Whatever the agent answers (stopping, completing, or already ended), the job's own answer
// to its call says how it ended.
TJobLook StopAgentJob(const TServerInfo& Server, const std::string& JobID) {
  try {
    TWorkerConnection sql(Server.ConnectionProperties(), 0);
    RunSQLTemplate(sql.Query, "GetInProgress", true);
    SqlQuery& activity = sql.Query;
    if (!activity.HasField("id") || !activity.HasField("job")) return TJobLook::Unknown;
    std::string job;
    for (activity.First(); !activity.Eof() && job.empty(); activity.Next())
      if (activity.FieldByName("id").AsString() == JobID) job = activity.FieldByName("job").AsString();
    if (job.empty()) return TJobLook::NotListed;
    RunSQLTemplate(sql.Query, AgentCall(Text(texts::kVerbAbort), {job}), true);
    ReadAgentReply(sql.Query);
    return TJobLook::Stopping;
  } catch (const std::exception&) {
    return TJobLook::Unknown;
  }
}

// The SQL Server Agent job whose step runs the agent's job Name: a running Agent job whose
// payload has the ID and backup type the agent lists for Name. Its job_id; empty when none
// does, as for a task's own run, whose payload has an ID of its own.
std::string AgentJobRunning(SqlQuery& Query, const std::string& Name) {
  RunSQLTemplate(Query, "GetInProgress", true);
  if (!Query.HasField("id") || !Query.HasField("job") || !Query.HasField("backuptype")) return {};
  std::string payloadID;
  int backupType = -1;
  for (Query.First(); !Query.Eof() && payloadID.empty(); Query.Next()) {
    if (Query.FieldByName("job").AsString() != Name) continue;
    payloadID = Query.FieldByName("id").AsString();
    backupType = Query.FieldByName("backuptype").AsInteger();
  }
  if (payloadID.empty()) return {};
  RunSQLTemplate(Query, "GetJobs", true);
  std::vector<std::string> running;
  for (Query.First(); !Query.Eof(); Query.Next())
    if (AgentRunsJob(Query.FieldByName("current_execution_status").AsInteger()))
      running.push_back(Query.FieldByName("job_id").AsString());
  for (const std::string& job : running) {
    RunSQLTemplate(Query, Text(texts::kJobStepCall) + SqlQuoted(job) + Text(texts::kJobCallEnd), true);
    if (Query.Eof()) continue;
    const std::string payload = GetJobCommandPayload(Query.FieldByName("command").AsString());
    if (payload.empty()) continue;
    TBackupInfo step;
    try {
      step.LoadFromPayload(payload);
    } catch (const std::exception&) {
      continue;  // not a job document: not this system's job
    }
    if (step.ID() == payloadID && step.BackupType == backupType) return job;
  }
  return {};
}

}  // namespace

std::vector<int> SlotsInUse(const TBackupInfo& Job) {
  std::vector<int> slots;
  for (int i = 0; i < TBackupInfo::kJobSlots; ++i)
    if (Job.FJobSlots[static_cast<size_t>(i)].FBackupType != -1) slots.push_back(i);
  return slots;
}

TBackupClient::~TBackupClient() {
  Abort();
  WaitForWorker();
  JoinStopper();
}

TTaskLayout TBackupClient::Layout() const {
  TTaskLayout layout;
  switch (FAction) {
    case baBackup: {
      std::string type;
      BackupTypeToText(BackupType, tsShort, type);
      layout.Title = Text(texts::kTitleBackup);
      layout.Steps.push_back(Text(texts::kRowPerformingPrefix) + type + Text(texts::kRowPerformingSuffix));
      if (FOptions.count(coSaveAsTemplate)) layout.Steps.push_back(Text(texts::kRowSavingTemplate));
      layout.Steps.push_back(Text(texts::kRowUpdatingServer));
      break;
    }
    case baRestore:
      layout.Title = Text(texts::kTitleRestore);
      layout.Steps = {Text(texts::kRowRestoring), Text(texts::kRowUpdatingServer)};
      break;
    case baDeleteTemplate:
      layout.Title = Text(texts::kTitleDeleteTemplate);
      layout.Steps = {Text(texts::kRowDeletingTemplate) + Name, Text(texts::kRowUpdatingTemplates)};
      break;
    case baStopAgentJob: {
      std::string row(texts::kRowStoppingAgentJob);
      layout.Title = Text(texts::kTitleStopAgentJob);
      layout.Steps = {row.replace(row.find("%s"), 2, RunProperties().DatabaseName), Text(texts::kRowUpdatingServer)};
      break;
    }
    case baLogShipping:
      layout.Title = Text(texts::kTitleBackup);
      layout.Steps = {Text(texts::kRowShipBackup), Text(texts::kRowShipRestore), Text(texts::kRowShipBackupJob),
                      Text(texts::kRowShipRestoreJob)};
      break;
    default: {
      const TJobActionTexts action = JobActionTexts(FAction);
      layout.Title = Text(action.Title);
      // Start and stop work on the one job of the slot BackupType names.
      const bool oneJob = FAction == baStartJob || FAction == baStopJob;
      const std::vector<int> slots =
          oneJob ? std::vector<int>{std::clamp(BackupType, 0, kJobSlots - 1)} : SlotsInUse(*this);
      for (int slot : slots)
        layout.Steps.push_back(Text(action.RowPrefix) + FJobSlots[static_cast<size_t>(slot)].FJobName);
      layout.Steps.push_back(Text(texts::kRowUpdatingJobs));
      break;
    }
  }
  return layout;
}

void TBackupClient::Execute() {
  TServerInfo* server = Server();
  if (!server) throw std::logic_error(Text(texts::kNoServer));
  WaitForWorker();
  TBackupInfo::Execute();
  FAborted = false;
  if (TInProgressForm* form = ProgressForm()) {
    const TTaskLayout layout = Layout();
    // A backup or restore can be stopped: its agent call is cancelled on the server.
    form->BeginTask(server->GetDisplayName(), layout.Title, FAction == baBackup || FAction == baRestore);
    for (const std::string& step : layout.Steps) form->AddStep(step);
    form->ShowWindow();
  }
  StartWorker([this] { RunWorker(); }, [this] { ThreadTerminate(); });
}

void TBackupClient::Cancel() {
  TBackupInfo::Cancel();
  std::lock_guard<std::mutex> lock(FCallLock);
  if (!FRunningCall || FStopper.joinable()) return;
  if (FRunningJobID.empty()) return FRunningCall->Cancel();
  // The stop takes server calls of its own: the window's thread does not wait for them.
  FStopper = std::thread([this, job = FRunningJobID] { StopRunningJob(job); });
}

void TBackupClient::SetRunningCall(SqlConnection* Connection, std::string JobID) {
  {
    std::lock_guard<std::mutex> lock(FCallLock);
    FRunningCall = Connection;
    FRunningJobID = std::move(JobID);
  }
  FCallEnded.notify_all();
}

void TBackupClient::StopRunningJob(const std::string& JobID) {
  // A job the agent does not list has either not begun or has ended and its answer is on
  // its way: cancelling the call would lose that answer, so the call is given time to end
  // while the agent is asked again. Only a call that ends in no other way is cancelled.
  constexpr auto kLookAgain = std::chrono::milliseconds(250);
  constexpr auto kPatience = std::chrono::seconds(10);
  const auto giveUp = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    const TServerInfo* server = Server();
    const TJobLook look = server ? StopAgentJob(*server, JobID) : TJobLook::Unknown;
    if (look == TJobLook::Stopping) return;
    if (look == TJobLook::Unknown || std::chrono::steady_clock::now() >= giveUp) break;
    std::unique_lock<std::mutex> lock(FCallLock);
    if (FCallEnded.wait_for(lock, kLookAgain, [&] { return !FRunningCall || FRunningJobID != JobID; })) return;
  }
  CancelRunningCall();  // a stop always stops: the procedure then aborts the job itself
}

void TBackupClient::CancelRunningCall() {
  std::lock_guard<std::mutex> lock(FCallLock);
  if (FRunningCall) FRunningCall->Cancel();
}

void TBackupClient::JoinStopper() {
  std::thread stopper;
  {
    std::lock_guard<std::mutex> lock(FCallLock);
    stopper = std::move(FStopper);
  }
  if (stopper.joinable()) stopper.join();
}

void TBackupClient::RunWorker() {
  switch (FAction) {
    case baBackup:
    case baRestore:
    case baStopAgentJob: {
      RunAgentCalls(*this, ProgressHandler(), FiguresHandler());
      JoinStopper();  // no call runs any more, so no later Cancel starts one
      break;
    }
    case baLogShipping:
      RunLogShipping(*this, ProgressHandler());
      break;
    default:
      RunJobActions(*this, ProgressHandler());
      break;
  }
}

void TBackupClient::ThreadTerminate() {
  if (TInProgressForm* form = ProgressForm()) form->EndTask();
  if (OnFinished) OnFinished(*this);
  TServerInfo* server = Server();
  if (server && server->OnChange) server->OnChange(*server, rkAll);
}

void RunAgentCalls(TBackupClient& Client, const TTaskProgressEvent& OnProgress, const TStepFiguresEvent& OnFigures) {
  TServerInfo& server = *Client.Server();
  TStepReporter steps(OnProgress, &Client);
  const std::string payload = Client.SaveToPayload();
  const std::string verb = Text(Client.FAction == baBackup ? texts::kVerbBackup : texts::kVerbRestore);
  std::optional<TWorkerConnection> sql;
  const auto call = [&](const std::string& Statement, const std::string& JobID = {}) {
    try {
      if (!sql) sql.emplace(server.ConnectionProperties(), 0);
      // A Cancel pressed before the call is published is seen here, so none is missed.
      Client.SetRunningCall(&sql->Connection, JobID);
      const struct TCallDone {
        TBackupClient& Client;
        ~TCallDone() { Client.SetRunningCall(nullptr); }
      } done{Client};
      if (Client.IsCanceled()) throw std::runtime_error(StoppedText());
      // The job's progress, read beside the call while it runs.
      const TRunWatch watch(server.ConnectionProperties(), JobID, steps.Step(), OnFigures);
      RunSQLTemplate(sql->Query, Statement, true);
      return ReadAgentReply(sql->Query);
    } catch (const std::exception& error) {
      return TAgentReply{false, error.what()};
    }
  };
  const auto finish = [&](const TAgentReply& Reply) {
    // A Cancel that came after the agent had done the job stopped nothing: it is done.
    if (Reply.Success) {
      steps.Succeed(Reply.Report);
    } else if (Client.IsCanceled()) {
      steps.Cancel(StoppedText());
    } else {
      steps.Fail(Reply.Report);
    }
  };

  steps.Begin();
  if (Client.FAction == baStopAgentJob) {
    // Work a SQL Server Agent job runs is stopped as that job, so that msdb records the
    // run canceled as for a stop from the Jobs view (the agent's Abort alone made the step
    // fail). Other work, and work whose Agent job cannot be looked up, gets the Abort.
    std::string agentJob;
    try {
      if (!sql) sql.emplace(server.ConnectionProperties(), 0);
      agentJob = AgentJobRunning(sql->Query, Client.Name);
    } catch (const std::exception&) {
      agentJob.clear();
    }
    if (agentJob.empty()) {
      finish(call(AgentCall(Text(texts::kVerbAbort), {Client.Name})));
    } else {
      try {
        RunSQLTemplate(sql->Query, Text(texts::kStopJob) + SqlQuoted(agentJob) + Text(texts::kQuotedEnd), false);
        steps.Succeed();
      } catch (const std::exception& error) {
        steps.Fail(error.what());
      }
    }
    RefreshStep(server, rkAll, steps);
    return;
  }
  std::string runID;
  const std::string runPayload = PayloadOfNewRun(payload, runID);
  finish(call(AgentCall(verb, {runPayload}), runID));
  if (Client.FAction == baBackup && Client.FOptions.count(coSaveAsTemplate) && !Client.IsCanceled()) {
    steps.Begin();
    TAgentReply added = call(AgentCall(Text(texts::kVerbAddTemplate), {Client.ID(), Client.Name, payload}));
    if (added.Success) added.Report.clear();  // the row reports only a refusal's text
    finish(added);
  }
  if (Client.IsAborted()) return;
  RefreshStep(server, rkAll, steps);
}

}  // namespace jobs
