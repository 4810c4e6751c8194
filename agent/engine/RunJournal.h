#pragma once
// The items of runs (a database of a backup run, a file of a restore run) that have begun
// and have no history row yet: "runs.journal" in the agent's log folder (FORMAT.md). An
// item is journaled as it begins and taken off once its row is in log.dat; what a killed
// agent left there is written to the history as failed at the agent's next start, so that
// a run cut short shows as failed in every view, also for the item it was working on.
//
// Any thread: writers are serialised by a lock of this process. Never throws: a journal
// that cannot be written is reported to Events and the run goes on (its row is written as
// ever; only a kill would then go unrecorded).
#include <string>

#include "platform/EventLog.h"

namespace agent {

enum class TItemKind { Backup, Restore };

struct TJournaledItem {
  std::string Id;  // unique among the journal's items
  TItemKind Kind = TItemKind::Backup;
  double StartTime = 0;
  std::string Type;  // the backup type's letter
  std::string Database;
  std::string FileName;
  std::string UserName;
};

void JournalItem(const std::string& LogFolder, const TJournaledItem& Item, const platform::EventLog& Events);
void ForgetItem(const std::string& LogFolder, const std::string& Id, const platform::EventLog& Events);

// Writes a failed history row into log.dat of LogFolder for each journaled item and takes
// the item off; one whose row cannot be written stays for the next start. Returns how many
// rows were written. REQUIRES: no run of this process has begun (its items would be taken
// for cut off).
int RecordCutOffItems(const std::string& LogFolder, const platform::EventLog& Events);

}  // namespace agent
