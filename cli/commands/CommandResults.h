#pragma once
// What the server commands share in reporting: an error on Errors, a record or a list on
// Out, history entries as records, a task's outcome and what it added to the history.
// Single-threaded; the server's data is read under its lock.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "cli/Failure.h"
#include "cli/FileCommands.h"
#include "cli/Output.h"
#include "cli/ServerSession.h"
#include "cli/TaskRunner.h"
#include "jobs/server/ServerInfo.h"

namespace cli {

// A command's boundary: the error being handled reported on Errors after "arkwell: ", and
// its exit code. A TFailure names its cause already; any other error (a callee's own) is
// told as Context's, "Context: cause", and fails the command (kExitFailed). Context: what
// the command works on (the server as named, the server list).
// REQUIRES: called from a catch block; an error that is no std::exception goes on.
int ReportCaught(const std::string& Context, std::ostream& Errors);

void PrintOne(const TRecord& Record, const TPrintOptions& Options, std::ostream& Out);
void PrintList(const std::vector<TRecord>& Records, const TPrintOptions& Options, std::ostream& Out);

// A day number as "YYYY-MM-DD HH:MM:SS"; empty for none.
std::string DateText(double Day);

// A backup type (jobs::btFull...) as the command line names it.
std::string TypeName(int Type);
std::string TypeNameOfLetter(const std::string& Letter);

// The exit code of a task that ran: 0, or the failure or stop told on Errors after Server.
int TaskOutcome(const TTaskResult& Result, const std::string& Server, std::ostream& Errors);

// The key the agent protects a job's passwords with.
std::string AgentPublicKey(jobs::TServerInfo& Server);

// A history entry as the commands print it.
TRecord BackupRecord(const jobs::TBackupLogProperties& B);
TRecord RestoreRecord(const jobs::TRestoreLogProperties& R);

// Runs Client, a backup or a restore that the history records as Kind, with the progress
// line on Errors (TaskRunner.h); then prints the agent's report and the history entries it
// added. The exit code: 0, or the failure or stop told on Errors.
int RunHistoryTask(TServerSession& Session, std::unique_ptr<jobs::TBackupClient> Client, jobs::TLogKind Kind,
                   const TPrintOptions& Print, std::ostream& Out, std::ostream& Errors);

}  // namespace cli
