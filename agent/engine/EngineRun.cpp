/*
 * Implements the run helpers that the backup and restore engines share. Functions that touch
 * server or job state hold Server.DataLock() only while copying or writing, never across a sleep
 * or a query. The others reset progress, look up a backup set's size in msdb, handle text and '/'
 * paths, transfer files with failures reported as warnings, and run items until one fails or an
 * abort arrives.
 */
#include "agent/engine/EngineRun.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "agent/engine/EngineStatements.h"
#include "agent/Messages.h"
#include "jobs/model/BackupDescription.h"
#include "jobs/sql/SQLExecuteObject.h"
#include "jobs/sql/SQLModule.h"
#include "jobs/server/ServerInfo.h"
#include "jobs/util/SystemHelpers.h"
#include "platform/Files.h"

namespace agent {

namespace {

constexpr unsigned kTransferredFileMode = 0600;  // a backup file holds a whole database

}  // namespace

// Every field is copied in one hold of the lock, so the connection, login and options belong to
// one moment; the run then reads its copy without locking.
TServerFacts ReadServerFacts(const TEngineContext& Context) {
  std::lock_guard<std::mutex> lock(Context.Server.DataLock());
  TServerFacts facts;
  facts.Connection = Context.Server.ConnectionProperties();
  facts.ServerName = facts.Connection.ServerName;
  facts.LoginName = Context.Server.FServerProperties.LoginName;
  facts.Options = Context.Server.FOptions;
  return facts;
}

// Both fields change in one hold of the lock that WaitForDatabaseTurn polls under, so that poll
// never runs between the two writes.
double BeginDatabaseTurn(const TEngineContext& Context, jobs::TBaseInfo& Job, const std::string& Database) {
  std::lock_guard<std::mutex> lock(Context.Server.DataLock());
  jobs::TRunProperties& run = Job.RunProperties();
  run.DatabaseName = Database;
  run.DatabaseStartTime = jobs::Now();
  return run.DatabaseStartTime;
}

void BeginRunPhase(jobs::TBaseInfo& Job, std::int64_t TotalBytes) {
  jobs::TRunProperties& run = Job.RunProperties();
  run.Total = 0;  // never a new total against the last phase's count
  run.Processed = 0;
  run.Total = std::max<std::int64_t>(TotalBytes, 0);
}

std::int64_t RecordedBackupSetBytes(const jobs::TConnectionProperties& Connection, const codec::TAKBFile& File) {
  // Any exception on the way, from parsing the description or from the query, yields 0, so a
  // missing size never fails the run.
  try {
    const std::string uuid = jobs::ParseBackupDescription(File.Description()).BackupSetUUID;
    if (uuid.empty()) return 0;
    jobs::TSQLExecuteObject msdb(Connection);
    jobs::SqlQuery& query = msdb.Query();
    jobs::RunSQLTemplate(query,
                         "SELECT CAST(MAX(backup_size) AS bigint) AS bytes FROM msdb..backupset WHERE backup_set_uuid = " +
                             QuoteLiteral(uuid),
                         true);
    // MAX over no matching rows still returns one row holding NULL, so a missing set also gives 0.
    if (query.Eof() || query.FieldByName("bytes").IsNull()) return 0;
    return std::max<std::int64_t>(query.FieldByName("bytes").AsInt64(), 0);
  } catch (const std::exception&) {
    return 0;
  }
}

void WaitForDatabaseTurn(const TEngineContext& Context, const std::string& Database, double StartTime,
                         const std::atomic<bool>& Aborted) {
  // Returns as soon as the database is free or Aborted is set, without telling the caller which of
  // the two ended the wait.
  while (!Aborted) {
    {
      std::lock_guard<std::mutex> lock(Context.Server.DataLock());
      if (!Context.Server.IsDatabaseBusy(Database, StartTime)) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(Context.Settings.BusyPollMs));
  }
}

std::string TrimBlanks(const std::string& Text) {
  const size_t first = Text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  // Only spaces and tabs count: "  ab \t" gives "ab" (first kept at 2, last at 3, length 2); an
  // empty or all-blank text gives "".
  return Text.substr(first, Text.find_last_not_of(" \t") - first + 1);
}

std::string FolderWithSlash(const std::string& FileName) {
  const size_t slash = FileName.find_last_of('/');
  return slash == std::string::npos ? std::string() : FileName.substr(0, slash + 1);
}

std::string BaseName(const std::string& FileName) {
  const size_t slash = FileName.find_last_of('/');
  return slash == std::string::npos ? FileName : FileName.substr(slash + 1);
}

bool SameFolder(const std::string& First, const std::string& Second) {
  return First == Second || platform::SameFile(First, Second);
}

bool EnsureFolder(const std::string& Folder) {
  std::error_code ignored;
  std::filesystem::create_directories(Folder, ignored);
  return std::filesystem::is_directory(Folder, ignored);
}

void TransferIntoFolder(const platform::File& Source, const std::string& Folder, TTransfer Transfer,
                        const char* FailText, TRunItemState& State) {
  if (!IsFullPath(Folder)) {  // a relative folder would be the agent's working folder
    State.Item += FailText + std::string(msg::kTransferFolderNotFullPath) + Folder + ")" + kLineBreak + kLineBreak;
    State.Warning = true;
    return;
  }
  const std::string target = jobs::AddTrailingBackslash(Folder);
  const std::string& fileName = Source.Path();
  // A file already in the target folder is left in place with no warning, which also keeps a move
  // from targeting the file itself.
  if (SameFolder(target, FolderWithSlash(fileName))) return;
  try {
    // Every failure below only appends FailText and a reason and sets Warning; State.Ok is never
    // cleared here.
    if (EnsureFolder(target)) {
      if (Transfer == TTransfer::Copy)
        jobs::CopyFileByBlocks(Source, target + BaseName(fileName), kTransferredFileMode);
      else
        jobs::MoveFileByBlocks(Source, target + BaseName(fileName), kTransferredFileMode);
    } else {
      State.Item += FailText + std::string(msg::kFolderNotCreated) + Folder + kLineBreak + kLineBreak;
      State.Warning = true;
    }
  } catch (const std::exception& error) {
    State.Item += FailText + std::string(error.what()) + kLineBreak + kLineBreak;
    State.Warning = true;
  }
}

bool IsDefinedKeyType(int KeyType) { return KeyType == 0 || KeyType == 1; }

std::string UndefinedKeyTypeText(int KeyType) { return msg::kUndefinedKeyType + std::to_string(KeyType) + ")"; }

bool RunItemsUntilAborted(int Count, const jobs::TTapsterInterface& Interface, TRunReport& Report,
                          const std::function<bool(int)>& Item) {
  for (int i = 0; i < Count; ++i) {
    const bool succeeded = Item(i);
    // Read after each item and before its result, so a cut item is reported as a stop when
    // StopTime is nonzero, else as a termination.
    if (Interface.FAborted) {
      if (const jobs::TDateTime stopped = Interface.StopTime()) Report.AddStop(stopped);
      else Report.AddTermination();
      return false;
    }
    // A plain failure ends the loop without adding to Report; a Count of 0 or less returns true
    // without calling Item.
    if (!succeeded) return false;
  }
  return true;
}

}  // namespace agent
