#pragma once
// Pieces shared by the backup and restore runs: a job's turn on a database, the facts of
// the agent's server a run reads once at its start, and small text and file helpers.
//
// Threads: called on a job's worker thread; the job list and the options are read under
// Server.DataLock().
#include <atomic>
#include <cmath>
#include <functional>
#include <string>

#include "agent/engine/EngineSettings.h"
#include "agent/engine/RunReport.h"
#include "codec/AKBFile.h"
#include "jobs/model/BaseInfo.h"
#include "jobs/sql/ConnectionProperties.h"
#include "jobs/model/Option.h"
#include "jobs/util/TapsterInterface.h"
#include "platform/Files.h"

namespace agent {

inline constexpr const char* kLineBreak = "\r\n";

// What a run needs of the server, copied under the server's lock at the run's start.
struct TServerFacts {
  jobs::TConnectionProperties Connection;
  std::string ServerName;
  std::string LoginName;
  jobs::TOption Options;
};
TServerFacts ReadServerFacts(const TEngineContext& Context);

// The job's turn on Database begins now: its DatabaseName and DatabaseStartTime are set
// under the list's lock. Returns that start time.
double BeginDatabaseTurn(const TEngineContext& Context, jobs::TBaseInfo& Job, const std::string& Database);
// A phase of Job's run (a database's backup, a restore, a verification) begins: its
// processed counter starts again from 0, against TotalBytes (0: not known), so that the
// progress views show each phase from its start.
void BeginRunPhase(jobs::TBaseInfo& Job, std::int64_t TotalBytes);
// The bytes of the server's backup stream that File holds, as msdb recorded its backup set
// (found by the identifier in the file's description); 0 when msdb has no such set.
std::int64_t RecordedBackupSetBytes(const jobs::TConnectionProperties& Connection, const codec::TAKBFile& File);

// Waits while an earlier job of the list works on Database; ends early when Aborted.
void WaitForDatabaseTurn(const TEngineContext& Context, const std::string& Database, double StartTime,
                         const std::atomic<bool>& Aborted);

// Text without leading and trailing blanks (what char(n) columns add).
std::string TrimBlanks(const std::string& Text);
// The folder part of a file name with a trailing "/".
std::string FolderWithSlash(const std::string& FileName);
std::string BaseName(const std::string& FileName);
// Whether two folder texts name one folder: the same text, or one existing folder.
bool SameFolder(const std::string& First, const std::string& Second);
// Creates Folder and its missing parents; false when it does not exist afterwards.
bool EnsureFolder(const std::string& Folder);

// Runs Item(0), Item(1) ... Item(Count - 1) while each succeeds. An abort or a stop that
// came in ends the run after the item it cut, reported once: the stop's time, else the
// termination. Returns whether every item ran and succeeded.
bool RunItemsUntilAborted(int Count, const jobs::TTapsterInterface& Interface, TRunReport& Report,
                          const std::function<bool(int)>& Item);

// How one database or file of a run went, and the report lines it adds.
struct TRunItemState {
  bool Ok = true;
  bool Warning = false;
  std::string Item;
};

// The history rows of log.dat (jobs::TBackupLogProperties, jobs::TRestoreLogProperties)
// share these fields; both engines fill them here.

// Who and what a row is about, set when the item starts.
template <class TRow>
void StartHistoryRow(TRow& Row, const std::string& Database, int KeyType, const std::string& FileName,
                     const std::string& UserName) {
  Row.DBName = Database;
  Row.Encryption = KeyType;
  Row.FileName = FileName;
  Row.UserName = UserName;
}
// The sizes of the item's file after a good device step: KB of data and of file, and the
// ratio in hundredths of a percent. May throw when the file cannot be completed.
template <class TRow>
void TakeFileSizes(TRow& Row, codec::TAKBFile& File) {
  Row.DataSize = File.GetDataSize() / 1024;
  Row.CompressedSize = File.GetFileSize() / 1024;
  Row.CompressionRatio = static_cast<int>(std::trunc(File.GetRatio() * 100.0f));
}
// The item's outcome: -1 failed, 1 succeeded with warnings, 0 succeeded; its text.
template <class TRow>
void FinishHistoryRow(TRow& Row, const TRunItemState& State) {
  Row.ReturnCode = !State.Ok ? -1 : State.Warning ? 1 : 0;
  Row.ReturnInfo = State.Item;
}

enum class TTransfer { Copy, Move };
// Copies or moves the open file Source (named Source.Path()) into Folder (made when
// missing), unless it is there already. What is copied is the open file, whatever its name
// names meanwhile; the copy is a new 0600 file that never follows a link at its name (it
// replaces the link). A failure is no failure of the run: it adds FailText and the reason
// to the item as a warning.
void TransferIntoFolder(const platform::File& Source, const std::string& Folder, TTransfer Transfer,
                        const char* FailText, TRunItemState& State);

// The key types the backup file format defines: 0 (AES with a 128-bit key) and 1 (256-bit).
bool IsDefinedKeyType(int KeyType);
// The item text that refuses any other key type.
std::string UndefinedKeyTypeText(int KeyType);

}  // namespace agent
