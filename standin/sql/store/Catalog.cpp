/*
 * Keeps the server-wide catalog: the databases with their files and filegroups, the logins and the
 * configuration options. These are held in memory under mutex_ and mirrored in tables of the
 * master file through master_. The constructor makes the data folder, builds master and the system
 * databases on a first start, adapts an older login table, then loads databases_ and config_ from
 * master. Calls such as CreateDatabase, DropDatabase and ChangeStatus take mutex_, write master's
 * rows or the primary file's catalog, update the in-memory entry and bump version_. Sessions
 * register through EnterDatabase and LeaveDatabase, whose counts DropDatabase and WaitForUsers
 * consult.
 */
#include "standin/sql/store/Catalog.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "platform/Text.h"
#include "standin/sql/Messages.h"
#include "standin/sql/eval/Values.h"
#include "standin/sql/msdb/MsdbSchema.h"

namespace standin::sql {
namespace {

namespace fs = std::filesystem;

using platform::SameText;

// "10MB", "512KB", "1GB", "10" (MB) -> 8 KB pages; "UNLIMITED" -> -1.
int64_t PagesFromSize(const std::string& text, int64_t fallback) {
  // Empty text gives the caller's fallback, such as 384 pages for a data file or 128 for a log in
  // FilesFromSpecs.
  if (text.empty()) return fallback;
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "UNLIMITED") return -1;
  // strtod reads the leading number and ignores the suffix; with no suffix the number is in
  // megabytes. For example, "10MB" is 10240 KB or 1280 pages, "512KB" is 64 pages and "1GB" is
  // 131072 pages.
  double number = std::strtod(upper.c_str(), nullptr);
  double kb = number * 1024;
  if (upper.find("KB") != std::string::npos) kb = number;
  if (upper.find("GB") != std::string::npos) kb = number * 1024 * 1024;
  if (upper.find("TB") != std::string::npos) kb = number * 1024 * 1024 * 1024;
  // At least one page: "4KB" gives 0.5, truncated to 0 and raised to 1, and text without a number
  // ends the same way.
  return std::max<int64_t>(1, static_cast<int64_t>(kb / 8));
}

// Stores 48 bytes: a random 16-byte salt, then a 32-byte BLAKE2b hash keyed with that salt.
std::string HashPassword(const std::string& password) {
  unsigned char salt[16];
  randombytes_buf(salt, sizeof salt);
  unsigned char hash[32];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                     salt, sizeof salt);
  return std::string(reinterpret_cast<char*>(salt), sizeof salt) + std::string(reinterpret_cast<char*>(hash), sizeof hash);
}

bool PasswordMatches(const std::string& stored, const std::string& password) {
  // A stored value of any other length never matches.
  if (stored.size() != 48) return false;
  unsigned char hash[32];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                     reinterpret_cast<const unsigned char*>(stored.data()), 16);
  // Recomputes the hash with the stored salt as key; sodium_memcmp takes the same time wherever
  // the bytes differ.
  return sodium_memcmp(hash, stored.data() + 16, sizeof hash) == 0;
}

// Version 8 gets five options and any other version nine, all sorted by name without regard to
// case.
std::vector<ConfigOption> DefaultConfig(bool version_8) {
  std::vector<ConfigOption> options = {
      {"allow updates", 102, 0, 1, 0, 0, false},
      {"remote access", 117, 0, 1, 1, 1, false},
      {"show advanced options", 518, 0, 1, 0, 0, false},
      {"user connections", 103, 0, 32767, 0, 0, true},
      {"max server memory (MB)", 1544, 16, 2147483647, 2147483647, 2147483647, true},
  };
  if (!version_8) {  // options that came with the 9.0 surface area settings
    options.push_back({"clr enabled", 1562, 0, 1, 0, 0, false});
    options.push_back({"Agent XPs", 16384, 0, 1, 1, 1, true});
    options.push_back({"Ole Automation Procedures", 16388, 0, 1, 0, 0, true});
    options.push_back({"xp_cmdshell", 16390, 0, 1, 0, 0, true});
  }
  // Sorting lowercased names puts "Agent XPs" among the a's rather than before every lowercase
  // name.
  std::sort(options.begin(), options.end(),
            [](const ConfigOption& a, const ConfigOption& b) { return platform::LowerText(a.name) < platform::LowerText(b.name); });
  return options;
}

}  // namespace

// For example, data_dir "/d" and "master.mdf" give "/d/master.mdf".
std::string DefaultDataPath(const std::string& data_dir, const std::string& file) {
  return (fs::path(data_dir) / file).string();
}

Catalog::Catalog(const EngineSettings& settings) : settings_(settings) {
  // sodium_init has to succeed before randombytes_buf or crypto_generichash is used; a negative
  // result stops the server.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  std::error_code ec;
  // With an error_code neither call throws, so a failure to create the folder surfaces only as the
  // is_directory check failing.
  fs::create_directories(settings_.data_dir, ec);
  if (!fs::is_directory(settings_.data_dir, ec))
    throw std::runtime_error("data folder cannot be used: " + settings_.data_dir);
  std::string master_path = DefaultDataPath(settings_.data_dir, "master.mdf");
  // A first start is recognised by master.mdf being absent; because CreateSystemState renames its
  // temporary master into place last, a start cut off before that rename counts as fresh again.
  bool fresh = !DatabaseStore::Exists(master_path);
  // config_ must be filled before CreateSystemState, which writes its values into sysconfigures
  // and syscurconfigs; LoadState later overwrites them with the stored values.
  config_ = DefaultConfig(is_version_8());
  if (fresh) CreateSystemState();
  master_ = std::make_unique<SqliteDb>(master_path);
  master_->Exec("PRAGMA journal_mode=WAL");
  // Runs before LoadState so that syslogins exists as a view over server_logins whether master is
  // new or old.
  PrepareLoginCatalog();
  LoadState();
}

void Catalog::PrepareLoginCatalog() {
  bool old_table = !master_->Query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'syslogins'").empty();
  // The rename, the new sid column and its random 16-byte values run in one transaction, so a
  // failure leaves the old table as it was.
  if (old_table) {  // a master from before the view
    master_->Exec(
        "BEGIN;"
        "ALTER TABLE syslogins RENAME TO server_logins;"
        "ALTER TABLE server_logins ADD COLUMN sid varbinary(85);"
        "UPDATE server_logins SET sid = randomblob(16);"
        "COMMIT");
  }
  // SQL Server's columns; the fixed server roles other than sysadmin go with sysadmin, as
  // the engine grants nothing finer.
  master_->Exec(
      "CREATE VIEW IF NOT EXISTS syslogins AS "
      "SELECT sid, 9 AS status, createdate, createdate AS updatedate, createdate AS accdate, 0 AS totcpu, "
      "0 AS totio, 0 AS spacelimit, 0 AS timelimit, 0 AS resultlimit, name, dbname, NULL AS password, "
      "'us_english' AS language, 0 AS denylogin, 1 AS hasaccess, 0 AS isntname, 0 AS isntgroup, 0 AS isntuser, "
      "sysadmin, sysadmin AS securityadmin, sysadmin AS serveradmin, sysadmin AS setupadmin, "
      "sysadmin AS processadmin, sysadmin AS diskadmin, sysadmin AS dbcreator, sysadmin AS bulkadmin, "
      "name AS loginname FROM server_logins "
      "UNION ALL SELECT x'01', 9, d.crdate, d.crdate, d.crdate, 0, 0, 0, 0, 0, 'sa', 'master', NULL, 'us_english', "
      "0, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 'sa' FROM sysdatabases AS d WHERE d.dbid = 1");
}

// Builds entries for the four system databases, writes a new master file under a temporary name
// and moves it into place as the last step.
void Catalog::CreateSystemState() {
  struct SystemDb {
    int dbid;
    const char* name;
    const char* data;
    const char* log;
    int status;
  } system[] = {
      {1, "master", "master.mdf", "mastlog.ldf", kDbSimpleRecovery},
      {2, "tempdb", "tempdb.mdf", "templog.ldf", kDbSimpleRecovery},
      {3, "model", "model.mdf", "modellog.ldf", 0},
      {4, "msdb", "MSDBData.mdf", "MSDBLog.ldf", kDbSimpleRecovery},
  };
  std::string now = FormatDateTime(NowMs(false));
  for (const SystemDb& s : system) {
    DatabaseEntry db;
    db.dbid = s.dbid;
    db.name = s.name;
    db.status = s.status;
    db.crdate = now;
    DatabaseFile data;
    data.name = s.dbid == 4 ? "MSDBData" : s.dbid == 2 ? "tempdev" : s.dbid == 3 ? "modeldev" : "master";
    data.filename = DefaultDataPath(settings_.data_dir, s.data);
    // Every system database starts with a 512-page data file and a 128-page log, both growing by
    // 10 percent.
    data.size = 512;
    data.growth = 10;
    data.status = kFileStatusDisk | kFileStatusPercentGrowth;
    DatabaseFile log;
    log.fileid = 2;
    log.groupid = 0;
    log.name = s.dbid == 4 ? "MSDBLog" : s.dbid == 2 ? "templog" : s.dbid == 3 ? "modellog" : "mastlog";
    log.filename = DefaultDataPath(settings_.data_dir, s.log);
    log.size = 128;
    log.growth = 10;
    log.status = kFileStatusDisk | kFileStatusLog | kFileStatusPercentGrowth;
    db.files = {data, log};
    // A single PRIMARY group, marked default and not read-only.
    db.groups = {FileGroup{1, "PRIMARY", true, false}};
    // master's own file is not made by DatabaseStore here; it is built below from the temporary
    // file.
    if (s.dbid != 1) DatabaseStore::Create(db.files, db.groups);
    databases_.push_back(db);
  }
  // master last: its existence marks a finished first start.
  std::string tmp = DefaultDataPath(settings_.data_dir, "master.mdf.new");
  // Clears a temporary master left behind by an interrupted first start.
  DatabaseStore::Remove({DatabaseFile{1, 1, "", tmp}});
  {
    // One transaction per new file: a first start then waits for a few syncs, not hundreds.
    SqliteDb m(tmp);
    // spt_values gets one 'E' row and 2048 'P' rows numbered 0 to 2047 by the recursive CTE.
    m.Exec(
        "BEGIN;"
        "CREATE TABLE sysdatabases (name nvarchar(128) COLLATE NOCASE, dbid smallint, sid varbinary(85), mode smallint, "
        "status int, status2 int, crdate datetime, reserved datetime, category int, cmptlevel tinyint, "
        "filename nvarchar(260) COLLATE NOCASE, version smallint);"
        "CREATE TABLE sysaltfiles (fileid smallint, groupid smallint, size int, maxsize int, growth int, status int, "
        "perf int, dbid smallint, name nchar(128) COLLATE NOCASE, filename nchar(260) COLLATE NOCASE, "
        "createlsn binary(10), droplsn binary(10));"
        "CREATE TABLE spt_values (name nvarchar(35) COLLATE NOCASE, number int, type nchar(3) COLLATE NOCASE, low int, "
        "high int, status int);"
        "CREATE TABLE server_logins (name nvarchar(128) COLLATE NOCASE, dbname nvarchar(128), "
        "password varbinary(256), sysadmin int, createdate datetime, sid varbinary(85));"
        "CREATE TABLE sysconfigures (value int, config int, comment nvarchar(255), status int);"
        "CREATE TABLE syscurconfigs (value int, config int, comment nvarchar(255), status int);"
        "INSERT INTO spt_values VALUES (NULL, 1, 'E', 8192, 0, 0);"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2047) "
        "INSERT INTO spt_values SELECT NULL, i, 'P', NULL, NULL, 0 FROM n;");
    for (const ConfigOption& o : config_) {
      // Status 2 marks an advanced option in both configuration tables.
      int status = o.advanced ? 2 : 0;
      m.Query("INSERT INTO sysconfigures VALUES (?1, ?2, ?3, ?4)",
              {Value::Int(o.config_value), Value::Int(o.number), Value::Text(o.name), Value::Int(status)});
      m.Query("INSERT INTO syscurconfigs VALUES (?1, ?2, ?3, ?4)",
              {Value::Int(o.run_value), Value::Int(o.number), Value::Text(o.name), Value::Int(status)});
    }
    m.Exec("COMMIT");
    master_.reset();
  }
  {
    // databases_[3] is msdb, the fourth entry of the system list.
    SqliteDb msdb(databases_[3].primary_file());
    msdb.Exec("BEGIN;" + std::string(kMsdbSchema) + ";COMMIT;");
  }
  // Rows of master go into the new master file before it takes its place.
  master_ = std::make_unique<SqliteDb>(tmp);
  master_->Exec("BEGIN");
  // Every system database's rows go in within one transaction.
  for (const DatabaseEntry& db : databases_) InsertDatabaseRows(db);
  master_->Exec("COMMIT");
  master_.reset();
  // Only after this rename does master.mdf exist, which marks the first start as finished.
  fs::rename(tmp, DefaultDataPath(settings_.data_dir, "master.mdf"));
  DatabaseStore::WriteCatalog(DefaultDataPath(settings_.data_dir, "master.mdf"), databases_[0].files,
                              databases_[0].groups);
  // Emptied so that LoadState fills databases_ again from the master just written.
  databases_.clear();
}

void Catalog::InsertDatabaseRows(const DatabaseEntry& db) {
  // The version and compatibility values written to sysdatabases follow is_version_8.
  int version = is_version_8() ? 539 : 611;
  int cmptlevel = is_version_8() ? 80 : 90;
  // crdate fills both crdate and reserved (?4), and the sid is always x'01'; the caller supplies
  // the transaction.
  master_->Query("INSERT INTO sysdatabases VALUES (?1, ?2, x'01', 0, ?3, 0, ?4, ?4, ?5, ?6, ?7, ?8)",
                 {Value::Text(db.name), Value::Int(db.dbid), Value::Int(db.status), Value::Text(db.crdate),
                  Value::Int(db.category), Value::Int(cmptlevel), Value::Text(db.primary_file()), Value::Int(version)});
  for (const DatabaseFile& f : db.files) {
    master_->Query("INSERT INTO sysaltfiles VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?8, ?9, NULL, NULL)",
                   {Value::Int(f.fileid), Value::Int(f.groupid), Value::Int(f.size), Value::Int(f.maxsize),
                    Value::Int(f.growth), Value::Int(f.status), Value::Int(db.dbid), Value::Text(f.name),
                    Value::Text(f.filename)});
  }
}

void Catalog::LoadState() {
  auto rows = master_->Query("SELECT dbid, name, status, category, crdate FROM sysdatabases ORDER BY dbid");
  for (auto& row : rows) {
    DatabaseEntry db;
    db.dbid = static_cast<int>(row[0].i);
    db.name = row[1].s;
    db.status = static_cast<int>(row[2].i);
    db.category = static_cast<int>(row[3].i);
    db.crdate = row[4].s;
    // ORDER BY groupid = 0 puts data files first and log files last, each group in fileid order.
    auto files = master_->Query(
        "SELECT fileid, groupid, name, filename, size, maxsize, growth, status FROM sysaltfiles WHERE dbid = ?1 "
        "ORDER BY groupid = 0, fileid",
        {Value::Int(db.dbid)});
    for (auto& f : files) {
      db.files.push_back(DatabaseFile{static_cast<int>(f[0].i), static_cast<int>(f[1].i), f[2].s, f[3].s, f[4].i,
                                      f[5].i, f[6].i, static_cast<int>(f[7].i)});
    }
    // A database with no file rows is left out of databases_.
    if (db.files.empty()) continue;
    try {
      SqliteDb primary(db.primary_file());
      for (auto& g : primary.Query("SELECT groupid, groupname, status FROM sysfilegroups ORDER BY groupid")) {
        // Bit 0x10 sets the field that FilesFromSpecs fills from is_default, and bit 0x8 the field
        // after it.
        db.groups.push_back(FileGroup{static_cast<int>(g[0].i), g[1].s, (g[2].i & 0x10) != 0, (g[2].i & 0x8) != 0});
      }
    } catch (const SqliteError&) {
      db.status |= kDbSuspect;  // a file that cannot be read leaves the database suspect, not the server down
    }
    databases_.push_back(std::move(db));
  }
  // Stored values are matched to config_ by option number; a number config_ does not hold is
  // ignored.
  for (auto& row : master_->Query("SELECT config, value FROM sysconfigures")) {
    for (ConfigOption& o : config_)
      if (o.number == row[0].i) o.config_value = static_cast<int>(row[1].i);
  }
  for (auto& row : master_->Query("SELECT config, value FROM syscurconfigs")) {
    for (ConfigOption& o : config_)
      if (o.number == row[0].i) o.run_value = static_cast<int>(row[1].i);
  }
}

// Takes no lock, so the caller must hold mutex_; the pointer is valid only until databases_ next
// grows or shrinks.
DatabaseEntry* Catalog::Lookup(const std::string& name) {
  for (DatabaseEntry& db : databases_)
    if (SameText(db.name, name)) return &db;
  return nullptr;
}

// Returns a copy, so the caller may keep using it after the lock is released.
std::optional<DatabaseEntry> Catalog::FindDatabase(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const DatabaseEntry& db : databases_)
    if (SameText(db.name, name)) return db;
  return std::nullopt;
}

std::optional<DatabaseEntry> Catalog::FindDatabase(int dbid) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const DatabaseEntry& db : databases_)
    if (db.dbid == dbid) return db;
  return std::nullopt;
}

std::vector<DatabaseEntry> Catalog::Databases() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return databases_;
}

// Data files get ids 1, 3, 4 and so on, and logs 2 and then numbers past the data files. With two
// data files and two logs: data 1 and 3, logs 2 and 4.
std::vector<DatabaseFile> Catalog::FilesFromSpecs(const std::string& name, const std::vector<FileGroupSpec>& data,
                                                  const std::vector<FileSpec>& logs,
                                                  std::vector<FileGroup>* groups) const {
  std::vector<DatabaseFile> files;
  int fileid = 1;
  auto make = [&](const FileSpec& spec, int groupid, bool log, const std::string& fallback_name,
                  const std::string& fallback_file) {
    DatabaseFile f;
    f.fileid = fileid++;
    // The second data file would get 2, so it takes 3 and the counter moves on to 4.
    if (f.fileid == 2 && !log) ++f.fileid, ++fileid;  // file 2 is the first log file, as in SQL Server
    f.groupid = log ? 0 : groupid;
    f.name = spec.name.empty() ? fallback_name : spec.name;
    f.filename = spec.filename.empty() ? DefaultDataPath(settings_.data_dir, fallback_file) : spec.filename;
    f.size = PagesFromSize(spec.size, log ? 128 : 384);
    // An empty MAXSIZE gives -1, the same value as UNLIMITED.
    f.maxsize = spec.maxsize.empty() ? -1 : PagesFromSize(spec.maxsize, -1);
    f.status = kFileStatusDisk | (log ? kFileStatusLog : 0);
    // Empty growth is 10 percent, "15%" is 15 percent and "5MB" is 640 pages with the percent flag
    // left clear.
    if (spec.filegrowth.empty()) {
      f.growth = 10;
      f.status |= kFileStatusPercentGrowth;
    } else if (spec.filegrowth.back() == '%') {
      f.growth = std::atoi(spec.filegrowth.c_str());
      f.status |= kFileStatusPercentGrowth;
    } else {
      f.growth = PagesFromSize(spec.filegrowth, 128);
    }
    return f;
  };
  int groupid = 1;
  const bool other_default = std::any_of(data.begin(), data.end(), [](const FileGroupSpec& g) { return g.is_default; });
  for (const FileGroupSpec& g : data) {
    // A group is default if its spec says so, or if it is the first group and no spec names a
    // default.
    groups->push_back(FileGroup{groupid, g.name, g.is_default || (groupid == 1 && !other_default), false});
    for (const FileSpec& spec : g.files) files.push_back(make(spec, groupid, false, name, name + ".mdf"));
    ++groupid;
  }
  // Without data specs there is one PRIMARY group holding one file named after the database.
  if (data.empty()) {
    groups->push_back(FileGroup{1, "PRIMARY", true, false});
    files.push_back(make(FileSpec{}, 1, false, name, name + ".mdf"));
  }
  // Log file ids: the first is 2; data files after the first were numbered past it.
  int next_log_id = 2;
  std::vector<DatabaseFile> log_files;
  if (logs.empty()) {
    fileid = next_log_id;
    log_files.push_back(make(FileSpec{}, 0, true, name + "_log", name + "_log.ldf"));
  }
  for (size_t i = 0; i < logs.size(); ++i) {
    // The first log always gets 2; later logs number after every file made so far, so with two
    // data files the second log gets 4.
    fileid = i == 0 ? 2 : static_cast<int>(files.size() + log_files.size() + 1);
    log_files.push_back(make(logs[i], 0, true, name + "_log", name + "_log.ldf"));
  }
  files.insert(files.end(), log_files.begin(), log_files.end());
  return files;
}

void Catalog::CreateDatabase(const std::string& name, const std::vector<FileGroupSpec>& data,
                             const std::vector<FileSpec>& logs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Lookup(name)) throw SqlError{1801, 16, FormatMessage(kDatabaseExists, {name})};
  DatabaseEntry db;
  db.name = name;
  db.crdate = FormatDateTime(NowMs(false));
  db.files = FilesFromSpecs(name, data, logs, &db.groups);
  // Takes the lowest free id from 5 upwards: with 5 and 7 in use, the new database gets 6.
  int dbid = 5;
  while (std::any_of(databases_.begin(), databases_.end(), [dbid](const DatabaseEntry& d) { return d.dbid == dbid; }))
    ++dbid;
  db.dbid = dbid;
  // Every path is checked before any file is created, so a rejected path creates nothing.
  for (const DatabaseFile& f : db.files)
    if (!DatabaseStore::MayCreate(settings_.data_dir, f.filename))
      throw SqlError{5123, 16, FormatMessage(kFileNotCreated, {f.filename})};
  try {
    DatabaseStore::Create(db.files, db.groups);
  } catch (const std::runtime_error& e) {
    throw SqlError{5170, 16, e.what()};
  }
  // The rows are written only after the files exist, and the entry is appended only after the
  // commit succeeds.
  master_->Exec("BEGIN");
  InsertDatabaseRows(db);
  master_->Exec("COMMIT");
  databases_.push_back(db);
  ++version_;
}

void Catalog::DropDatabase(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  DatabaseEntry* db = Lookup(name);
  if (!db) throw SqlError{3701, 11, FormatMessage(kCannotDropDatabase, {name})};
  if (db->is_system()) throw SqlError{3708, 16, "Cannot drop the database '" + db->name + "' because it is a system database."};
  // operator[] adds a zero count for a database nobody has entered.
  if (users_[db->dbid] > 0) throw SqlError{3702, 16, FormatMessage(kDatabaseInUse, {db->name})};
  master_->Exec("BEGIN");
  master_->Query("DELETE FROM sysdatabases WHERE dbid = ?1", {Value::Int(db->dbid)});
  master_->Query("DELETE FROM sysaltfiles WHERE dbid = ?1", {Value::Int(db->dbid)});
  master_->Exec("COMMIT");
  ++version_;  // sessions detach before the files go
  // Copied before the erase, because db points into databases_ and is invalid afterwards.
  std::vector<DatabaseFile> files = db->files;
  logs_.erase(db->dbid);
  databases_.erase(databases_.begin() + (db - databases_.data()));
  // The files go last, after the rows and the in-memory entry are gone.
  DatabaseStore::Remove(files);
}

// Takes no lock; the caller holds mutex_.
void Catalog::WriteStatus(const DatabaseEntry& db) {
  master_->Query("UPDATE sysdatabases SET status = ?1 WHERE dbid = ?2", {Value::Int(db.status), Value::Int(db.dbid)});
}

void Catalog::ChangeStatus(const std::string& name, int set_bits, int clear_bits) {
  std::lock_guard<std::mutex> lock(mutex_);
  DatabaseEntry* db = Lookup(name);
  if (!db) throw SqlError{911, 16, FormatMessage(kDatabaseNotFound, {name})};
  // Clears before setting, so a bit given in both masks ends up set.
  db->status = (db->status & ~clear_bits) | set_bits;
  WriteStatus(*db);
  ++version_;
}

void Catalog::AddFiles(const std::string& database, const FileGroupSpec& group, bool log) {
  std::lock_guard<std::mutex> lock(mutex_);
  DatabaseEntry* db = Lookup(database);
  if (!db) throw SqlError{911, 16, FormatMessage(kDatabaseNotFound, {database})};
  // Log files go in group 0; a data file's group must already exist, otherwise error 1921.
  int groupid = 0;
  if (!log) {
    for (const FileGroup& g : db->groups)
      if (SameText(g.name, group.name)) groupid = g.groupid;
    if (groupid == 0) throw SqlError{1921, 16, FormatMessage(kTableNotInFilegroup, {group.name})};
  }
  std::vector<FileGroup> ignored;
  FileGroupSpec spec = group;
  std::vector<DatabaseFile> added = FilesFromSpecs(db->name, {spec}, {}, &ignored);
  // FilesFromSpecs always appends a log when it is given no log specs, so that last file is
  // removed here.
  added.pop_back();  // the default log file FilesFromSpecs adds
  int next = 0;
  // New ids follow the highest existing one: with files 1, 2 and 3, the added files get 4 and 5.
  for (const DatabaseFile& f : db->files) next = std::max(next, f.fileid);
  for (DatabaseFile& f : added) {
    f.fileid = ++next;
    f.groupid = groupid;
    if (log) f.status |= kFileStatusLog;
    // Every path is checked in this loop before the next loop opens any file, so an existing file
    // stops the call before anything is made.
    if (DatabaseStore::Exists(f.filename)) throw SqlError{5170, 16, FormatMessage(kFileExists, {f.filename})};
  }
  for (DatabaseFile& f : added) {
    SqliteDb created(f.filename);
    db->files.push_back(f);
  }
  DatabaseStore::WriteCatalog(db->primary_file(), db->files, db->groups);
  // The database's sysaltfiles rows are replaced as a whole with the updated file list.
  master_->Query("DELETE FROM sysaltfiles WHERE dbid = ?1", {Value::Int(db->dbid)});
  for (const DatabaseFile& f : db->files) {
    master_->Query("INSERT INTO sysaltfiles VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?8, ?9, NULL, NULL)",
                   {Value::Int(f.fileid), Value::Int(f.groupid), Value::Int(f.size), Value::Int(f.maxsize),
                    Value::Int(f.growth), Value::Int(f.status), Value::Int(db->dbid), Value::Text(f.name),
                    Value::Text(f.filename)});
  }
  ++version_;
}

void Catalog::GrowFiles() {
  // One pass at a time; the files are looked at and sysfiles written without the catalog's
  // lock, which every session takes.
  static std::mutex pass;
  // This static mutex lets only one pass run at a time; Databases() locks mutex_ only for its
  // copy.
  std::lock_guard<std::mutex> one(pass);
  std::vector<DatabaseEntry> grown;
  for (DatabaseEntry db : Databases()) {
    bool changed = false;
    for (DatabaseFile& f : db.files) {
      // GrownSize is applied to the bytes each file holds on disk; a database whose sizes are all
      // unchanged is skipped.
      const int64_t size = GrownSize(f, DatabaseStore::FileBytes(f.filename));
      changed = changed || size != f.size;
      f.size = size;
    }
    if (changed) grown.push_back(std::move(db));
  }
  for (const DatabaseEntry& db : grown) {
    try {
      // The sizes go into the primary file before mutex_ is taken.
      DatabaseStore::WriteFileSizes(db.primary_file(), db.files);
      std::lock_guard<std::mutex> lock(mutex_);
      DatabaseEntry* entry = Lookup(db.name);
      if (!entry || entry->dbid != db.dbid) continue;  // dropped or restored meanwhile
      master_->Exec("BEGIN");
      try {
        for (const DatabaseFile& f : db.files)
          master_->Query("UPDATE sysaltfiles SET size = ?1 WHERE dbid = ?2 AND fileid = ?3",
                         {Value::Int(f.size), Value::Int(db.dbid), Value::Int(f.fileid)});
        master_->Exec("COMMIT");
      } catch (...) {
        // Rolls back and rethrows to the outer catch, which drops the error for this database
        // only.
        master_->Exec("ROLLBACK");
        throw;
      }
      // In memory a size only grows, so a size raised meanwhile by another path is kept.
      for (DatabaseFile& f : entry->files)
        for (const DatabaseFile& g : db.files)
          if (g.fileid == f.fileid) f.size = std::max(f.size, g.size);
    } catch (const std::exception&) {
      // Busy or gone: the next reader tries again.
    }
  }
}

void Catalog::AddFileGroup(const std::string& database, const std::string& group) {
  std::lock_guard<std::mutex> lock(mutex_);
  DatabaseEntry* db = Lookup(database);
  if (!db) throw SqlError{911, 16, FormatMessage(kDatabaseNotFound, {database})};
  int next = 0;
  for (const FileGroup& g : db->groups) {
    // A duplicate group name, ignoring case, gives error 1828.
    if (SameText(g.name, group)) throw SqlError{1828, 16, "The logical file name \"" + group + "\" is already in use. Choose a different name."};
    next = std::max(next, g.groupid);
  }
  // The new group takes the next id and is neither default nor read-only.
  db->groups.push_back(FileGroup{next + 1, group, false, false});
  DatabaseStore::WriteCatalog(db->primary_file(), db->files, db->groups);
  ++version_;
}

void Catalog::EnterDatabase(int dbid) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const DatabaseEntry& db : databases_) {
    if (db.dbid != dbid) continue;
    // A database that is loading and not in standby refuses entry (927); a single-user database
    // refuses a second user (924). The count still rises for an id that is not in the list.
    if ((db.status & kDbLoading) && !(db.status & kDbStandby))
      throw SqlError{927, 14, FormatMessage(kDatabaseRestoring, {db.name})};
    if ((db.status & kDbSingleUser) && users_[dbid] > 0)
      throw SqlError{924, 14, FormatMessage(kSingleUserInUse, {db.name})};
  }
  ++users_[dbid];
}

int Catalog::Users(int dbid) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = users_.find(dbid);
  return it == users_.end() ? 0 : it->second;
}

std::shared_ptr<DatabaseLog> Catalog::Log(int dbid) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = logs_.find(dbid);
  if (it != logs_.end()) return it->second;
  for (const DatabaseEntry& db : databases_) {
    // tempdb (id 2) never gets a log; for any other database the first file in group 0 is used.
    if (db.dbid != dbid || dbid == 2) continue;
    for (const DatabaseFile& f : db.files) {
      if (f.groupid != 0) continue;
      auto log = std::make_shared<DatabaseLog>(f.filename);
      LogState state = log->State();
      // A log opened for the first time without a family guid is given a new one and saved.
      if (state.family_guid.empty()) {
        state.family_guid = NewGuidText();
        log->SetState(state);
      }
      logs_[dbid] = log;
      return log;
    }
  }
  // No such database, or no log file for it, gives nullptr.
  return nullptr;
}

DatabaseEntry Catalog::BeginRestore(const std::string& name, const std::vector<DatabaseFile>& files,
                                    const std::vector<FileGroup>& groups) {
  std::lock_guard<std::mutex> lock(mutex_);
  DatabaseEntry* existing = Lookup(name);
  DatabaseEntry db;
  // An existing database keeps its dbid and crdate; a new one takes the lowest free id from 5
  // upwards.
  if (existing) {
    db = *existing;
  } else {
    db.name = name;
    db.crdate = FormatDateTime(NowMs(false));
    int dbid = 5;
    while (std::any_of(databases_.begin(), databases_.end(), [dbid](const DatabaseEntry& d) { return d.dbid == dbid; }))
      ++dbid;
    db.dbid = dbid;
  }
  db.files = files;
  db.groups = groups;
  // Standby, read-only, offline and suspect are cleared, and loading is set.
  db.status = (db.status & ~(kDbStandby | kDbReadOnly | kDbOffline | kDbSuspect)) | kDbLoading;
  master_->Exec("BEGIN");
  master_->Query("DELETE FROM sysdatabases WHERE dbid = ?1", {Value::Int(db.dbid)});
  master_->Query("DELETE FROM sysaltfiles WHERE dbid = ?1", {Value::Int(db.dbid)});
  InsertDatabaseRows(db);
  master_->Exec("COMMIT");
  if (existing) *existing = db;
  else databases_.push_back(db);
  // Drops the cached log, so the next Log call reopens it from the restored files.
  logs_.erase(db.dbid);
  ++version_;
  return db;
}

// Writes the status for a matching dbid; version_ rises even when no database matches.
void Catalog::SetStatus(int dbid, int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (DatabaseEntry& db : databases_) {
    if (db.dbid != dbid) continue;
    db.status = status;
    WriteStatus(db);
  }
  ++version_;
}

std::string Catalog::MsdbFile() const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const DatabaseEntry& db : databases_)
    if (db.dbid == 4) return db.primary_file();
  // Without an msdb entry, the default msdb path is returned.
  return DefaultDataPath(settings_.data_dir, "MSDBData.mdf");
}

void Catalog::LeaveDatabase(int dbid) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The count never drops below zero.
    if (users_[dbid] > 0) --users_[dbid];
  }
  // Waiters are woken after the lock is released; each one rechecks its own count.
  users_left_.notify_all();
}

bool Catalog::WaitForUsers(int dbid, int users, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns false if the count is still above users when the limit runs out.
  return users_left_.wait_for(lock, limit, [&] { return users_[dbid] <= users; });
}

std::optional<LoginEntry> Catalog::CheckLogin(const std::string& user, const std::string& password) const {
  if (SameText(user, "sa")) {
    const std::string& expected = settings_.sa_password;
    // An empty sa_password lets no one in as sa; lengths are compared before the bytes, which
    // sodium_memcmp compares.
    if (expected.empty() || expected.size() != password.size() ||
        sodium_memcmp(expected.data(), password.data(), expected.size()) != 0)
      return std::nullopt;
    return LoginEntry{"sa", "master", true};
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the first row returned for the name is used.
  auto rows = master_->Query("SELECT name, dbname, password, sysadmin FROM server_logins WHERE name = ?1", {Value::Text(user)});
  if (rows.empty() || !PasswordMatches(rows[0][2].s, password)) return std::nullopt;
  return LoginEntry{rows[0][0].s, rows[0][1].s, rows[0][3].i != 0};
}

std::optional<LoginEntry> Catalog::FindLogin(const std::string& name) const {
  // sa is never read from server_logins.
  if (SameText(name, "sa")) return LoginEntry{"sa", "master", true};
  std::lock_guard<std::mutex> lock(mutex_);
  auto rows = master_->Query("SELECT name, dbname, sysadmin FROM server_logins WHERE name = ?1", {Value::Text(name)});
  if (rows.empty()) return std::nullopt;
  return LoginEntry{rows[0][0].s, rows[0][1].s, rows[0][2].i != 0};
}

void Catalog::CreateLogin(const std::string& name, const std::string& password, const std::string& default_database) {
  // FindLogin and FindDatabase take mutex_ themselves, and std::mutex is not recursive, so the
  // lock is taken only after them.
  if (FindLogin(name)) throw SqlError{15025, 16, FormatMessage(kLoginExists, {name})};
  std::string db = default_database.empty() ? "master" : default_database;
  if (!FindDatabase(db)) throw SqlError{911, 16, FormatMessage(kDatabaseNotFound, {db})};
  std::lock_guard<std::mutex> lock(mutex_);
  // New logins are never sysadmin and get a random 16-byte sid.
  master_->Query("INSERT INTO server_logins (name, dbname, password, sysadmin, createdate, sid) "
                 "VALUES (?1, ?2, ?3, 0, ?4, randomblob(16))",
                 {Value::Text(name), Value::Text(db), Value::Binary(HashPassword(password)),
                  Value::Text(FormatDateTime(NowMs(false)))});
}

void Catalog::AddServerRoleMember(const std::string& login, const std::string& role) {
  if (!FindLogin(login)) throw SqlError{15007, 16, FormatMessage(kNotALogin, {login})};
  static const char* const kRoles[] = {"sysadmin", "securityadmin", "serveradmin", "setupadmin", "processadmin",
                                       "diskadmin", "dbcreator", "bulkadmin"};
  bool known = std::any_of(std::begin(kRoles), std::end(kRoles), [&](const char* r) { return SameText(r, role); });
  if (!known) throw SqlError{15412, 11, "'" + role + "' is not a known fixed role."};
  // Other roles are only checked for validity; sa is already sysadmin.
  if (!SameText(role, "sysadmin") || SameText(login, "sa")) return;  // only sysadmin changes what the engine allows
  std::lock_guard<std::mutex> lock(mutex_);
  master_->Query("UPDATE server_logins SET sysadmin = 1 WHERE name = ?1", {Value::Text(login)});
}

std::vector<ConfigOption> Catalog::ConfigOptions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_;
}

std::optional<ConfigOption> Catalog::FindConfig(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string wanted = platform::LowerText(name);
  // An exact name wins at once; otherwise a single prefix match is accepted. "show" gives "show
  // advanced options", while "a" matches both "allow updates" and "Agent XPs" and so gives
  // nullopt.
  std::optional<ConfigOption> prefix_match;
  int prefix_count = 0;
  for (const ConfigOption& o : config_) {
    std::string have = platform::LowerText(o.name);
    if (have == wanted) return o;
    if (have.rfind(wanted, 0) == 0) {
      prefix_match = o;
      ++prefix_count;
    }
  }
  if (prefix_count == 1) return prefix_match;
  return std::nullopt;
}

// Takes no lock; the caller holds mutex_.
void Catalog::WriteConfig(const ConfigOption& option) {
  master_->Query("UPDATE sysconfigures SET value = ?1 WHERE config = ?2",
                 {Value::Int(option.config_value), Value::Int(option.number)});
  master_->Query("UPDATE syscurconfigs SET value = ?1 WHERE config = ?2",
                 {Value::Int(option.run_value), Value::Int(option.number)});
}

// Changes only the configured value and does nothing for an unknown name; Reconfigure makes the
// value run.
void Catalog::SetConfig(const std::string& name, int value) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (ConfigOption& o : config_) {
    if (SameText(o.name, name)) {
      o.config_value = value;
      WriteConfig(o);
    }
  }
}

void Catalog::Reconfigure() {
  std::lock_guard<std::mutex> lock(mutex_);
  master_->Exec("BEGIN");
  // Every option's run value takes its configured value, all within one transaction.
  for (ConfigOption& o : config_) {
    o.run_value = o.config_value;
    WriteConfig(o);
  }
  master_->Exec("COMMIT");
}

}  // namespace standin::sql
