// BACKUP for one statement (BackupExecutor.h); RESTORE is RestoreRun.cpp.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "platform/Text.h"
#include "standin/sql/backup/BackupExecutor.h"
#include "standin/sql/backup/BackupSteps.h"
#include "standin/sql/backup/BackupStream.h"
#include "standin/sql/EngineClock.h"
#include "standin/sql/Messages.h"
#include "standin/sql/store/ChangeSet.h"

namespace standin::sql {
namespace {

using namespace backup;
using platform::SameText;

int TimeZoneQuarters() {
  std::time_t now = std::chrono::system_clock::to_time_t(EngineNow());
  std::tm local{};
  localtime_r(&now, &local);
  return static_cast<int>(local.tm_gmtoff / 900);
}

void CheckpointFile(const std::string& path) {
  SqliteDb db(path);
  for (int attempt = 0; attempt < 50; ++attempt) {
    auto rows = db.Query("PRAGMA wal_checkpoint(TRUNCATE)");
    if (!rows.empty() && rows[0][0].i == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw MediaError(3271, "the database file " + path + " could not be made complete for the backup");
}

// How many backup sets a disk file holds; 0 for a missing or empty file. Throws
// BackupFailure (3241) for a file that holds something else.
int SetsOnDisk(const std::string& path, size_t transfer_size) {
  if (DatabaseStore::FileBytes(path) == 0) return 0;
  auto media = OpenDiskFile(path, false, transfer_size);
  BackupStreamReader reader(*media);
  int sets = 0;
  try {
    for (; !reader.AtEnd(); ++sets) {
      reader.ReadHeader();
      reader.SkipRest();
    }
  } catch (const StreamDamaged&) {
    Fail(3241, FormatMessage(kNotABackup, {path}));
  }
  return sets;
}

// What one BACKUP has decided and written so far: each phase below fills in its part, and
// the phases after it read it.
struct BackupRun {
  explicit BackupRun(const BackupSpec& statement) : spec(statement) {}

  const BackupSpec& spec;
  std::map<std::string, Value> options;  // by name; an option without a value is 1
  bool log_backup = false, differential = false, file_backup = false;
  std::string verb;  // the backup as 3014 names it
  char type = 'D';   // of the set: D full, I differential, F file, L log
  DatabaseEntry db;
  std::shared_ptr<DatabaseLog> log;
  LogState state;     // the log's state as the backup leaves it
  std::string model;  // the database's recovery model
  std::set<int> present;  // the data files the backup copies
  std::string device;
  bool virtual_device = false;
  DeviceRequest request;
  int position = 1;  // of the set on its media
  std::unique_ptr<BackupMedia> media;
  BackupHeader h;
  std::vector<LogRecord> records;  // the log the set carries
  int64_t total_pages = 0;
  std::vector<ServerMessage> processed;  // 4035 for each file, sent once msdb has the set
  int64_t stream_bytes = 0;
  std::string finished;
  bool tail_norecovery = false;  // a log backup WITH NORECOVERY: the database is left RESTORING
};

// The statement's kind, from its options.
void ReadBackupOptions(BackupRun& run) {
  run.log_backup = run.spec.action == BackupSpec::Action::Log;
  run.differential = run.options.count("DIFFERENTIAL") > 0;
  run.verb = run.log_backup ? "BACKUP LOG" : run.differential ? "BACKUP DATABASE WITH DIFFERENTIAL" : "BACKUP DATABASE";
}

// The database and whether it can be backed up so: never tempdb (3147) nor a database
// being restored (927); a log backup needs a model that keeps the log (4208) and a full
// backup to begin its chain (4214); a differential, a full backup to be based on (3035).
void CheckDatabase(BackupRun& run, Catalog& catalog) {
  catalog.GrowFiles();  // the set records the files' sizes as the data stands
  auto found = catalog.FindDatabase(run.spec.database);
  if (!found) Fail(911, FormatMessage(kDatabaseNotFound, {run.spec.database}));
  run.db = *found;
  const DatabaseEntry& db = run.db;
  if (db.dbid == 2) Fail(3147, "Backup and restore operations are not allowed on database tempdb.");
  if (db.status & kDbLoading) Fail(927, FormatMessage(kDatabaseRestoring, {db.name}));
  run.log = catalog.Log(db.dbid);
  run.state = run.log->State();
  run.model = RecoveryModel(db.status);
  if (run.log_backup && run.model == "SIMPLE") Fail(4208, kLogBackupSimple);
  if (run.log_backup && run.state.log_chain_lsn == 0) Fail(4214, kNoCurrentBackup);
  if (run.differential && run.state.differential_base_lsn == 0) Fail(3035, FormatMessage(kNoDifferentialBase, {db.name}));
}

// Which data files the backup copies: every one, or those its FILE and FILEGROUP clauses
// name (3209, 3207 for a name the database does not have).
void ChooseFiles(BackupRun& run, const std::function<std::string(const Expr&)>& text_of) {
  const DatabaseEntry& db = run.db;
  for (const DatabaseFile& file : db.files)
    if (file.groupid != 0 && run.spec.files.empty()) run.present.insert(file.fileid);
  for (const auto& [key, expr] : run.spec.files) {
    std::string name = text_of(*expr);
    bool matched = false;
    for (const DatabaseFile& file : db.files) {
      bool group_match = false;
      for (const FileGroup& g : db.groups) group_match |= key == "FILEGROUP" && SameText(g.name, name) && g.groupid == file.groupid;
      if ((key == "FILE" && SameText(file.name, name) && file.groupid != 0) || group_match) {
        run.present.insert(file.fileid);
        matched = true;
      }
    }
    if (!matched) {
      if (key == "FILE") Fail(3209, FormatMessage(kUnknownFile, {name, db.name}));
      Fail(3207, FormatMessage(kUnknownFileGroup, {name}));
    }
  }
  run.file_backup = !run.spec.files.empty();
  if (run.file_backup && !run.log_backup) run.verb = "BACKUP DATABASE...FILE=<name>";
  run.type = run.log_backup ? 'L' : run.differential ? 'I' : run.file_backup ? 'F' : 'D';
}

// The media the set goes to: a disk file gains a set after those it holds, unless INIT or
// FORMAT starts it anew.
void OpenBackupMedia(BackupRun& run, const Catalog& catalog) {
  run.virtual_device = run.spec.device_kind == "VIRTUAL_DEVICE";
  run.request = DeviceRequestOf(run.device, run.options, catalog);
  const bool append = !run.virtual_device && !run.options.count("INIT") && !run.options.count("FORMAT");
  run.position = append ? 1 + SetsOnDisk(run.device, run.request.max_transfer_size) : 1;
  run.media = run.virtual_device ? OpenVirtualDevice(run.request, true)
                                 : OpenDiskFile(run.device, true, run.request.max_transfer_size, append);
}

// The set's header and the log records it carries, taken under the log's gate. The backup
// logs a checkpoint of its own, so that even a log backup of an idle database ends past
// where it began and the next one continues from there.
void BeginSet(BackupRun& run, BackupContext& session) {
  LogState& state = run.state;
  state = run.log->State();
  if (state.recovery_fork_guid.empty()) state.recovery_fork_guid = NewGuidText();  // the database's first fork
  BackupHeader& h = run.h;
  h.type = run.type;
  h.database_name = run.db.name;
  h.server_name = session.ServerProperty("ServerName");
  h.machine_name = session.ServerProperty("MachineName");
  h.user_name = session.login_name();
  h.backup_set_uuid = NewGuidText();
  h.family_guid = state.family_guid;
  h.recovery_model = run.model;
  h.database_creation_date = run.db.crdate;
  h.start_date = FormatDateTime(NowMs(false));
  h.database_backup_lsn = state.differential_base_lsn;
  h.first_recovery_fork_guid = h.last_recovery_fork_guid = state.recovery_fork_guid;
  if (run.log_backup) {
    h.first_lsn = state.log_chain_lsn;
    h.last_lsn = run.log->Append(LogRecordKind::Checkpoint, h.start_date, "") + 1;
    h.checkpoint_lsn = state.differential_base_lsn;
    if (!state.previous_fork_guid.empty() && h.first_lsn <= state.fork_point_lsn) {  // it holds the fork's start
      h.first_recovery_fork_guid = state.previous_fork_guid;
      h.fork_point_lsn = state.fork_point_lsn;
    }
    run.records = run.log->Records(h.first_lsn, h.last_lsn);
  } else {
    int64_t checkpoint = run.log->Append(LogRecordKind::Checkpoint, h.start_date, "");
    h.first_lsn = h.checkpoint_lsn = checkpoint;
    h.last_lsn = checkpoint + 1;
    if (run.differential) {
      h.differential_base_lsn = state.differential_base_lsn;
      h.differential_base_guid = state.differential_base_guid;
      run.records = run.log->Records(state.differential_base_lsn, h.last_lsn);
    }
  }
}

// Every file of the database as the set lists it; a file the set copies is checkpointed
// first, so that its file on disk holds all its data.
void DescribeFiles(BackupRun& run) {
  const DatabaseEntry& db = run.db;
  for (const DatabaseFile& file : db.files) {
    BackupFileInfo info;
    info.fileid = file.fileid;
    info.groupid = file.groupid;
    info.logical_name = file.name;
    info.physical_name = file.filename;
    for (const FileGroup& g : db.groups)
      if (g.groupid == file.groupid) info.group_name = g.name;
    info.maxsize_pages = file.maxsize;
    info.growth = file.growth;
    info.status = file.status;
    info.present = !run.differential && !run.log_backup && run.present.count(file.fileid) > 0;
    if (info.present) CheckpointFile(file.filename);
    info.size_bytes = file.groupid == 0 ? file.size * kPageBytes : std::max(DatabaseStore::FileBytes(file.filename), file.size * kPageBytes);
    run.h.files.push_back(info);
  }
}

// The stream written to the media and the media closed. An attention stops the copy
// between buffers (3204); STATS reports each step of percent as it is passed (3211) at the
// statement's `line`. Counts each file's pages for its 4035.
void WriteSet(BackupRun& run, int line, BackupContext& session) {
  BackupStreamWriter writer(*run.media);
  int64_t expected = 0;
  for (const BackupFileInfo& info : run.h.files)
    if (info.present) expected += DatabaseStore::FileBytes(info.physical_name);
  int stats_step = 0;  // WITH STATS [= n]: 10 when no number is given
  for (const auto& [key, value] : run.spec.options)
    if (key == "STATS") stats_step = value ? static_cast<int>(std::clamp<int64_t>(ConvertValue(run.options["STATS"], TypeName{}).i, 1, 100)) : 10;
  int next_percent = stats_step;
  writer.set_on_sent([&](int64_t sent) {
    if (session.cancelled()) Fail(3204, kBackupAborted);
    if (expected > 0) session.NoteProgress(std::min(100.0, 100.0 * static_cast<double>(sent) / static_cast<double>(expected)));
    if (stats_step <= 0 || expected <= 0) return;
    const int64_t percent = std::min<int64_t>(100, sent * 100 / expected);
    for (; next_percent <= percent && next_percent <= 100; next_percent += stats_step) {
      ServerMessage progress = Info(3211, FormatMessage(kPercentProcessed, {std::to_string(next_percent)}));
      progress.line = line;
      progress.send_now = true;
      session.Message(progress);
    }
  });
  writer.Header(run.h);
  int64_t log_bytes = 0;
  for (const LogRecord& r : run.records) log_bytes += static_cast<int64_t>(r.payload.size()) + 32;
  for (const BackupFileInfo& info : run.h.files) {
    int64_t pages = 0;
    if (info.present) {
      int fd = ::open(info.physical_name.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) Fail(3271, FormatMessage(kDeviceWriteFailed, {info.physical_name, std::strerror(errno)}));
      int64_t bytes = DatabaseStore::FileBytes(info.physical_name);
      try {
        writer.FileData(info.fileid, fd, bytes);
      } catch (...) {
        ::close(fd);
        throw;
      }
      ::close(fd);
      pages = Pages(bytes);
    } else if (info.groupid == 0) {
      pages = std::max<int64_t>(1, Pages(log_bytes));
    } else if (run.differential && info.fileid == 1) {
      pages = Pages(log_bytes);
    } else {
      continue;
    }
    run.total_pages += pages;
    run.processed.push_back(Info(4035, FormatMessage(kProcessedPages, {std::to_string(pages), run.db.name, info.logical_name, "1"})));
  }
  writer.LogRecords(run.records);
  writer.Trailer(BackupTrailer{FormatDateTime(NowMs(false)), run.total_pages, 0});
  run.media.reset();
  run.finished = FormatDateTime(NowMs(false));
  run.stream_bytes = writer.bytes();
}

// The set is on the media: the log's chain and differential base move on to it, a tail
// backup WITH NORECOVERY sets the redo point, and the log keeps only what a later backup
// still reads, unless NO_TRUNCATE.
void AdvanceLog(BackupRun& run) {
  LogState& state = run.state;
  const BackupHeader& h = run.h;
  if (run.log_backup) {
    state.log_chain_lsn = h.last_lsn;
  } else if (!run.differential && !run.file_backup) {
    state.differential_base_lsn = h.checkpoint_lsn;
    state.differential_base_guid = h.backup_set_uuid;
    if (run.model != "SIMPLE" && state.log_chain_lsn == 0) state.log_chain_lsn = h.first_lsn;
  }
  state.next_lsn = std::max(state.next_lsn, h.last_lsn);
  run.tail_norecovery = run.log_backup && run.options.count("NORECOVERY");
  if (run.tail_norecovery) {
    state.redo_lsn = h.last_lsn;
    state.restore_base_lsn = state.differential_base_lsn;
    state.redo_time = h.start_date;
  }
  run.log->SetState(state);
  if (!run.options.count("NO_TRUNCATE")) {
    int64_t keep = state.differential_base_lsn;
    if (state.log_chain_lsn) keep = std::min(keep ? keep : state.log_chain_lsn, state.log_chain_lsn);
    if (run.model == "SIMPLE") keep = state.differential_base_lsn;
    if (keep) run.log->Truncate(keep);
  }
}

// The set, its media and its files in msdb's backup history, in one transaction; a set
// appended to a disk file joins the media set the file's first set recorded.
void RecordBackupHistory(const BackupRun& run, const std::string& msdb_file, const std::string& login) {
  const BackupHeader& h = run.h;
  const DatabaseEntry& db = run.db;
  SqliteDb msdb(msdb_file);
  msdb.Exec("BEGIN IMMEDIATE");
  int64_t media_set_id = 0;
  if (run.position > 1) {
    auto rows = msdb.Query("SELECT max(media_set_id) FROM backupmediafamily WHERE physical_device_name = ?1 AND device_type = 2",
                           {Value::Text(run.device)});
    if (!rows.empty() && !rows[0][0].is_null()) media_set_id = rows[0][0].i;
  }
  if (media_set_id == 0) media_set_id = AddMediaSet(msdb, run.device, run.virtual_device, run.request.block_size);
  msdb.Query(
      "INSERT INTO backupset (backup_set_uuid, media_set_id, first_family_number, first_media_number, "
      "last_family_number, last_media_number, catalog_family_number, catalog_media_number, position, "
      "software_vendor_id, user_name, software_major_version, software_minor_version, software_build_version, "
      "time_zone, mtf_minor_version, first_lsn, last_lsn, checkpoint_lsn, database_backup_lsn, "
      "database_creation_date, backup_start_date, backup_finish_date, type, sort_order, code_page, "
      "compatibility_level, database_version, backup_size, database_name, server_name, machine_name, flags, "
      "unicode_locale, unicode_compare_style, collation_name, is_password_protected, recovery_model, "
      "has_bulk_logged_data, is_snapshot, is_readonly, is_single_user, has_backup_checksums, is_damaged, "
      "begins_log_chain, has_incomplete_metadata, is_force_offline, is_copy_only, database_guid, family_guid, "
      "differential_base_lsn, differential_base_guid, compressed_backup_size, first_recovery_fork_guid, "
      "last_recovery_fork_guid, fork_point_lsn) VALUES (?1, ?2, 1, 1, 1, 1, 1, 1, ?25, "
      "4608, ?3, 9, 0, 1399, ?4, 0, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 52, 0, 90, 611, ?13, ?14, ?15, ?16, 512, "
      "1033, 196609, 'SQL_Latin1_General_CP1_CI_AS', 0, ?17, 0, 0, ?18, ?19, 0, 0, ?20, 0, ?21, 0, ?22, ?22, ?23, "
      "?24, ?13, ?26, ?27, ?28)",
      {Value::Text(h.backup_set_uuid), Value::Int(media_set_id), Value::Text(login),
       Value::Int(TimeZoneQuarters()), Lsn(h.first_lsn), Lsn(h.last_lsn), Lsn(h.checkpoint_lsn),
       Lsn(h.database_backup_lsn), Value::Text(db.crdate), Value::Text(h.start_date), Value::Text(run.finished),
       Value::Text(std::string(1, run.type)), Value::Int(run.stream_bytes), Value::Text(db.name), Value::Text(h.server_name),
       Value::Text(h.machine_name), Value::Text(run.model), Value::Int((db.status & kDbReadOnly) ? 1 : 0),
       Value::Int((db.status & kDbSingleUser) ? 1 : 0), Value::Int(run.log_backup && h.first_lsn == h.checkpoint_lsn ? 1 : 0),
       Value::Int(run.tail_norecovery ? 1 : 0), Value::Text(h.family_guid), Lsn(h.differential_base_lsn),
       h.differential_base_guid.empty() ? Value::Null() : Value::Text(h.differential_base_guid), Value::Int(run.position),
       Value::Text(h.first_recovery_fork_guid), Value::Text(h.last_recovery_fork_guid), Lsn(h.fork_point_lsn)});
  int64_t backup_set_id = sqlite3_last_insert_rowid(msdb.handle());
  for (const BackupFileInfo& info : h.files) {
    msdb.Query(
        "INSERT INTO backupfile (backup_set_id, first_family_number, first_media_number, filegroup_name, page_size, "
        "file_number, backed_up_page_count, file_type, file_size, logical_name, physical_name, state, state_desc, "
        "is_readonly, is_present) VALUES (?1, 1, 1, ?2, 8192, ?3, ?4, ?5, ?6, ?7, ?8, 0, 'ONLINE', 0, ?9)",
        {Value::Int(backup_set_id), info.group_name.empty() ? Value::Null() : Value::Text(info.group_name),
         Value::Int(info.fileid), Value::Int(info.present ? Pages(info.size_bytes) : 0),
         Value::Text(info.groupid == 0 ? "L" : "D"), Value::Int(info.size_bytes), Value::Text(info.logical_name),
         Value::Text(info.physical_name), Value::Int(info.present ? 1 : 0)});
  }
  msdb.Exec("COMMIT");
}

// 4035 for each file's pages, then 3014, at the statement's `line`.
void ReportBackedUp(const BackupRun& run, std::chrono::steady_clock::time_point started, int line, BackupContext& out) {
  double seconds = std::max(0.001, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  for (ServerMessage m : run.processed) {
    m.line = line;
    out.Message(m);
  }
  double mb = static_cast<double>(run.total_pages) * kPageBytes / 1048576.0 / seconds;
  ServerMessage done =
      Info(3014, FormatMessage(kSuccessfullyProcessed, {run.verb, std::to_string(run.total_pages), Fixed3(seconds), Fixed3(mb)}));
  done.line = line;
  out.Message(done);
}

}  // namespace

void BackupExecutor::Backup(const Statement& s) {
  BackupRun run(*s.backup);
  for (const auto& [key, value] : run.spec.options) run.options[key] = value ? context_.Evaluate(*value) : Value::Int(1);
  ReadBackupOptions(run);
  try {
    if (context_.transaction_count() > 0) Fail(3021, kBackupInTransaction);
    context_.RequireSysadmin();
    CheckDatabase(run, catalog_);
    ChooseFiles(run, [&](const Expr& e) { return ValueToText(context_.Evaluate(e)); });
    run.device = ValueToText(context_.Evaluate(*run.spec.device));
    OpenBackupMedia(run, catalog_);

    // No change may commit between the copy and the LSNs recorded for it.
    std::unique_lock<std::shared_timed_mutex> gate(run.log->gate(), std::defer_lock);
    while (!gate.try_lock_for(std::chrono::milliseconds(100)))
      if (context_.cancelled()) Fail(3204, kBackupAborted);
    const auto started = std::chrono::steady_clock::now();
    BeginSet(run, context_);
    DescribeFiles(run);
    WriteSet(run, s.line, context_);
    AdvanceLog(run);
    gate.unlock();
    if (run.tail_norecovery) catalog_.SetStatus(run.db.dbid, run.db.status | kDbLoading);

    RecordBackupHistory(run, catalog_.MsdbFile(), context_.login_name());
    ReportBackedUp(run, started, s.line, context_);
  } catch (const BackupFailure& failure) {
    if (run.media) run.media->Fail();
    Terminate(failure.errors, run.log_backup ? "BACKUP LOG" : "BACKUP DATABASE", s.line);
  } catch (const MediaError& e) {
    if (run.media) run.media->Fail();
    Terminate({SqlError{e.number, 16, e.what()}}, run.log_backup ? "BACKUP LOG" : "BACKUP DATABASE", s.line);
  } catch (const SqliteError& e) {  // a database file or msdb that failed under the backup
    if (run.media) run.media->Fail();
    Terminate({context_.ErrorOf(e)}, run.log_backup ? "BACKUP LOG" : "BACKUP DATABASE", s.line);
  }
}

void BackupExecutor::Terminate(std::vector<SqlError> errors, const char* verb, int line) {
  errors.push_back(SqlError{3013, 16, FormatMessage(kBackupTerminating, {verb})});
  context_.FailStatement(errors, line);
}


}  // namespace standin::sql
