#pragma once
// The server's own state: databases with their files and states, logins and server
// roles, sp_configure options. Kept in the master database's tables (sysdatabases,
// sysaltfiles, syslogins, sysconfigures, syscurconfigs), so that the catalogs a query reads
// are the state itself; this class is the only writer and keeps a copy in memory.
// Thread-safe: every member may be called from any session thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "standin/sql/parse/Ast.h"
#include "standin/sql/store/DatabaseLog.h"
#include "standin/sql/store/DatabaseStore.h"
#include "standin/sql/store/GlobalTempTables.h"
#include "standin/sql/store/ServerSessions.h"
#include "standin/sql/Engine.h"
#include "standin/sql/store/SqliteDb.h"
#include "standin/sql/store/TempProcedures.h"

namespace standin::sql {

// sysdatabases.status bits, as SQL Server 2000 sets them.
inline constexpr int kDbBulkLogged = 0x4;      // select into/bulkcopy
inline constexpr int kDbSimpleRecovery = 0x8;  // trunc. log on chkpt.
inline constexpr int kDbLoading = 0x20;        // restoring
inline constexpr int kDbRecovering = 0x80;
inline constexpr int kDbSuspect = 0x100;
inline constexpr int kDbOffline = 0x200;
inline constexpr int kDbReadOnly = 0x400;
inline constexpr int kDbSingleUser = 0x1000;
inline constexpr int kDbEmergency = 0x8000;
inline constexpr int kDbStandby = 0x200000;

struct DatabaseEntry {
  int dbid = 0;
  std::string name;
  int status = 0;
  int category = 0;
  std::string crdate;
  std::vector<DatabaseFile> files;  // data files first, the primary file first of all
  std::vector<FileGroup> groups;
  const std::string& primary_file() const { return files.front().filename; }
  bool is_system() const { return dbid <= 4; }
};

struct LoginEntry {
  std::string name;
  std::string default_database = "master";
  bool sysadmin = false;
};

struct ConfigOption {
  std::string name;
  int number = 0;
  int minimum = 0;
  int maximum = 1;
  int config_value = 0;
  int run_value = 0;
  bool advanced = false;
};

class Catalog {
 public:
  // Opens the state in settings.data_dir, creating the system databases on first use.
  explicit Catalog(const EngineSettings& settings);

  const EngineSettings& settings() const { return settings_; }
  bool is_version_8() const { return settings_.product_version.rfind("8.", 0) == 0; }
  // Grows whenever a database is created, dropped or changes state: sessions then
  // reopen what they hold.
  uint64_t version() const { return version_.load(); }

  std::optional<DatabaseEntry> FindDatabase(const std::string& name) const;
  std::optional<DatabaseEntry> FindDatabase(int dbid) const;
  std::vector<DatabaseEntry> Databases() const;

  // Throw SqlError: 1801 exists, 5170 file exists, 3701 missing, 3702 in use.
  void CreateDatabase(const std::string& name, const std::vector<FileGroupSpec>& data,
                      const std::vector<FileSpec>& logs);
  void DropDatabase(const std::string& name);
  void ChangeStatus(const std::string& name, int set_bits, int clear_bits);
  void AddFiles(const std::string& database, const FileGroupSpec& group, bool log);
  void AddFileGroup(const std::string& database, const std::string& group);
  // Every file whose data has outgrown its recorded size grows by its growth steps until
  // the data fits, as SQL Server's autogrow does, in memory, in sysaltfiles and in the
  // database's sysfiles, so that the size catalogs report what the files hold. Called by
  // the readers of those sizes; a file that cannot be written now (a writer holds it)
  // keeps its size until the next call. Never throws.
  void GrowFiles();

  // Sessions count who uses which database, so that a database in use is not dropped
  // or restored over. EnterDatabase throws SqlError 924 for a SINGLE_USER database
  // someone uses, and 927 for one that is restoring.
  void EnterDatabase(int dbid);
  void LeaveDatabase(int dbid);
  int Users(int dbid) const;
  // Waits until at most `users` sessions use `dbid`; false when `limit` ran out first.
  bool WaitForUsers(int dbid, int users, std::chrono::milliseconds limit);

  // The log of a database other than tempdb, opened on first use (DatabaseLog.h).
  std::shared_ptr<DatabaseLog> Log(int dbid);
  // A restore takes over `name` (replacing its entry, or adding one): the entry gets
  // `files` and `groups` and the RESTORING state before any file is written, so that a
  // restore that fails leaves the database RESTORING. Returns the entry.
  DatabaseEntry BeginRestore(const std::string& name, const std::vector<DatabaseFile>& files,
                             const std::vector<FileGroup>& groups);
  void SetStatus(int dbid, int status);
  std::string MsdbFile() const;

  // Logins. CheckLogin compares in constant time; sa's password comes from the settings.
  std::optional<LoginEntry> CheckLogin(const std::string& user, const std::string& password) const;
  std::optional<LoginEntry> FindLogin(const std::string& name) const;
  void CreateLogin(const std::string& name, const std::string& password, const std::string& default_database);
  void AddServerRoleMember(const std::string& login, const std::string& role);

  // sp_configure. Find matches a whole name or a unique prefix, ignoring case.
  std::vector<ConfigOption> ConfigOptions() const;
  std::optional<ConfigOption> FindConfig(const std::string& name) const;
  void SetConfig(const std::string& name, int value);
  void Reconfigure();

  // The global temporary procedures (##name) every session sees.
  TempProcedures& global_temp_procedures() { return global_temp_procedures_; }
  // What each session is doing, for the process views.
  ServerSessions& sessions() { return sessions_; }
  // The global temporary tables (##name) every session sees.
  GlobalTempTables& global_temp_tables() { return global_temp_tables_; }

 private:
  void CreateSystemState();
  void LoadState();
  // Logins live in server_logins; syslogins is the view clients read, sa included and
  // without the password hashes. Moves the table of an older master to that name.
  void PrepareLoginCatalog();
  void InsertDatabaseRows(const DatabaseEntry& db);
  void WriteStatus(const DatabaseEntry& db);
  void WriteConfig(const ConfigOption& option);
  std::vector<DatabaseFile> FilesFromSpecs(const std::string& name, const std::vector<FileGroupSpec>& data,
                                           const std::vector<FileSpec>& logs, std::vector<FileGroup>* groups) const;
  DatabaseEntry* Lookup(const std::string& name);

  EngineSettings settings_;
  mutable std::mutex mutex_;
  std::unique_ptr<SqliteDb> master_;
  std::vector<DatabaseEntry> databases_;
  std::map<int, int> users_;  // dbid -> sessions using it
  std::condition_variable users_left_;
  std::map<int, std::shared_ptr<DatabaseLog>> logs_;
  std::vector<ConfigOption> config_;
  std::atomic<uint64_t> version_{1};
  TempProcedures global_temp_procedures_;
  ServerSessions sessions_;
  GlobalTempTables global_temp_tables_;
};

// The file a new database's primary file gets when CREATE DATABASE names none.
std::string DefaultDataPath(const std::string& data_dir, const std::string& file);

}  // namespace standin::sql
