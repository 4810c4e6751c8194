#pragma once
// What the server commands share in reporting: a failure on Errors, a record or a list on
// Out, history entries as records, a task's outcome and what it added to the history.
// Single-threaded; the server's data is read under its lock.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/Failure.h"
#include "cli/FileCommands.h"
#include "cli/Output.h"
#include "cli/TaskRunner.h"
#include "jobs/server/ServerInfo.h"

namespace cli {

// "arkwell: " and the failure's text on Errors; its exit code.
int Report(const TFailure& Failure, std::ostream& Errors);

void PrintOne(const TRecord& Record, const TPrintOptions& Options, std::ostream& Out);
void PrintList(const std::vector<TRecord>& Records, const TPrintOptions& Options, std::ostream& Out);

// A day number as "YYYY-MM-DD HH:MM:SS"; empty for none.
std::string DateText(double Day);

// A backup type (jobs::btFull...) as the command line names it.
std::string TypeName(int Type);
std::string TypeNameOfLetter(const std::string& Letter);

int TaskOutcome(const TTaskResult& Result, const std::string& Server, std::ostream& Errors);

TProgressDisplay TerminalDisplay();

std::string AgentPublicKey(jobs::TServerInfo& Server);

// The id of Server's newest history entry of Kind; 0 when there is none.
std::int64_t LastHistoryID(jobs::TServerInfo& Server, jobs::TLogKind Kind);

TRecord BackupRecord(const jobs::TBackupLogProperties& B);
TRecord RestoreRecord(const jobs::TRestoreLogProperties& R);

std::vector<TRecord> NewEntries(jobs::TServerInfo& Server, jobs::TLogKind Kind, std::int64_t After);

void PrintTaskResult(const std::string& Server, const TTaskResult& Result, std::vector<TRecord> Entries,
                     const TPrintOptions& Options, std::ostream& Out);

}  // namespace cli
