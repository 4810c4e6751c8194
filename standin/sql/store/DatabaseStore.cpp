/*
 * Creates, describes, sizes and removes a database's SQLite files through std::filesystem and
 * SqliteDb. Create checks every path first, makes each file in WAL mode, and then writes the
 * sysfiles and sysfilegroups catalog into the first file of the list, which WriteCatalog and
 * WriteFileSizes later rewrite. When the process runs as root, MayCreate checks a path against the
 * rights of the account that owns the data folder. GrownSize computes the page count a file
 * reaches as data is added. All state lives in the files; the class holds none.
 */
#include "standin/sql/store/DatabaseStore.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "platform/PathAccess.h"
#include "standin/sql/Messages.h"
#include "standin/sql/store/SqliteDb.h"

namespace standin::sql {

namespace fs = std::filesystem;

bool DatabaseStore::Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

int64_t DatabaseStore::FileBytes(const std::string& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  // A missing or unreadable file gives 0 rather than an error.
  return ec ? 0 : static_cast<int64_t>(size);
}

bool DatabaseStore::MayCreate(const std::string& data_dir, const std::string& file) {
  if (::geteuid() != 0) return true;
  struct stat data {};
  // When stat fails or root owns the folder, there is no other account to check against, so
  // creation is allowed.
  if (::stat(data_dir.c_str(), &data) != 0 || data.st_uid == 0) return true;
  platform::PipePeer account;
  account.pid = ::getpid();
  account.uid = data.st_uid;
  account.gid = data.st_gid;
  if (const struct passwd* entry = ::getpwuid(data.st_uid)) {
    account.gid = entry->pw_gid;
    int count = 64;
    account.groups.assign(static_cast<size_t>(count), 0);
    // The buffer starts at 64 entries; when the user is in more groups, getgrouplist returns -1
    // and sets count to the number needed, so the buffer is resized and filled again.
    if (::getgrouplist(entry->pw_name, entry->pw_gid, account.groups.data(), &count) < 0) {
      account.groups.assign(static_cast<size_t>(count), 0);
      ::getgrouplist(entry->pw_name, entry->pw_gid, account.groups.data(), &count);
    }
    // Trims the list to the count written; max guards against a negative count.
    account.groups.resize(static_cast<size_t>(std::max(count, 0)));
  }
  // The folder the file goes in, or the nearest one that exists, where the rest would be made.
  fs::path folder = fs::absolute(fs::path(file)).parent_path();
  std::error_code ec;
  while (!folder.empty() && folder != folder.root_path() && !fs::exists(folder, ec)) folder = folder.parent_path();
  return platform::MayUsePath(account, folder.string(), platform::PathUse::kCreateIn);
}

void DatabaseStore::Create(const std::vector<DatabaseFile>& files, const std::vector<FileGroup>& groups) {
  // Every path is checked before anything is made, so an existing file leaves the disk unchanged.
  for (const DatabaseFile& f : files)
    if (Exists(f.filename)) throw std::runtime_error(FormatMessage(kFileExists, {f.filename}));
  std::vector<std::string> made;
  try {
    for (const DatabaseFile& f : files) {
      std::error_code ec;
      fs::create_directories(fs::path(f.filename).parent_path(), ec);
      // Opening the SqliteDb makes the file; the WAL mode set next persists in it.
      SqliteDb db(f.filename);
      db.Exec("PRAGMA journal_mode=WAL");
      made.push_back(f.filename);
    }
    WriteCatalog(files.front().filename, files, groups);
  } catch (const SqliteError&) {
    for (const std::string& path : made) {
      std::error_code ec;
      fs::remove(path, ec);
    }
    // Names the first file not made, or the primary file when all were made and the catalog write
    // failed; the files already made are removed before this.
    throw std::runtime_error(FormatMessage(kFileNotCreated, {made.size() < files.size() ? files[made.size()].filename
                                                                                       : files.front().filename}));
  }
}

void DatabaseStore::WriteCatalog(const std::string& primary, const std::vector<DatabaseFile>& files,
                                 const std::vector<FileGroup>& groups) {
  SqliteDb db(primary);
  db.Exec(
      "BEGIN; CREATE TABLE IF NOT EXISTS sysfiles (fileid smallint, groupid smallint, size int, maxsize int, growth int, "
      "status int, perf int, name nchar(128) COLLATE NOCASE, filename nchar(260) COLLATE NOCASE);"
      "CREATE TABLE IF NOT EXISTS sysfilegroups (groupid smallint, allocpolicy smallint, status int, "
      "groupname nvarchar(128) COLLATE NOCASE);"
      "DELETE FROM sysfiles; DELETE FROM sysfilegroups;");
  for (const DatabaseFile& f : files) {
    db.Query("INSERT INTO sysfiles VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?8)",
             {Value::Int(f.fileid), Value::Int(f.groupid), Value::Int(f.size), Value::Int(f.maxsize),
              Value::Int(f.growth), Value::Int(f.status), Value::Text(f.name), Value::Text(f.filename)});
  }
  for (const FileGroup& g : groups) {
    // In these status bits, 0x10 marks the default group and 0x8 a read-only one, so a default
    // read-only group gets 0x18.
    int status = (g.is_default ? 0x10 : 0) | (g.read_only ? 0x8 : 0);
    db.Query("INSERT INTO sysfilegroups VALUES (?1, 0, ?2, ?3)",
             {Value::Int(g.groupid), Value::Int(status), Value::Text(g.name)});
  }
  db.Exec("COMMIT");
}

void DatabaseStore::WriteFileSizes(const std::string& primary, const std::vector<DatabaseFile>& files) {
  SqliteDb db(primary);
  db.Exec("BEGIN");
  for (const DatabaseFile& f : files)
    db.Query("UPDATE sysfiles SET size = ?1 WHERE fileid = ?2", {Value::Int(f.size), Value::Int(f.fileid)});
  db.Exec("COMMIT");
}

int64_t GrownSize(const DatabaseFile& file, int64_t bytes) {
  constexpr int64_t kPageBytes = 8192, kExtentPages = 8;
  const int64_t needed = (bytes + kPageBytes - 1) / kPageBytes;
  if (needed <= file.size) return file.size;
  const bool percent = file.status & kFileStatusPercentGrowth;
  if (file.growth <= 0) return needed;  // autogrow off: the data grew the file all the same
  int64_t size = std::max<int64_t>(file.size, 1);
  while (size < needed) size += std::max(kExtentPages, percent ? size * file.growth / 100 : file.growth);
  if (file.maxsize > 0 && size > file.maxsize) size = std::max(file.maxsize, needed);
  return size;
}

void DatabaseStore::Remove(const std::vector<DatabaseFile>& files) {
  for (const DatabaseFile& f : files) {
    std::error_code ec;
    fs::remove(f.filename, ec);
    // The -wal and -shm files that WAL mode leaves beside each file are removed too; errors are
    // ignored, so a file that is missing already causes no failure.
    fs::remove(f.filename + "-wal", ec);
    fs::remove(f.filename + "-shm", ec);
  }
}

}  // namespace standin::sql
