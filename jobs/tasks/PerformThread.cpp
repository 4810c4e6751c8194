#include "jobs/tasks/PerformThread.h"

#include <exception>
#include <optional>

#include "jobs/sql/SQLModule.h"
#include "jobs/tasks/BackupClient.h"
#include "jobs/tasks/TaskSteps.h"
#include "jobs/tasks/TaskTexts.h"

namespace jobs {

namespace {

std::string Text(std::string_view View) { return std::string(View); }


std::string JobStepTail(const std::string& Verb, const std::string& Payload) {
  return Text(texts::kJobStepMiddle) + SqlQuoted(JobStepCommand(Verb, Payload)) + Text(texts::kJobStepEnd);
}

std::vector<std::string> ScheduleStatements(const TScheduleList& Slot, const std::string& JobID) {
  std::vector<std::string> statements;
  for (int k = 0; k < Slot.Count(); ++k)
    statements.push_back(Text(texts::kAddJobSchedule) + SqlQuoted(JobID) + Text(texts::kScheduleName) +
                         std::to_string(k + 1) + "'" + Slot.Items(k)->GetAgentScheduleParams());
  return statements;
}

std::vector<std::string> UpdateJobStatements(const TScheduleList& Slot, const std::vector<std::string>& OldSchedules,
                                             const std::string& Payload) {
  const std::string id = SqlQuoted(Slot.FJobID);
  std::vector<std::string> statements = {Text(texts::kUpdateJob) + id + Text(texts::kUpdateJobName) +
                                         SqlQuoted(Slot.FJobName) + Text(texts::kUpdateJobEnd)};
  for (const std::string& name : OldSchedules)
    statements.push_back(Text(texts::kDeleteJobSchedule) + id + Text(texts::kDeleteJobScheduleName) + SqlQuoted(name) +
                         Text(texts::kQuotedEnd));
  for (std::string& schedule : ScheduleStatements(Slot, Slot.FJobID)) statements.push_back(std::move(schedule));
  statements.push_back(Text(texts::kUpdateJobStep) + id + JobStepTail(Text(texts::kVerbBackup), Payload));
  return statements;
}

void RunAll(SqlQuery& Query, const std::vector<std::string>& Statements) {
  for (const std::string& statement : Statements) RunSQLTemplate(Query, statement, false);
}

}  // namespace

std::string JobStepCommand(const std::string& Verb, const std::string& Payload) {
  const std::string end(texts::kLineEnd);
  std::string command = Text(texts::kStepDeclareCode) + end + Text(texts::kStepDeclareInfo) + end +
                        Text(texts::kStepCallStart) + Verb + " \"" + Payload + "\"" + Text(texts::kStepCallEnd) + end;
  for (std::string_view line : texts::kStepRaise) command += Text(line) + end;
  return command;
}

std::string AddJobStatement(const std::string& JobName) {
  return Text(texts::kAddJobStart) + SqlQuoted(JobName) + Text(texts::kAddJobEnd);
}

std::vector<std::string> CreateJobStatements(const TScheduleList& Slot, const std::string& JobID,
                                             const std::string& Verb, const std::string& Payload) {
  const std::string id = SqlQuoted(JobID);
  std::vector<std::string> statements = {Text(texts::kAddJobServer) + id + Text(texts::kQuotedEnd)};
  for (std::string& schedule : ScheduleStatements(Slot, JobID)) statements.push_back(std::move(schedule));
  statements.push_back(Text(texts::kAddJobStep) + id + JobStepTail(Verb, Payload));
  return statements;
}

void CreateJob(SqlQuery& Query, TScheduleList& Slot, const std::string& Verb, const std::string& Payload) {
  RunSQLTemplate(Query, AddJobStatement(Slot.FJobName), true);
  Slot.FJobID = Query.Field(0).AsString();
  RunAll(Query, CreateJobStatements(Slot, Slot.FJobID, Verb, Payload));
}

void RunJobActions(TBackupClient& Client, const TTaskProgressEvent& OnProgress) {
  TServerInfo& server = *Client.Server();
  TStepReporter steps(OnProgress, &Client);
  std::optional<TWorkerConnection> sql;
  const auto connect = [&] {
    if (!sql) sql.emplace(server.ConnectionProperties(), server.ConnectionProperties().ExecutionTimeOut);
    sql->Connection.Open();
  };
  const TBackupAction action = Client.FAction;

  if (action == baCreateJobs || action == baUpdateJobs || action == baDeleteJobs) {
    for (int index : SlotsInUse(Client)) {
      TScheduleList& slot = Client.FJobSlots[static_cast<size_t>(index)];
      const std::string idBefore = slot.FJobID;
      steps.Begin();
      try {
        connect();
        sql->Connection.StartTransaction();
        try {
          Client.BackupType = slot.FBackupType;
          const std::string payload = Client.SaveToPayload();
          if (action == baCreateJobs) {
            CreateJob(sql->Query, slot, Text(texts::kVerbBackup), payload);
          } else if (action == baUpdateJobs) {
            RunAll(sql->Query, UpdateJobStatements(slot, Client.FScheduleNames[static_cast<size_t>(index)], payload));
          } else {
            RunAll(sql->Query, {Text(texts::kDeleteJob) + SqlQuoted(slot.FJobID) + Text(texts::kQuotedEnd)});
          }
          sql->Connection.Commit();
        } catch (...) {
          slot.FJobID = idBefore;  // a job rolled back does not exist
          if (sql->Connection.InTransaction()) sql->Connection.Rollback();
          throw;
        }
        steps.Succeed();
      } catch (const std::exception& error) {
        steps.Fail(error.what());
      }
    }
  } else {
    steps.Begin();
    try {
      if (action == baDeleteTemplate) {
        connect();
        RunSQLTemplate(sql->Query, AgentCall(Text(texts::kVerbDeleteTemplate), {Client.ID()}), true);
        const TAgentReply reply = ReadAgentReply(sql->Query);
        if (reply.Success) {
          steps.Succeed();
        } else {
          steps.Fail(reply.Report);
        }
      } else {
        const int type = Client.BackupType;
        const bool inUse = type >= 0 && type < TBackupInfo::kJobSlots &&
                           Client.FJobSlots[static_cast<size_t>(type)].FBackupType != -1 &&
                           !Client.FJobSlots[static_cast<size_t>(type)].FJobID.empty();
        if (!inUse) {
          steps.Fail(Text(texts::kSlotWithoutJob));
        } else {
          connect();
          const std::string call = Text(action == baStartJob ? texts::kStartJob : texts::kStopJob);
          RunSQLTemplate(sql->Query,
                         call + SqlQuoted(Client.FJobSlots[static_cast<size_t>(type)].FJobID) + Text(texts::kQuotedEnd),
                         false);
          steps.Succeed();
        }
      }
    } catch (const std::exception& error) {
      steps.Fail(error.what());
    }
  }
  if (Client.IsAborted()) return;
  RefreshStep(server, action == baDeleteTemplate ? rkTemplates : rkJobs, steps);
}

}  // namespace jobs
