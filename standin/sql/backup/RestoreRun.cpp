// RESTORE for one statement (BackupExecutor.h): DATABASE, LOG, HEADERONLY, FILELISTONLY
// and VERIFYONLY, each through the steps of one RestoreRun.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "platform/Text.h"
#include "standin/sql/backup/BackupExecutor.h"
#include "standin/sql/backup/BackupSteps.h"
#include "standin/sql/backup/BackupStream.h"
#include "standin/sql/backup/RestoredFile.h"
#include "standin/sql/EngineClock.h"
#include "standin/sql/Messages.h"
#include "standin/sql/session/QueryResult.h"
#include "standin/sql/store/ChangeSet.h"

namespace standin::sql {
namespace {

namespace fs = std::filesystem;
using namespace backup;
using platform::SameText;

// "2024.01.31 12:00:00" (the agent's form) and every form CAST accepts.
std::optional<int64_t> ParseStopAt(std::string text) {
  if (text.size() >= 10 && text[4] == '.' && text[7] == '.') text[4] = text[7] = '-';
  return ParseDateTime(text);
}

// RESTORE HEADERONLY: one row per backup set.
std::vector<ColumnInfo> HeaderColumns() {
  return {Col("BackupName", SqlType::NVarChar, 128), Col("BackupDescription", SqlType::NVarChar, 255),
          Col("BackupType", SqlType::SmallInt), Col("ExpirationDate", SqlType::DateTime),
          Col("Compressed", SqlType::TinyInt), Col("Position", SqlType::SmallInt),
          Col("DeviceType", SqlType::TinyInt), Col("UserName", SqlType::NVarChar, 128),
          Col("ServerName", SqlType::NVarChar, 128), Col("DatabaseName", SqlType::NVarChar, 128),
          Col("DatabaseVersion", SqlType::Int), Col("DatabaseCreationDate", SqlType::DateTime),
          NumericCol("BackupSize", 20), NumericCol("FirstLSN", 25),
          NumericCol("LastLSN", 25), NumericCol("CheckpointLSN", 25),
          NumericCol("DatabaseBackupLSN", 25), Col("BackupStartDate", SqlType::DateTime),
          Col("BackupFinishDate", SqlType::DateTime), Col("SortOrder", SqlType::SmallInt),
          Col("CodePage", SqlType::SmallInt), Col("UnicodeLocaleId", SqlType::Int),
          Col("UnicodeComparisonStyle", SqlType::Int), Col("CompatibilityLevel", SqlType::TinyInt),
          Col("SoftwareVendorId", SqlType::Int), Col("SoftwareVersionMajor", SqlType::Int),
          Col("SoftwareVersionMinor", SqlType::Int), Col("SoftwareVersionBuild", SqlType::Int),
          Col("MachineName", SqlType::NVarChar, 128), Col("Flags", SqlType::Int),
          Col("BindingID", SqlType::UniqueIdentifier), Col("RecoveryForkID", SqlType::UniqueIdentifier),
          Col("Collation", SqlType::NVarChar, 128), Col("FamilyGUID", SqlType::UniqueIdentifier),
          Col("FirstRecoveryForkID", SqlType::UniqueIdentifier), NumericCol("ForkPointLSN", 25),
          Col("RecoveryModel", SqlType::NVarChar, 60),
          NumericCol("DifferentialBaseLSN", 25),
          Col("DifferentialBaseGUID", SqlType::UniqueIdentifier),
          Col("BackupTypeDescription", SqlType::NVarChar, 60),
          Col("BackupSetGUID", SqlType::UniqueIdentifier)};
}

std::vector<Value> HeaderRow(const BackupHeader& h, const BackupTrailer& trailer, int64_t position, bool virtual_device) {
  int backup_type = h.type == 'D' ? 1 : h.type == 'L' ? 2 : h.type == 'F' ? 4 : 5;
  const char* description = h.type == 'D' ? "Database" : h.type == 'L' ? "Transaction Log" : h.type == 'F' ? "File or filegroup" : "Database Differential";
  auto num = [](int64_t v) { return Value::Text(std::to_string(v)); };
  auto guid = [](const std::string& v) { return v.empty() ? Value::Null() : Value::Text(v); };
  return {Value::Null(), Value::Null(), Value::Int(backup_type), Value::Null(), Value::Int(0), Value::Int(position),
              Value::Int(virtual_device ? 7 : 2), Value::Text(h.user_name), Value::Text(h.server_name),
              Value::Text(h.database_name), Value::Int(h.database_version), Value::Text(h.database_creation_date),
              num(trailer.bytes), num(h.first_lsn), num(h.last_lsn), num(h.checkpoint_lsn), num(h.database_backup_lsn),
              Value::Text(h.start_date), Value::Text(trailer.finish_date), Value::Int(52), Value::Int(0),
              Value::Int(1033), Value::Int(196609), Value::Int(h.compatibility_level), Value::Int(4608), Value::Int(9),
              Value::Int(0), Value::Int(1399), Value::Text(h.machine_name), Value::Int(512),
              Value::Text(h.family_guid), guid(h.last_recovery_fork_guid), Value::Text("SQL_Latin1_General_CP1_CI_AS"),
              Value::Text(h.family_guid), guid(h.first_recovery_fork_guid),
              h.fork_point_lsn ? num(h.fork_point_lsn) : Value::Null(), Value::Text(h.recovery_model),
              num(h.differential_base_lsn),
              h.differential_base_guid.empty() ? Value::Null() : Value::Text(h.differential_base_guid),
              Value::Text(description), Value::Text(h.backup_set_uuid)};
}

// Where the roll-forward of each data file continues: its own point when a file restore
// put it ahead, the database's redo point otherwise.
std::map<int, int64_t> FilePoints(const LogState& state, const std::vector<DatabaseFile>& files) {
  std::map<int, int64_t> points;
  for (const DatabaseFile& file : files) {
    if (file.groupid == 0) continue;
    auto own = state.file_redo_lsn.find(file.fileid);
    points[file.fileid] = own == state.file_redo_lsn.end() ? state.redo_lsn : own->second;
  }
  return points;
}

// The database's redo point is the earliest file's; files ahead of it keep their own.
void SetFilePoints(const std::map<int, int64_t>& points, LogState* state) {
  if (points.empty()) return;
  int64_t earliest = points.begin()->second;
  for (const auto& [fileid, point] : points) earliest = std::min(earliest, point);
  state->redo_lsn = earliest;
  state->file_redo_lsn.clear();
  for (const auto& [fileid, point] : points)
    if (point > earliest) state->file_redo_lsn[fileid] = point;
}

// Whether the log backup h continues a database restored to state's fork and redo point:
// it begins on that fork and, when it holds a later fork's start, the database has not
// gone past that start; or the database is on that later fork already, from its start on.
// Forks a stream does not record (written before they were) are not judged.
bool OnRecoveryPath(const BackupHeader& h, const LogState& state) {
  const std::string& at = state.recovery_fork_guid;
  if (at.empty() || h.first_recovery_fork_guid.empty()) return true;
  const bool spans = !SameText(h.first_recovery_fork_guid, h.last_recovery_fork_guid);
  if (SameText(h.first_recovery_fork_guid, at)) return !spans || state.redo_lsn <= h.fork_point_lsn;
  return spans && SameText(h.last_recovery_fork_guid, at) && state.redo_lsn >= h.fork_point_lsn;
}

}  // namespace

void BackupExecutor::Restore(const Statement& s) {
  const BackupSpec& b = *s.backup;
  using Action = BackupSpec::Action;
  const char* verb = b.action == Action::Log ? "RESTORE LOG"
                     : b.action == Action::VerifyOnly ? "VERIFY DATABASE"
                     : b.action == Action::FileListOnly ? "RESTORE FILELIST"
                     : b.action == Action::HeaderOnly ? "RESTORE HEADERONLY" : "RESTORE DATABASE";
  try {
    if (context_.transaction_count() > 0) Fail(3021, kBackupInTransaction);
    context_.RequireSysadmin();
    RestoreFromStream(b, ValueToText(context_.Evaluate(*b.device)));
  } catch (const BackupFailure& failure) {
    Terminate(failure.errors, verb, s.line);
  } catch (const MediaError& e) {
    Terminate({SqlError{e.number, 16, e.what()}}, verb, s.line);
  } catch (const SqliteError& e) {  // a database file that failed under the restore: it stays RESTORING
    Terminate({context_.ErrorOf(e)}, verb, s.line);
  }
}

namespace {

// What one RESTORE has read of its stream and decided so far: each phase below fills in
// its part, and the phases after it read it.
struct RestoreRun {
  RestoreRun(const BackupSpec& statement, const std::string& device_name) : spec(statement), device(device_name) {}

  const BackupSpec& spec;
  const std::string device;
  std::map<std::string, Value> options;  // by name; an option without a value is 1
  bool virtual_device = false;
  DeviceRequest request;
  bool replace = false, norecovery = false, standby = false;
  std::optional<int64_t> stop_at;
  std::optional<DatabaseEntry> existing;  // RESTORE DATABASE and LOG: the database of that name
  bool in_restore = false;                // it is RESTORING or STANDBY: a restore sequence continues
  std::unique_ptr<BackupMedia> media;
  std::unique_ptr<BackupStreamReader> reader;
  int64_t position = 1;  // FILE = n
  BackupHeader h;        // the set at `position`
  // A full or file backup's files laid down; else a differential or log backup rolled forward.
  bool restoring_data = false;
  std::vector<DatabaseFile> planned;  // where a data restore puts the files, the log file last
  std::vector<FileGroup> groups;
  DatabaseEntry target;
  std::map<int, int64_t> written;  // bytes laid down, by fileid
  std::vector<LogRecord> records;
  BackupTrailer trailer;
  std::shared_ptr<DatabaseLog> log;
  LogState state;                  // the log's state as the restore leaves it
  std::map<int, int64_t> points;   // where each data file's roll-forward continues
  int64_t applied_pages = 0;
  bool stopped = false;            // the roll-forward stopped at the STOPAT, inside this backup
  bool wants_recovery = false;     // neither STANDBY, NORECOVERY nor a STOPAT in a later backup
  bool recovers = false;
};

// Abandons the media (a device client sees an abort) and fails the statement.
[[noreturn]] void Refuse(RestoreRun& run, int number, const std::string& text) {
  run.media->Fail();
  Fail(number, text);
}

// The device request and the flags the statement's options give. Reads nothing yet.
void ReadRestoreOptions(RestoreRun& run, const Catalog& catalog) {
  std::map<std::string, Value>& options = run.options;
  run.virtual_device = run.spec.device_kind == "VIRTUAL_DEVICE";
  run.request = DeviceRequestOf(run.device, options, catalog);
  run.replace = options.count("REPLACE") > 0;
  run.norecovery = options.count("NORECOVERY") > 0;
  run.standby = options.count("STANDBY") > 0;
}

// The checks that need no stream, before the media is opened: a system database is never
// restored over (3108), a database in use is not (3101), a STOPAT must be a time (241).
void CheckBeforeStream(RestoreRun& run, Catalog& catalog) {
  using Action = BackupSpec::Action;
  if (run.spec.action == Action::Database || run.spec.action == Action::Log) {
    run.existing = catalog.FindDatabase(run.spec.database);
    if (run.existing && run.existing->dbid <= 2) Fail(3108, FormatMessage(kSystemRestoreRefused, {run.existing->name}));
    if (run.existing && catalog.Users(run.existing->dbid) > 0) Fail(3101, kExclusiveAccess);
    run.in_restore = run.existing && (run.existing->status & (kDbLoading | kDbStandby));
  }
  if (run.options.count("STOPAT")) {
    run.stop_at = ParseStopAt(ValueToText(run.options["STOPAT"]));
    if (!run.stop_at) Fail(241, kDateConversionFailed);
  }
}

void OpenStream(RestoreRun& run) {
  run.media = run.virtual_device ? OpenVirtualDevice(run.request, false)
                                 : OpenDiskFile(run.device, false, run.request.max_transfer_size);
  run.reader = std::make_unique<BackupStreamReader>(*run.media);
}

// HEADERONLY without FILE: the header row of every set on the media, each set read and
// checked to its end, the media finished. Media with no backup is 3241; a damaged set
// after the first, 3189.
std::vector<std::vector<Value>> ReadEveryHeader(RestoreRun& run) {
  std::vector<std::vector<Value>> rows;
  try {
    do {
      BackupHeader set = run.reader->ReadHeader();
      rows.push_back(HeaderRow(set, run.reader->ReadRest(nullptr, nullptr), static_cast<int64_t>(rows.size()) + 1,
                               run.virtual_device));
    } while (!run.reader->AtEnd());
    run.media->Finish();
  } catch (const StreamDamaged&) {
    if (!rows.empty()) Refuse(run, 3189, kBackupDamaged);
    Refuse(run, 3241, FormatMessage(kNotABackup, {run.device}));
  }
  return rows;
}

// The header of the set at FILE = n, the reader left at that set's data. Fewer sets on the
// media is 4038; media with no backup, 3241.
void FindSet(RestoreRun& run) {
  if (run.options.count("FILE")) run.position = ConvertValue(run.options["FILE"], TypeName{}).i;
  try {
    for (int64_t set = 1;; ++set) {
      if (set > 1 && run.reader->AtEnd()) set = 0;
      if (set == 0 || run.position < 1)
        Refuse(run, 4038, FormatMessage(kFileIdNotOnDevice, {std::to_string(run.position), run.device}));
      run.h = run.reader->ReadHeader();
      if (set == run.position) break;
      run.reader->SkipRest();
    }
  } catch (const StreamDamaged&) {
    Refuse(run, 3241, FormatMessage(kNotABackup, {run.device}));
  }
}

// FILELISTONLY: a row per file of the set's header.
std::vector<ColumnInfo> FileListColumns() {
  return {Col("LogicalName", SqlType::NVarChar, 128), Col("PhysicalName", SqlType::NVarChar, 260),
          Col("Type", SqlType::Char, 1), Col("FileGroupName", SqlType::NVarChar, 128),
          NumericCol("Size", 20), NumericCol("MaxSize", 20),
          Col("FileId", SqlType::BigInt), NumericCol("CreateLSN", 25),
          NumericCol("DropLSN", 25), Col("UniqueId", SqlType::UniqueIdentifier),
          NumericCol("ReadOnlyLSN", 25), NumericCol("ReadWriteLSN", 25),
          Col("BackupSizeInBytes", SqlType::BigInt), Col("SourceBlockSize", SqlType::Int),
          Col("FileGroupId", SqlType::Int), Col("LogGroupGUID", SqlType::UniqueIdentifier),
          NumericCol("DifferentialBaseLSN", 25),
          Col("DifferentialBaseGUID", SqlType::UniqueIdentifier), Col("IsReadOnly", SqlType::Bit),
          Col("IsPresent", SqlType::Bit)};
}

std::vector<std::vector<Value>> FileListRows(const BackupHeader& h) {
  std::vector<std::vector<Value>> rows;
  for (const BackupFileInfo& info : h.files) {
    int64_t max_bytes = info.maxsize_pages < 0 ? 35184372080640 : info.maxsize_pages * kPageBytes;
    rows.push_back({Value::Text(info.logical_name), Value::Text(info.physical_name),
                    Value::Text(info.groupid == 0 ? "L" : "D"),
                    info.groupid == 0 ? Value::Null() : Value::Text(info.group_name),
                    Value::Text(std::to_string(info.size_bytes)), Value::Text(std::to_string(max_bytes)),
                    Value::Int(info.fileid), Value::Text("0"), Value::Text("0"), Value::Text(NewGuidText()),
                    Value::Text("0"), Value::Text("0"), Value::Int(info.present ? info.size_bytes : 0), Value::Int(512),
                    Value::Int(info.groupid), Value::Null(), Value::Text(std::to_string(h.differential_base_lsn)),
                    h.differential_base_guid.empty() ? Value::Null() : Value::Text(h.differential_base_guid),
                    Value::Int(0), Value::Int(info.present ? 1 : 0)});
  }
  return rows;
}

// The rest of the set read and checked to its end, the media finished; 3189 when damaged.
BackupTrailer ReadToEnd(RestoreRun& run) {
  try {
    BackupTrailer trailer = run.reader->ReadRest(nullptr, nullptr);
    run.media->Finish();
    return trailer;
  } catch (const StreamDamaged&) {
    Refuse(run, 3189, kBackupDamaged);
  }
}

// The set is of the kind the statement restores (3135), and a data backup that began after
// the STOPAT cannot bring the database back to it (4338).
void CheckSetKind(RestoreRun& run) {
  const BackupHeader& h = run.h;
  const bool wants_log = run.spec.action == BackupSpec::Action::Log;
  if (wants_log != (h.type == 'L')) {
    Refuse(run, 3135, "The backup set in file '" + run.device + "' was created by " +
                          (h.type == 'L' ? "BACKUP LOG" : "BACKUP DATABASE") + " and cannot be used for this restore operation.");
  }
  if (run.stop_at && !wants_log && (h.type == 'D' || h.type == 'I')) {
    const std::optional<int64_t> began = ParseDateTime(h.start_date);
    if (began && *run.stop_at < *began) Refuse(run, 4338, kStopAtBeforeBackup);
  }
}

// A data backup over a database that is not restoring, without REPLACE: only over the same
// database (3154: a copy restored under another name is another database), and only once
// its log's tail has been backed up (3159).
void CheckOverwrite(RestoreRun& run, Catalog& catalog) {
  const std::optional<DatabaseEntry>& existing = run.existing;
  if (!existing || run.in_restore || run.replace) return;
  LogState current = catalog.Log(existing->dbid)->State();
  if (current.family_guid != run.h.family_guid || !SameText(run.h.database_name, existing->name))
    Refuse(run, 3154, FormatMessage(kOtherDatabase, {existing->name}));
  if (RecoveryModel(existing->status) != "SIMPLE" && current.log_chain_lsn &&
      !catalog.Log(existing->dbid)->Records(current.log_chain_lsn, current.next_lsn).empty())
    Refuse(run, 3159, FormatMessage(kTailNotBackedUp, {existing->name}));
}

// Where each file of a data backup goes: its MOVE, else where the restore sequence put it,
// else where the source had it; the log file last. A MOVE of a file the backup does not
// hold is 3234; the problems of the places (claimed twice 3176, another database's 1834,
// existing without REPLACE 3142, not creatable 5123) are reported together, then 3119. A
// file backup with no database to roll forward is 3117.
void PlanFiles(RestoreRun& run, Catalog& catalog, const std::function<std::string(const Expr&)>& text_of) {
  const BackupHeader& h = run.h;
  const std::optional<DatabaseEntry>& existing = run.existing;
  std::map<std::string, std::string> moves;  // logical name, upper case -> path
  for (const auto& [logical, physical] : run.spec.moves) {
    std::string name = text_of(*logical);
    bool known = std::any_of(h.files.begin(), h.files.end(), [&](const BackupFileInfo& i) { return SameText(i.logical_name, name); });
    if (!known) Refuse(run, 3234, FormatMessage(kLogicalFileUnknown, {name, h.database_name}));
    moves[platform::UpperText(name)] = text_of(*physical);
  }
  BackupFailure problems;
  std::map<std::string, const BackupFileInfo*> claimed;
  for (const BackupFileInfo& info : h.files) {
    DatabaseFile file;
    file.fileid = info.fileid;
    file.groupid = info.groupid;
    file.name = info.logical_name;
    auto move = moves.find(platform::UpperText(info.logical_name));
    file.filename = move == moves.end() ? info.physical_name : move->second;
    if (move == moves.end() && run.in_restore) {  // a restore sequence continues in the files it began
      for (const DatabaseFile& own : existing->files)
        if (own.fileid == info.fileid) file.filename = own.filename;
    }
    file.size = Pages(info.size_bytes);
    file.maxsize = info.maxsize_pages;
    file.growth = info.growth;
    file.status = info.status;
    auto [it, fresh] = claimed.emplace(fs::path(file.filename).lexically_normal().string(), &info);
    if (!fresh) {
      problems.errors.push_back(SqlError{3176, 16, FormatMessage(kFileClaimedTwice, {file.filename, it->second->logical_name,
                                                                                    std::to_string(it->second->fileid),
                                                                                    info.logical_name, std::to_string(info.fileid)})});
    }
    bool foreign = false;
    for (const DatabaseEntry& other : catalog.Databases()) {
      if (existing && other.dbid == existing->dbid) continue;
      for (const DatabaseFile& of : other.files) {
        if (fs::path(of.filename).lexically_normal() != fs::path(file.filename).lexically_normal()) continue;
        foreign = true;
        problems.errors.push_back(SqlError{1834, 16, FormatMessage(kFileUsedByDatabase, {file.filename, other.name})});
        problems.errors.push_back(SqlError{3156, 16, FormatMessage(kFileCannotBeRestored, {info.logical_name, file.filename})});
      }
    }
    bool own = existing && std::any_of(existing->files.begin(), existing->files.end(), [&](const DatabaseFile& of) {
                 return fs::path(of.filename).lexically_normal() == fs::path(file.filename).lexically_normal();
               });
    if (!own && !foreign && !run.replace && DatabaseStore::Exists(file.filename))
      problems.errors.push_back(SqlError{3142, 16, FormatMessage(kFileExistsUseReplace, {file.filename})});
    if (!own && !DatabaseStore::MayCreate(catalog.settings().data_dir, file.filename)) {
      problems.errors.push_back(SqlError{5123, 16, FormatMessage(kFileNotCreated, {file.filename})});
      problems.errors.push_back(SqlError{3156, 16, FormatMessage(kFileCannotBeRestored, {info.logical_name, file.filename})});
    }
    run.planned.push_back(file);
    if (info.groupid != 0 &&
        std::none_of(run.groups.begin(), run.groups.end(), [&](const FileGroup& g) { return g.groupid == info.groupid; }))
      run.groups.push_back(FileGroup{info.groupid, info.group_name, info.groupid == 1, false});
  }
  if (!problems.errors.empty()) {
    run.media->Fail();
    problems.errors.push_back(SqlError{3119, 16, kRestorePlanProblems});
    throw problems;
  }
  std::stable_sort(run.planned.begin(), run.planned.end(), [](const DatabaseFile& a, const DatabaseFile& c) {
    return (a.groupid == 0) < (c.groupid == 0);
  });
  if (h.type == 'F' && !run.in_restore && !existing) Refuse(run, 3117, kNothingToRollForward);
}

// A differential or log backup continues a database left RESTORING (3117): a differential
// on the full backup restored (3136), a log on the recovery path the database is on
// (4330), neither beginning after the point reached (4305) nor ending before it (4326),
// its STOPAT not before the point reached (4335).
void CheckRollForward(RestoreRun& run, Catalog& catalog) {
  const BackupHeader& h = run.h;
  if (!run.in_restore) Refuse(run, 3117, kNothingToRollForward);
  LogState current = catalog.Log(run.existing->dbid)->State();
  if (h.type == 'I' && current.restore_base_lsn != h.database_backup_lsn) Refuse(run, 3136, kDifferentialWrongBase);
  if (h.type == 'L' && !OnRecoveryPath(h, current)) Refuse(run, 4330, kOtherRecoveryPath);
  if (h.type == 'L' && h.first_lsn > current.redo_lsn)
    Refuse(run, 4305, FormatMessage(kLogTooRecent, {std::to_string(h.first_lsn), std::to_string(current.redo_lsn)}));
  if (h.type == 'L' && h.last_lsn <= current.redo_lsn)
    Refuse(run, 4326, FormatMessage(kLogTooEarly, {std::to_string(h.last_lsn), std::to_string(current.redo_lsn)}));
  const std::optional<int64_t> reached_at = ParseDateTime(current.redo_time);
  if (h.type == 'L' && run.stop_at && reached_at && *run.stop_at < *reached_at) Refuse(run, 4335, kStopAtTooEarly);
}

// The database the restore writes, detached and RESTORING from here on, so that a failure
// leaves it so: a data restore makes it anew over the planned files (a full one removes
// the old files it no longer has); a roll-forward marks it loading.
void PrepareTarget(RestoreRun& run, Catalog& catalog, const std::function<void(int dbid)>& detach) {
  const std::optional<DatabaseEntry>& existing = run.existing;
  if (run.restoring_data) {
    if (existing) detach(existing->dbid);
    run.target = catalog.BeginRestore(run.spec.database, run.planned, run.groups);
    if (existing && run.h.type == 'D') {
      for (const DatabaseFile& old : existing->files) {
        bool kept = std::any_of(run.planned.begin(), run.planned.end(), [&](const DatabaseFile& p) { return p.filename == old.filename; });
        if (!kept) DatabaseStore::Remove({old});
      }
    }
  } else {
    run.target = *existing;
    catalog.SetStatus(run.target.dbid, (run.target.status & ~(kDbStandby | kDbReadOnly)) | kDbLoading);
    detach(run.target.dbid);
  }
}

// The stream read and checked to its end (3189 when damaged), the media finished, and the
// log records kept for the roll-forward. A data restore lays down one file after the other:
// each is complete, and flushed, before the next begins, so that a database of many files
// holds one file's write blocks at a time; a file the header does not name, or one the
// stream holds twice, is damage.
void LayDownFiles(RestoreRun& run, const std::function<void(double percent)>& progress) {
  std::unique_ptr<RestoredFile> out;
  int out_id = 0;
  int64_t restore_bytes = 0, restored_bytes = 0;  // for percent_complete
  for (const BackupFileInfo& info : run.h.files)
    if (info.present) restore_bytes += info.size_bytes;
  try {
    run.trailer = run.reader->ReadRest(
        [&](int fileid, const uint8_t* data, size_t size) {
          if (!run.restoring_data) return;
          if (!out || fileid != out_id) {
            if (out) out->Finish();
            out.reset();
            const DatabaseFile* file = nullptr;
            for (const DatabaseFile& p : run.planned)
              if (p.fileid == fileid) file = &p;
            if (!file) throw StreamDamaged("a file the header does not name");
            if (run.written.count(fileid)) throw StreamDamaged("a file the stream holds twice");
            DatabaseStore::Remove({*file});
            std::error_code ec;
            fs::create_directories(fs::path(file->filename).parent_path(), ec);
            out = std::make_unique<RestoredFile>(file->filename, run.device);
            out_id = fileid;
          }
          out->Append(data, size);
          run.written[fileid] += static_cast<int64_t>(size);
          restored_bytes += static_cast<int64_t>(size);
          if (restore_bytes > 0)
            progress(std::min(100.0, 100.0 * static_cast<double>(restored_bytes) / static_cast<double>(restore_bytes)));
        },
        &run.records);
    run.media->Finish();
    if (out) out->Finish();
    out.reset();
  } catch (const StreamDamaged&) {
    out.reset();
    Refuse(run, 3189, kBackupDamaged);
  } catch (...) {
    out.reset();
    run.media->Fail();
    throw;
  }
}

// The log the roll-forward writes and where each data file continues from. A full restore
// starts a new log on the backup's family and fork, every file at the backup's end; a
// file restore keeps the log, the files it wrote continuing from the backup's end (the
// others, when no restore sequence was under way, are current).
void StartLog(RestoreRun& run, Catalog& catalog) {
  const BackupHeader& h = run.h;
  const DatabaseEntry& target = run.target;
  LogState& state = run.state;
  std::map<int, int64_t>& points = run.points;
  if (run.restoring_data && h.type == 'D') {
    for (const DatabaseFile& file : target.files) {
      if (file.groupid != 0) continue;
      DatabaseStore::Remove({file});
      break;
    }
  }
  run.log = catalog.Log(target.dbid);
  state = run.log->State();
  points = FilePoints(state, target.files);
  if (run.restoring_data && h.type == 'D') {
    state = LogState{};
    state.family_guid = h.family_guid;
    state.differential_base_lsn = h.checkpoint_lsn;
    state.differential_base_guid = h.backup_set_uuid;
    state.restore_base_lsn = h.checkpoint_lsn;
    state.recovery_fork_guid = h.last_recovery_fork_guid;
    state.redo_time = h.start_date;
    for (auto& [fileid, point] : points) point = h.last_lsn;
  } else if (run.restoring_data) {
    if (!run.in_restore) {  // the files not restored are current
      for (auto& [fileid, point] : points) point = state.next_lsn;
      state.restore_base_lsn = state.differential_base_lsn;
    }
    for (const BackupFileInfo& info : h.files)
      if (info.present) points[info.fileid] = h.last_lsn;
  }
  SetFilePoints(points, &state);
  state.next_lsn = std::max(state.next_lsn, h.last_lsn);
}

// The backup's log records from the redo point on, applied to the files that do not hold
// them yet and kept in the log, all in one transaction (3456 when one does not apply). A
// log backup stops before its first change committed after the STOPAT.
void RollForward(RestoreRun& run) {
  if (run.records.empty()) return;
  const DatabaseEntry& target = run.target;
  LogState& state = run.state;
  SqliteDb data(target.primary_file());
  data.Exec("PRAGMA journal_mode=WAL");
  ApplyTarget apply;
  apply.files.emplace_back(1, "main");
  for (const DatabaseFile& file : target.files) {
    if (file.groupid == 0 || file.fileid == 1) continue;
    std::string schema = "f" + std::to_string(file.fileid);
    data.Query("ATTACH DATABASE ?1 AS " + schema, {Value::Text(file.filename)});
    apply.files.emplace_back(file.fileid, schema);
  }
  int64_t lsn = 0;
  apply.applies = [&](int fileid) {
    auto it = run.points.find(fileid);
    return it == run.points.end() || lsn >= it->second;
  };
  data.Exec("BEGIN");
  try {
    for (const LogRecord& r : run.records) {
      if (r.lsn < state.redo_lsn) continue;
      if (run.stop_at && run.h.type == 'L' && r.kind == LogRecordKind::Changes) {
        auto at = ParseDateTime(r.committed_at);
        if (at && *at > *run.stop_at) {
          run.stopped = true;
          state.redo_lsn = r.lsn;
          break;
        }
      }
      lsn = r.lsn;
      if (r.kind == LogRecordKind::Changes) ApplyChangeSet(data, r.payload, apply);
      run.log->Insert(r);
      run.applied_pages += Pages(static_cast<int64_t>(r.payload.size()) + 32);
    }
    data.Exec("COMMIT");
  } catch (const std::exception& e) {
    data.Exec("ROLLBACK");
    Fail(3456, std::string("Could not redo log record: ") + e.what());
  }
}

// After a roll-forward every file stands where this backup (or its STOPAT) ends, on the
// fork that point lies on. The restore recovers unless STANDBY or NORECOVERY says not, the
// STOPAT lies in a later backup (4322 says so), or a file restored ahead of the rest
// still waits for its roll-forward.
void DecideRecovery(RestoreRun& run, BackupContext& out) {
  const BackupHeader& h = run.h;
  LogState& state = run.state;
  if (!run.restoring_data) {
    const int64_t reached = run.stopped ? state.redo_lsn : h.last_lsn;
    for (auto& [fileid, point] : run.points) point = std::max(point, reached);
    SetFilePoints(run.points, &state);
    state.redo_time = run.stopped ? FormatDateTime(*run.stop_at) : h.start_date;
    if (!h.last_recovery_fork_guid.empty()) {
      const bool before_fork = h.type == 'L' && h.fork_point_lsn && reached < h.fork_point_lsn;
      state.recovery_fork_guid = before_fork ? h.first_recovery_fork_guid : h.last_recovery_fork_guid;
    }
  }
  state.next_lsn = std::max(state.next_lsn, state.redo_lsn);
  // A STOPAT beyond this log backup: the point lies in a later backup, so more roll
  // forward must follow before recovery.
  std::optional<int64_t> log_end = ParseDateTime(h.start_date);
  const bool stop_beyond = run.stop_at && h.type == 'L' && !run.stopped && log_end && *run.stop_at >= *log_end;
  run.wants_recovery = !run.standby && !run.norecovery && !stop_beyond;
  run.recovers = run.wants_recovery && state.file_redo_lsn.empty();
  if (stop_beyond && !run.standby && !run.norecovery) out.Message(Info(4322, kStopAtBeyondLog));
}

// The database as the next statement finds it: STANDBY writes the undo file (3201 when it
// cannot) and leaves it read-only; without recovery it stays RESTORING for the next
// restore; recovery ends the log chain's gap and begins a new fork where the restore
// ended, so that no backup of the path left behind continues the database from here. The
// copy's own list of files, the log's state and the status are written last.
void FinishDatabase(RestoreRun& run, Catalog& catalog) {
  const DatabaseEntry& target = run.target;
  LogState& state = run.state;
  int status = target.status & ~(kDbLoading | kDbStandby | kDbReadOnly);
  status = (status & ~(kDbSimpleRecovery | kDbBulkLogged)) |
           (run.h.recovery_model == "SIMPLE" ? kDbSimpleRecovery : run.h.recovery_model == "BULK_LOGGED" ? kDbBulkLogged : 0);
  if (run.standby) {
    std::string undo = ValueToText(run.options["STANDBY"]);
    int fd = ::open(undo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kDatabaseFileMode);
    if (fd < 0) Fail(3201, FormatMessage(kDiskOpenFailed, {undo, std::to_string(errno), std::strerror(errno)}));
    std::string mark = "undo file of " + target.name + " at LSN " + std::to_string(state.redo_lsn) + "\n";
    ssize_t ignored = ::write(fd, mark.data(), mark.size());
    (void)ignored;
    ::close(fd);
    status |= kDbStandby | kDbReadOnly;
  } else if (!run.recovers) {
    status |= kDbLoading;
  } else {
    state.log_chain_lsn = status & kDbSimpleRecovery ? 0 : state.redo_lsn;
    state.previous_fork_guid = state.recovery_fork_guid;
    state.recovery_fork_guid = NewGuidText();
    state.fork_point_lsn = state.redo_lsn;
    state.restore_base_lsn = 0;
    state.redo_lsn = 0;
    state.redo_time.clear();
  }
  // The restored primary file carries the source's sysfiles; the copy lists its own files.
  DatabaseStore::WriteCatalog(target.primary_file(), target.files, target.groups);
  run.log->SetState(state);
  catalog.SetStatus(target.dbid, status);
}

// 4035 for each file's pages, then 3014 unless recovery is refused below.
void ReportRestored(const RestoreRun& run, std::chrono::steady_clock::time_point started, BackupContext& out) {
  const DatabaseEntry& target = run.target;
  double seconds = std::max(0.001, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  int64_t total_pages = 0;
  for (const DatabaseFile& file : target.files) {
    auto written = run.written.find(file.fileid);
    int64_t pages = file.groupid == 0 ? std::max<int64_t>(1, run.applied_pages)
                                      : Pages(written == run.written.end() ? 0 : written->second);
    if (pages == 0) continue;
    total_pages += pages;
    out.Message(Info(4035, FormatMessage(kProcessedPages, {std::to_string(pages), target.name, file.name, "1"})));
  }
  const bool wants_log = run.spec.action == BackupSpec::Action::Log;
  const char* done_verb = wants_log ? "RESTORE LOG" : run.h.type == 'F' ? "RESTORE DATABASE ... FILE=<name>" : "RESTORE DATABASE";
  double mb = static_cast<double>(total_pages) * kPageBytes / 1048576.0 / seconds;
  if (run.recovers || !run.wants_recovery)
    out.Message(Info(3014, FormatMessage(kSuccessfullyProcessed, {done_verb, std::to_string(total_pages), Fixed3(seconds), Fixed3(mb)})));
}

// The set restored and the restore, in msdb's backup and restore history, in one
// transaction: restorehistory names a restore of named file groups 'G' and of named files 'F'.
void RecordRestoreHistory(const RestoreRun& run, const std::string& msdb_file, const std::string& login) {
  const BackupHeader& h = run.h;
  const BackupTrailer& trailer = run.trailer;
  const DatabaseEntry& target = run.target;
  const std::optional<int64_t>& stop_at = run.stop_at;
  auto names = [&](const char* key) {
    return std::any_of(run.spec.files.begin(), run.spec.files.end(), [&](const auto& named) { return named.first == key; });
  };
  const char restore_type = names("FILEGROUP") ? 'G' : names("FILE") ? 'F' : h.type;
  SqliteDb msdb(msdb_file);
  msdb.Exec("BEGIN IMMEDIATE");
  const int64_t media_set_id = AddMediaSet(msdb, run.device, run.virtual_device, run.request.block_size);
  msdb.Query(
      "INSERT INTO backupset (backup_set_uuid, media_set_id, first_family_number, first_media_number, last_family_number, "
      "last_media_number, position, software_vendor_id, user_name, software_major_version, first_lsn, last_lsn, "
      "checkpoint_lsn, database_backup_lsn, database_creation_date, backup_start_date, backup_finish_date, type, "
      "backup_size, database_name, server_name, machine_name, recovery_model, family_guid, differential_base_lsn, "
      "differential_base_guid, first_recovery_fork_guid, last_recovery_fork_guid, fork_point_lsn) VALUES (?1, ?2, 1, 1, "
      "1, 1, ?20, 4608, ?3, 9, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?21, ?22, ?23)",
      {Value::Text(h.backup_set_uuid), Value::Int(media_set_id), Value::Text(h.user_name), Lsn(h.first_lsn), Lsn(h.last_lsn),
       Lsn(h.checkpoint_lsn), Lsn(h.database_backup_lsn), Value::Text(h.database_creation_date), Value::Text(h.start_date),
       Value::Text(trailer.finish_date), Value::Text(std::string(1, h.type)), Value::Int(trailer.bytes),
       Value::Text(h.database_name), Value::Text(h.server_name), Value::Text(h.machine_name), Value::Text(h.recovery_model),
       Value::Text(h.family_guid), Lsn(h.differential_base_lsn),
       h.differential_base_guid.empty() ? Value::Null() : Value::Text(h.differential_base_guid), Value::Int(run.position),
       h.first_recovery_fork_guid.empty() ? Value::Null() : Value::Text(h.first_recovery_fork_guid),
       h.last_recovery_fork_guid.empty() ? Value::Null() : Value::Text(h.last_recovery_fork_guid), Lsn(h.fork_point_lsn)});
  int64_t backup_set_id = sqlite3_last_insert_rowid(msdb.handle());
  msdb.Query(
      "INSERT INTO restorehistory (restore_date, destination_database_name, user_name, backup_set_id, restore_type, "
      "replace, recovery, restart, stop_at, device_count, stop_before) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8, 1, 0)",
      {Value::Text(FormatDateTime(NowMs(false))), Value::Text(target.name), Value::Text(login), Value::Int(backup_set_id),
       Value::Text(std::string(1, restore_type)), Value::Int(run.replace ? 1 : 0), Value::Int(run.recovers ? 1 : 0),
       stop_at ? Value::Text(FormatDateTime(*stop_at)) : Value::Null()});
  int64_t history_id = sqlite3_last_insert_rowid(msdb.handle());
  for (const DatabaseFile& file : target.files)
    msdb.Query("INSERT INTO restorefile VALUES (?1, ?2, ?3, ?4)",
               {Value::Int(history_id), Value::Int(file.fileid), Value::Text(fs::path(file.filename).parent_path().string()),
                Value::Text(file.filename)});
  msdb.Exec("COMMIT");
}

// The roll-forward done so far stays (the history says so); recovery is refused (4303)
// and the database stays RESTORING for the next log.
void CheckRecovered(const RestoreRun& run) {
  if (!run.wants_recovery || run.recovers) return;
  int64_t ahead = run.state.redo_lsn;
  for (const auto& [fileid, point] : run.state.file_redo_lsn) ahead = std::max(ahead, point);
  Fail(4303, FormatMessage(kMoreRollForwardRequired, {std::to_string(run.state.redo_lsn), std::to_string(ahead)}));
}

}  // namespace

void BackupExecutor::RestoreFromStream(const BackupSpec& b, const std::string& device) {
  using Action = BackupSpec::Action;
  RestoreRun run(b, device);
  for (const auto& [key, value] : b.options) run.options[key] = value ? context_.Evaluate(*value) : Value::Int(1);
  ReadRestoreOptions(run, catalog_);
  CheckBeforeStream(run, catalog_);
  OpenStream(run);
  const auto started = std::chrono::steady_clock::now();

  // The lists: HEADERONLY, FILELISTONLY, VERIFYONLY read the media and change nothing.
  if (b.action == Action::HeaderOnly && !run.options.count("FILE")) {  // every set on the media
    const std::vector<std::vector<Value>> rows = ReadEveryHeader(run);
    context_.SendResult(HeaderColumns(), rows);
    return;
  }
  FindSet(run);
  if (b.action == Action::FileListOnly) {
    run.media->Finish();
    context_.SendResult(FileListColumns(), FileListRows(run.h));
    return;
  }
  if (b.action == Action::VerifyOnly || b.action == Action::HeaderOnly) {
    const BackupTrailer trailer = ReadToEnd(run);
    if (b.action == Action::VerifyOnly) {
      context_.Message(Info(3262, FormatMessage(kBackupSetValid, {std::to_string(run.position)})));
      return;
    }
    context_.SendResult(HeaderColumns(), {HeaderRow(run.h, trailer, run.position, run.virtual_device)});
    return;
  }

  // RESTORE DATABASE / RESTORE LOG: the rules, before anything is written.
  run.restoring_data = b.action == Action::Database && (run.h.type == 'D' || run.h.type == 'F');
  CheckSetKind(run);
  if (run.restoring_data) {
    CheckOverwrite(run, catalog_);
    PlanFiles(run, catalog_, [&](const Expr& e) { return ValueToText(context_.Evaluate(e)); });
  } else {
    CheckRollForward(run, catalog_);
  }
  // The files, the log and the database's state.
  PrepareTarget(run, catalog_, [&](int dbid) { context_.Detach(dbid); });
  LayDownFiles(run, [&](double percent) { context_.NoteProgress(percent); });
  StartLog(run, catalog_);
  RollForward(run);
  DecideRecovery(run, context_);
  FinishDatabase(run, catalog_);
  // Messages and history.
  ReportRestored(run, started, context_);
  RecordRestoreHistory(run, catalog_.MsdbFile(), context_.login_name());
  CheckRecovered(run);
}


}  // namespace standin::sql
