/*
 * Keeps a journal of begun run items as seven-field lines in the log folder. JournalItem and
 * RemoveItems each read the whole journal, change the list and write it all back under one
 * process-wide mutex, so concurrent job threads do not lose each other's changes. At start-up
 * RecordCutOffItems turns each item still listed into a failed row in log.dat and removes the
 * items whose rows it wrote. The public functions catch std::exception and pass its text to the
 * event log.
 */
#include "agent/engine/RunJournal.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "agent/engine/JournalFile.h"
#include "agent/Messages.h"
#include "agent/engine/EngineRun.h"
#include "jobs/history/LogStorage.h"
#include "jobs/util/SystemHelpers.h"

namespace agent {

namespace {

constexpr const char* kJournalName = "runs.journal";
constexpr size_t kFieldCount = 7;
constexpr const char* kBackupKind = "B";
constexpr const char* kRestoreKind = "R";

// A function-local static, so the single mutex is built on first use whatever the order of static
// initialisation; every read-modify-write of the journal holds it.
std::mutex& JournalLock() {
  static std::mutex lock;
  return lock;
}

// The start time travels as a decimal text of the day number that reads back exactly.
std::string TimeText(double Time) {
  char text[40];
  // %.17g gives enough significant digits for a double to parse back to the same value through
  // std::stod, e.g. 45000.5 is written as "45000.5".
  std::snprintf(text, sizeof text, "%.17g", Time);
  return text;
}

std::vector<TJournaledItem> ReadItems(const std::string& LogFolder) {
  std::vector<TJournaledItem> items;
  for (TJournalLine& line : ReadJournalLines(LogFolder, kJournalName, kFieldCount)) {
    TJournaledItem item;
    item.Id = std::move(line[0]);
    // A line with an unknown kind letter, or (below) a time std::stod cannot read, is skipped;
    // since every change rewrites the journal from this list, such a line is gone after the next
    // write.
    if (line[1] != kBackupKind && line[1] != kRestoreKind) continue;
    item.Kind = line[1] == kBackupKind ? TItemKind::Backup : TItemKind::Restore;
    try {
      item.StartTime = std::stod(line[2]);
    } catch (const std::exception&) {
      continue;
    }
    item.Type = std::move(line[3]);
    item.Database = std::move(line[4]);
    item.FileName = std::move(line[5]);
    item.UserName = std::move(line[6]);
    items.push_back(std::move(item));
  }
  return items;
}

void WriteItems(const std::string& LogFolder, const std::vector<TJournaledItem>& Items) {
  std::vector<TJournalLine> lines;
  for (const TJournaledItem& item : Items)
    lines.push_back({item.Id, item.Kind == TItemKind::Backup ? kBackupKind : kRestoreKind, TimeText(item.StartTime),
                     item.Type, item.Database, item.FileName, item.UserName});
  WriteJournalLines(LogFolder, kJournalName, lines);
}

void RemoveItems(const std::string& LogFolder, const std::vector<std::string>& Ids) {
  std::lock_guard<std::mutex> guard(JournalLock());
  std::vector<TJournaledItem> items = ReadItems(LogFolder);
  std::erase_if(items, [&](const TJournaledItem& item) { return std::find(Ids.begin(), Ids.end(), item.Id) != Ids.end(); });
  WriteItems(LogFolder, items);
}

// The row of a cut-off item: failed, its end unknown (the start stands for it).
void RecordCutOff(jobs::TLogStorage& History, const TJournaledItem& Item) {
  if (Item.Kind == TItemKind::Backup) {
    jobs::TBackupLogProperties row;
    row.BackupType = Item.Type;
    row.DBName = Item.Database;
    row.FileName = Item.FileName;
    row.UserName = Item.UserName;
    // No end time is known, so the start is stored as both; the LSN fields get "0" and return code
    // -1 marks the row failed.
    row.StartTime = row.EndTime = Item.StartTime;
    row.FirstLSN = row.LastLSN = row.CheckpointLSN = row.DatabaseBackupLSN = "0";
    row.ReturnCode = -1;
    row.ReturnInfo = std::string(msg::kBackupCutOff) + kLineBreak;
    History.AddBackupLog(row);
  } else {
    jobs::TRestoreLogProperties row;
    row.RestoreType = Item.Type;
    row.DBName = Item.Database;
    row.FileName = Item.FileName;
    row.UserName = Item.UserName;
    row.StartTime = row.EndTime = Item.StartTime;
    row.ReturnCode = -1;
    row.ReturnInfo = std::string(msg::kRestoreCutOff) + kLineBreak;
    History.AddRestoreLog(row);
  }
}

}  // namespace

void JournalItem(const std::string& LogFolder, const TJournaledItem& Item, const platform::EventLog& Events) {
  try {
    std::lock_guard<std::mutex> guard(JournalLock());
    std::vector<TJournaledItem> items = ReadItems(LogFolder);
    items.push_back(Item);
    WriteItems(LogFolder, items);
  } catch (const std::exception& error) {
    Events.Error(error.what());
  }
}

void ForgetItem(const std::string& LogFolder, const std::string& Id, const platform::EventLog& Events) {
  try {
    RemoveItems(LogFolder, {Id});
  } catch (const std::exception& error) {
    // the next start would record the item a second time, as cut off
    Events.Error(error.what());
  }
}

int RecordCutOffItems(const std::string& LogFolder, const platform::EventLog& Events) {
  std::vector<TJournaledItem> items;
  {
    std::lock_guard<std::mutex> guard(JournalLock());
    // The lock is held only while reading; the rows go to log.dat without it, and RemoveItems
    // takes it again for the removal.
    items = ReadItems(LogFolder);
  }
  if (items.empty()) return 0;
  std::vector<std::string> recorded;
  try {
    jobs::TLogStorage history;
    history.Open(jobs::AddTrailingBackslash(LogFolder) + "log.dat");
    for (const TJournaledItem& item : items) {
      RecordCutOff(history, item);
      // An Id is noted only after its row was written, so when AddBackupLog or AddRestoreLog
      // throws midway, the items written before it are still removed and the rest stay journaled.
      recorded.push_back(item.Id);
    }
  } catch (const std::exception& error) {
    Events.Error(error.what());
  }
  try {
    if (!recorded.empty()) RemoveItems(LogFolder, recorded);
  } catch (const std::exception& error) {
    Events.Error(error.what());
  }
  // Counts the rows written, even when removing their items then failed.
  return static_cast<int>(recorded.size());
}

}  // namespace agent
