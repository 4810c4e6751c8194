// arkwell jobs list|show|start|stop|delete: the server's scheduled backup jobs (ServerCommands.h).
#include <ostream>

#include "cli/Prompt.h"
#include "cli/ServerCommands.h"
#include "cli/Texts.h"
#include "cli/commands/CommandResults.h"
#include "console/core/CompressionChoices.h"
#include "platform/Terminal.h"
#include "platform/Text.h"

namespace cli {
namespace {

using platform::SameText;

// dynamic_cast yields null for list items that are not backup jobs. BackupType indexes FJobSlots,
// so it must lie in [0, kJobSlots) before SlotOf is used.
bool ValidJob(const jobs::TBackupInfo* Job) {
  return Job && Job->BackupType >= 0 && Job->BackupType < jobs::TBackupInfo::kJobSlots;
}

const jobs::TScheduleList& SlotOf(const jobs::TBackupInfo& Job) {
  // REQUIRES: ValidJob(&Job). An out-of-range BackupType would index outside FJobSlots.
  return Job.FJobSlots[static_cast<size_t>(Job.BackupType)];
}

// An id without the braces it may be given in.
std::string BareID(const std::string& ID) {
  // Example: "{ab}" becomes "ab". "{}" has size 2 and is kept as it is, and so is "{ab", which
  // lacks the closing brace.
  return ID.size() > 2 && ID.front() == '{' && ID.back() == '}' ? ID.substr(1, ID.size() - 2) : ID;
}

// Whether Text names Job: its name, its agent job's id (as jobs list shows it, braces and
// letter case aside), or that id with ":" and the backup type, as earlier versions showed it.
bool NamesJob(const jobs::TBackupInfo& Job, const std::string& Text) {
  const jobs::TScheduleList& slot = SlotOf(Job);
  const std::string id = BareID(slot.FJobID);
  // Example: with slot id "{A1}" and type 2, the texts "a1", "{a1}" and "A1:2" all match. "{A1}:2"
  // does not, because the third form is compared without stripping braces from Text.
  return SameText(slot.FJobName, Text) || SameText(id, BareID(Text)) ||
         SameText(id + ':' + std::to_string(Job.BackupType), Text);
}

std::string JobDatabases(const jobs::TBackupInfo& Job) {
  std::string names;
  for (const auto& database : Job.FDatabases)
    if (database->Selected) names += (names.empty() ? "" : ",") + database->DatabaseName;
  return names;
}

// Any code other than 0, 1 or 3 is reported as "unknown".
std::string OutcomeName(int Outcome) {
  switch (Outcome) {
    case 0: return texts::kOutcomeFailed;
    case 1: return texts::kOutcomeSucceeded;
    case 3: return texts::kOutcomeStopped;  // msdb's canceled: a run a user stopped
    default: return "unknown";
  }
}

TRecord JobRecord(const jobs::TBackupInfo& Job) {
  const jobs::TScheduleList& slot = SlotOf(Job);
  TRecord record;
  record.Add("name", slot.FJobName)
      .Add("id", BareID(slot.FJobID))
      .Add("type", TypeName(Job.BackupType))
      .Add("databases", JobDatabases(Job))
      .Add("last_run", DateText(slot.FLastRun))
      .Add("outcome", slot.FLastRun != 0 ? OutcomeName(slot.FLastRunOutcome) : std::string("never run"))
      .Add("next_run", slot.FNextRun != jobs::TScheduleList::kNoNextRun ? DateText(slot.FNextRun) : std::string());
  return record;
}

// The task's action for a job action, and the action's name as the command line gives it.
std::pair<jobs::TBackupAction, const char*> JobActionOf(TJobAction Action) {
  switch (Action) {
    case TJobAction::Start: return {jobs::baStartJob, "start"};
    case TJobAction::Stop: return {jobs::baStopJob, "stop"};
    case TJobAction::Delete: return {jobs::baDeleteJobs, "delete"};
  }
  // Reached only for a value outside the three enumerators. The caller's catch block reports it.
  throw std::logic_error("unknown job action");
}

// A copy of the job named Request.Job (name or id) set up for Action, as the console's
// Jobs view makes it. Throws TFailure when the server lists no such job.
std::unique_ptr<jobs::TBackupClient> JobClient(jobs::TServerInfo& Server, const std::string& Job,
                                               jobs::TBackupAction Action) {
  // The lock covers the whole search and the Assign copy, so the job list cannot change while the
  // copy is made.
  std::lock_guard lock(Server.DataLock());
  for (int i = 0; i < Server.FJobs->Count(); ++i) {
    const auto* job = dynamic_cast<const jobs::TBackupInfo*>(Server.FJobs->Items(i));
    // The first valid job that matches wins, in list order, so a name shared by two jobs resolves
    // to the earlier one.
    if (!ValidJob(job) || !NamesJob(*job, Job)) continue;
    auto client = std::make_unique<jobs::TBackupClient>();
    client->Assign(*job);
    // In the copy, only the slot of the job's own type gets its FBackupType set from the job.
    client->FJobSlots[static_cast<size_t>(job->BackupType)].FBackupType = job->BackupType;
    client->FAction = Action;
    return client;
  }
  // Reached when no valid job matches, including when the list is empty.
  throw TFailure(texts::kNoSuchJob + Job);
}

}  // namespace

int RunJobsList(const TJobRequest& Request, const TPrintOptions& Print, std::ostream& Out, std::ostream& Errors) {
  try {
    TServerSession session(Request.Server, jobs::rkAll);
    jobs::TServerInfo& server = session.Server();
    std::vector<TRecord> records;
    {
      std::lock_guard lock(server.DataLock());
      for (int i = 0; i < server.FJobs->Count(); ++i)
        if (const auto* job = dynamic_cast<const jobs::TBackupInfo*>(server.FJobs->Items(i)); ValidJob(job))
          records.push_back(JobRecord(*job));
    }
    PrintList(records, Print, Out);
    return kExitSuccess;
  } catch (...) {
    return ReportCaught(Request.Server.Name, Errors);
  }
}

int RunJobShow(const TJobRequest& Request, const TPrintOptions& Print, std::ostream& Out, std::ostream& Errors) {
  try {
    TServerSession session(Request.Server, jobs::rkAll);
    // baStartJob is passed only to build the copy. Nothing is run, and the client is freed when
    // the function returns.
    const std::unique_ptr<jobs::TBackupClient> job = JobClient(session.Server(), Request.Job, jobs::baStartJob);
    TRecord record = JobRecord(*job);
    record.Add("folder", job->BackupFolder)
        .Add("file_name", job->BackupFilename)
        .Add("compression", job->UseCompression ? console::CompressionLevelName(job->CompressionLevel) : "none")
        .Add("encrypted", job->UseEncryption)
        .Add("verify", job->VerifyFile)
        .Add("copy_to", job->CopyTo ? job->CopyToFolder : std::string())
        .Add("schedules", static_cast<std::int64_t>(SlotOf(*job).Count()));
    PrintOne(record, Print, Out);
    return kExitSuccess;
  } catch (...) {
    return ReportCaught(Request.Server.Name, Errors);
  }
}

int RunJobAction(const TJobRequest& Request, TJobAction Action, const TPrintOptions& Print, std::ostream& Out,
                 std::ostream& Errors) {
  try {
    // The action is resolved before connecting, so an unknown action fails without opening a
    // session.
    const auto [action, actionName] = JobActionOf(Action);
    TServerSession session(Request.Server, jobs::rkAll);
    jobs::TServerInfo& server = session.Server();
    std::unique_ptr<jobs::TBackupClient> client = JobClient(server, Request.Job, action);
    // The name is copied before the client is moved into RunTask, because the messages and the
    // record below still need it.
    const std::string name = SlotOf(*client).FJobName;
    // Deleting needs --yes or a confirmation typed on the terminal. When stdin is not a terminal,
    // the delete is refused instead of waiting for input.
    if (action == jobs::baDeleteJobs && !Request.Yes) {
      if (!platform::IsTerminal(0)) throw TFailure(session.Name() + ": " + name + texts::kDeleteRefused);
      if (!Confirm(texts::kDeleteJobPrompt + name))
        throw TFailure(session.Name() + ": " + name + " " + texts::kNotDeleted);
    }
    // These actions run without a progress line. Errors is still passed to RunTask.
    TProgressDisplay quiet;
    quiet.Show = false;
    const TTaskResult result = RunTask(server, std::move(client), quiet, Errors);
    const int code = TaskOutcome(result, session.Name(), Errors);
    // A failure or stop has already been told on Errors, so Out gets nothing.
    if (code != kExitSuccess) return code;
    TRecord record;
    record.Add("server", session.Name()).Add("job", name).Add("action", actionName).Add("ok", true);
    if (Print.Json)
      Out << ToJson(record) << '\n';
    else
      Out << name << ": " << actionName << " ok\n";
    return kExitSuccess;
  } catch (...) {
    return ReportCaught(Request.Server.Name, Errors);
  }
}

}  // namespace cli
