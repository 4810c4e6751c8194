/*
 * Turns command results into output and exit codes. Failures become an error line plus their exit
 * code, and records print either as JSON or as text. History entries of backups and restores
 * become records with named fields. RunHistoryTask ties these to the task runner: it notes the
 * newest history ID of the kind, runs the task, and maps its rows to an exit code. On success it
 * prints the agent's report together with the entries whose IDs are above the noted one.
 */
#include "cli/commands/CommandResults.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "cli/Texts.h"
#include "console/core/CompressionChoices.h"
#include "console/core/ReportStorage.h"
#include "jobs/model/BackupTypes.h"
#include "jobs/util/DayNumber.h"
#include "platform/Terminal.h"

namespace cli {

namespace {

int Report(const TFailure& Failure, std::ostream& Errors) {
  Errors << texts::kErrorPrefix << Failure.what() << '\n';
  return Failure.ExitCode();
}

}  // namespace

int ReportCaught(const std::string& Context, std::ostream& Errors) {
  try {
    // Must be called inside a catch block. Rethrowing the exception in flight lets one handler
    // tell TFailure apart from other standard exceptions. The latter get Context prepended and
    // TFailure's default exit code.
    throw;
  } catch (const TFailure& failure) {
    return Report(failure, Errors);
  } catch (const std::exception& error) {
    return Report(TFailure(Context + ": " + error.what()), Errors);
  }
}

void PrintOne(const TRecord& Record, const TPrintOptions& Options, std::ostream& Out) {
  if (Options.Json)
    Out << ToJson(Record) << '\n';
  else
    PrintRecord(Out, Record, Options.Terminal);
}

void PrintList(const std::vector<TRecord>& Records, const TPrintOptions& Options, std::ostream& Out) {
  if (Options.Json)
    Out << ToJson(Records) << '\n';
  else
    PrintTable(Out, Records, Options.Terminal);
}

std::string DateText(double Day) {
  // A day number of zero or below means no date and gives an empty string.
  if (Day <= 0) return "";
  const jobs::TCivilDateTime c = jobs::DayNumberToCivil(Day);
  char text[32];
  // snprintf writes at most the buffer's size, so an unusually wide field is cut short instead of
  // overrunning the buffer.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", c.Year, c.Month, c.Day, c.Hour, c.Minute, c.Second);
  return text;
}

std::string TypeName(int Type) {
  switch (Type) {
    case jobs::btFull: return "full";
    case jobs::btDifferential: return "differential";
    case jobs::btLog: return "log";
    // Every type not listed, including whatever an unknown letter maps to, is named filegroup.
    default: return "filegroup";
  }
}

std::string TypeNameOfLetter(const std::string& Letter) { return TypeName(jobs::BackupTypeFromLetter(Letter)); }

// The outcome of a task: 0, or the failure or stop reported with the server's text.
int TaskOutcome(const TTaskResult& Result, const std::string& Server, std::ostream& Errors) {
  // A stop that arrived after the task ended cleanly is only noted, and the code stays success.
  if (Result.StopAsked && !Result.Stopped() && !Result.Failed())
    Errors << texts::kErrorPrefix << Server << ": " << texts::kEndedBeforeStop << '\n';
  // A stop request makes a failed task count as stopped. For example, a row left in progress after
  // Cancel gives kExitStopped rather than kExitFailed.
  if (Result.Stopped() || (Result.StopAsked && Result.Failed())) {
    Errors << texts::kErrorPrefix << Server << ": " << texts::kStopped << Result.Problem() << '\n';
    return kExitStopped;
  }
  if (Result.Failed()) {
    const std::string problem = Result.Problem();
    Errors << texts::kErrorPrefix << Server << ": " << (problem.empty() ? texts::kTaskFailed : problem) << '\n';
    return kExitFailed;
  }
  return kExitSuccess;
}

std::string AgentPublicKey(jobs::TServerInfo& Server) {
  std::lock_guard lock(Server.DataLock());
  return Server.FOptions.FAgentPublicKey;
}

namespace {

// A run's outcome, told as the History view tells it: a run a user stopped is no failure.
std::string RunOutcome(int ReturnCode, const std::string& ReturnInfo) {
  switch (console::ReportStatusOf(ReturnCode, ReturnInfo)) {
    case console::rsStopped: return texts::kOutcomeStopped;
    case console::rsFailed: return texts::kOutcomeFailed;
    case console::rsWarnings: return texts::kOutcomeWarning;
    default: return texts::kOutcomeSucceeded;
  }
}

// The fields that open a backup's and a restore's entry alike, Type their type's letter.
template <class TEntry>
TRecord EntryRecord(const TEntry& Entry, const std::string& Type) {
  TRecord record;
  record.Add("id", Entry.ID)
      .Add("database", Entry.DBName)
      .Add("type", TypeNameOfLetter(Type))
      .Add("start", DateText(Entry.StartTime))
      .Add("end", DateText(Entry.EndTime))
      .Add("file", Entry.FileName)
      .Add("data_size_kb", Entry.DataSize);
  return record;
}

// The fields that close both: how the run ended and the agent's report.
template <class TEntry>
TRecord& AddOutcome(TRecord& Record, const TEntry& Entry) {
  // ok is true for return codes of 0 and above, on its own. The outcome text is derived from both
  // the code and the info.
  return Record.Add("ok", Entry.ReturnCode >= 0)
      .Add("outcome", RunOutcome(Entry.ReturnCode, Entry.ReturnInfo))
      .Add("message", Entry.ReturnInfo);
}

}  // namespace

TRecord BackupRecord(const jobs::TBackupLogProperties& B) {
  TRecord record = EntryRecord(B, B.BackupType);
  record.Add("compressed_size_kb", B.CompressedSize)
      .Add("compression", console::CompressionLevelName(B.CompressionLevel))
      .Add("encrypted", B.Encryption >= 0)
      .Add("verified", B.Verified == 1)
      .Add("backup_set_uuid", B.BackupSetUUID)
      .Add("first_lsn", B.FirstLSN)
      .Add("last_lsn", B.LastLSN);
  return AddOutcome(record, B);
}

TRecord RestoreRecord(const jobs::TRestoreLogProperties& R) {
  TRecord record = EntryRecord(R, R.RestoreType);
  return AddOutcome(record, R);
}

namespace {

// The agent says what each phase works through (TaskRunner.h).
TProgressDisplay TerminalDisplay() {
  TProgressDisplay display;
  // Descriptor 2 is standard error, where the progress goes; Show keeps its default.
  display.Terminal = platform::IsTerminal(2);
  return display;
}

std::int64_t LastHistoryID(jobs::TServerInfo& Server, jobs::TLogKind Kind) {
  std::lock_guard lock(Server.DataLock());
  std::int64_t last = 0;
  for (int i = 0; i < Server.FHistory->Count(); ++i) {
    const jobs::TLogInfo& entry = *Server.FHistory->Items(i);
    // Only IDs of entries of the same kind are compared. With no such entries the result is 0, so
    // every entry of that kind counts as new.
    if (entry.FKind == Kind) last = std::max(last, Kind == jobs::lkBackup ? entry.FBackup.ID : entry.FRestore.ID);
  }
  return last;
}

// The history entries of Kind newer than After, oldest first.
std::vector<TRecord> NewEntries(jobs::TServerInfo& Server, jobs::TLogKind Kind, std::int64_t After) {
  std::vector<TRecord> records;
  std::lock_guard lock(Server.DataLock());
  for (int i = 0; i < Server.FHistory->Count(); ++i) {
    const jobs::TLogInfo& entry = *Server.FHistory->Items(i);
    if (entry.FKind != Kind) continue;
    // Only IDs above After are kept, which leaves out entries that existed before the task ran.
    if (Kind == jobs::lkBackup && entry.FBackup.ID > After) records.push_back(BackupRecord(entry.FBackup));
    if (Kind == jobs::lkRestore && entry.FRestore.ID > After) records.push_back(RestoreRecord(entry.FRestore));
  }
  return records;
}

// The task's result: the history rows it added, after the agent's report.
void PrintTaskResult(const std::string& Server, const TTaskResult& Result, std::vector<TRecord> Entries,
                     const TPrintOptions& Options, std::ostream& Out) {
  TRecord record;
  // The report is the first row's detail; a task with no rows gives an empty report.
  record.Add("server", Server).Add("report", Result.Rows.empty() ? std::string() : Result.Rows.front().Detail);
  if (Options.Json) {
    record.AddList("entries", std::move(Entries));
    Out << ToJson(record) << '\n';
    return;
  }
  // Values()[1] is the report, added right after server just above.
  Out << std::get<std::string>(record.Values()[1].second) << '\n';
  for (const TRecord& entry : Entries) {
    TRecord shown;  // the entry's message is the report printed above
    for (const auto& [key, value] : entry.Values())
      if (key != "message") std::visit([&, k = key](const auto& v) { shown.Add(k, v); }, value);
    PrintRecord(Out, shown, Options.Terminal);
  }
}

}  // namespace

int RunHistoryTask(TServerSession& Session, std::unique_ptr<jobs::TBackupClient> Client, jobs::TLogKind Kind,
                   const TPrintOptions& Print, std::ostream& Out, std::ostream& Errors) {
  jobs::TServerInfo& server = Session.Server();
  // Read before the task runs, so NewEntries later returns only what this run added.
  const std::int64_t before = LastHistoryID(server, Kind);
  const TTaskResult result = RunTask(server, std::move(Client), TerminalDisplay(), Errors);
  const int code = TaskOutcome(result, Session.Name(), Errors);
  // On a failure or a stop nothing goes to Out; the message is already on Errors.
  if (code != kExitSuccess) return code;
  PrintTaskResult(Session.Name(), result, NewEntries(server, Kind, before), Print, Out);
  return kExitSuccess;
}

}  // namespace cli
