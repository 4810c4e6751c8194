#pragma once
// Which old backup files a purge may delete so that "older than N" keeps its promise: a
// restore to any point of the last N stays possible. A file goes only when
// - its header names a database (and server) the purge is for, read from the file, never
//   from its name;
// - it was written, and its backup started, before the cut-off; and
// - no restore chain to a point at or after the cut-off needs it. Such a chain starts at
//   the full backup that the database's newest backup by the cut-off rests on, goes on
//   with the newest differential of that full backup before the cut-off, and rolls forward
//   with every log backup of the database's path that ends after that base. Those are
//   kept, also when older.
// Only files judged as a restore would judge them count in a chain: the file is whole, its
// LSNs are in order, msdb (where it knows the backup set) records the same LSNs, and no
// later backup of its fork ends before it or begins a fork before its end (a restore
// over the database left it on a path given up, or its head is a forgery). A file whose
// header cannot be read, that holds no LSNs, or that is not whole or contradicted by msdb
// is kept and named; with no such base before the cut-off nothing older is deleted, as the
// chain's base is not here.
//
// The planning is pure; the folder purge reads and deletes files, local or in an object
// store alike (TBackupFolder). Any thread.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "jobs/model/BackupDescription.h"

namespace codec {
class TBlockSource;
}

namespace jobs {

// The bytes of a backup file that hold its header and description block.
inline constexpr std::size_t kBackupHeadSize = 428;

// The description of a backup file whose first bytes are Head: empty when they are not a
// backup file's header (too short, no signature) or hold no readable description.
std::optional<TBackupDescription> ReadBackupHead(std::span<const std::uint8_t> Head);
// The same for the file Path; empty also when it cannot be read.
std::optional<TBackupDescription> ReadBackupFileHead(const std::string& Path);
// The same for the bytes Source holds; empty also when they cannot be read.
std::optional<TBackupDescription> ReadBackupHead(codec::TBlockSource& Source);

// One backup file or object of a folder, as a purge sees it.
struct TRetentionCandidate {
  std::string Name;        // path or URL, as the report names it
  double WrittenTime = 0;  // local day number of its last write
  // What its header says; empty when it could not be read. Callers need to read it only
  // for files written before the cut-off; one read for a file written later may make it
  // the base of the window's chains (a backup that ran across the cut-off), or show an
  // older file left behind by a fork or contradicted by what came after it.
  std::optional<TBackupDescription> Header;
  // Whether its chunks run from its head to its end (false: a head alone, or cut short);
  // true when it was not checked.
  bool Whole = true;
};

// What msdb records of the backup sets it knows (identifier and LSNs), by identifier in
// upper case.
using TKnownBackupSets = std::map<std::string, TBackupDescription>;

// Whose backups a purge may delete: Database in any letter case, of Server in any letter
// case (empty: of any server).
struct TRetentionOwner {
  std::string Database;
  std::string Server;
};

enum class TRetentionVerdict {
  Delete,            // outside the window and no chain into it needs it
  KeepFull,          // the full backup the window's chains start from
  KeepDifferential,  // the differential those chains start from
  KeepLog,           // a log backup those chains roll forward with
  KeepFileGroup,     // a file-group backup taken after that full backup
  KeepNoFull,        // no full backup before the cut-off: the chain's base is not here
  KeepNoLSN,         // its header holds no LSNs: its place in a chain cannot be told
  KeepUnreadable,    // its header could not be read
  KeepUnverified,    // not whole, its LSNs out of order, or msdb records its set otherwise: never a base
  NotDeleted,        // to be deleted, but the deletion failed (Detail says why)
};

// Why a file to be deleted may go, by its type: what replaced it in the window's chains.
enum class TRetentionRule {
  None,                 // a file that is kept
  OlderFull,            // a full backup older than the chains' full backup
  OtherDifferential,    // a differential backup the chains' base replaced
  LogBeforeBase,        // a log backup that ends at or before the end of the chains' base
  FileGroupBeforeFull,  // a file group backup taken before the chains' full backup
  LeftPath,             // a backup of a recovery path the database left when it was restored
};

struct TRetentionDecision {
  std::string Name;
  TRetentionVerdict Verdict;
  std::string Detail;  // NotDeleted: the failure
  TRetentionRule Rule = TRetentionRule::None;  // Delete and NotDeleted: the rule that let it go
  std::string Base;    // with a rule: the file (full or differential) that rule names
};

// Decisions for the candidates written and started before the cut-off that belong to an
// owner, and for every unreadable candidate written before it, in the candidates' order.
// Files inside the window and files of other databases get none: they are not touched.
struct TRetentionPlan {
  std::vector<TRetentionDecision> Decisions;
};

TRetentionPlan PlanRetention(const std::vector<TRetentionCandidate>& Files, const std::vector<TRetentionOwner>& Owners,
                             double Cutoff, const TKnownBackupSets& Known = {});

// One folder of backup files as a purge lists, reads and deletes them: a local folder here,
// an s3:// folder of a store in the agent. Whatever the kind, the purge reads every file's
// head and checks that the files of the purge's databases are whole through the same
// codec calls on the bytes Open gives, so a store's file is judged as a local one is.
// One purge at a time calls it.
class TBackupFolder {
 public:
  struct TEntry {
    std::string Name;        // path or URL, as the report names it and Open and Remove take it
    double WrittenTime = 0;  // local day number of its last write
  };
  virtual ~TBackupFolder() = default;
  // The backup files (".akb", any letter case) directly in the folder, in no given order.
  virtual std::vector<TEntry> List() = 0;
  // The bytes of the file Name. Throws std::exception naming the cause when it cannot be opened.
  virtual std::unique_ptr<codec::TBlockSource> Open(const std::string& Name) = 0;
  // Deletes the file Name (one gone meanwhile counts as deleted). Throws std::exception
  // naming the cause when it stays.
  virtual void Remove(const std::string& Name) = 0;
};

// Purges the files Folder lists by PlanRetention, never a file named in Keep. Returns the
// plan as carried out (a failed deletion is NotDeleted, with the cause).
TRetentionPlan PurgeFolder(TBackupFolder& Folder, double Cutoff, const std::vector<TRetentionOwner>& Owners,
                           const std::set<std::string>& Keep = {}, const TKnownBackupSets& Known = {});

// PurgeFolder for the local folder Folder (not its sub-folders). A missing or empty folder
// name purges nothing.
TRetentionPlan PurgeBackupFolder(const std::string& Folder, double Cutoff, const std::vector<TRetentionOwner>& Owners,
                                 const std::set<std::string>& Keep = {}, const TKnownBackupSets& Known = {});

// Whether Name ends in ".akb", any letter case.
bool IsBackupFileName(const std::string& Name);

}  // namespace jobs
