#include "standin/sql/store/DatabaseStore.h"

#include <filesystem>
#include <stdexcept>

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
  return ec ? 0 : static_cast<int64_t>(size);
}

void DatabaseStore::Create(const std::vector<DatabaseFile>& files, const std::vector<FileGroup>& groups) {
  for (const DatabaseFile& f : files)
    if (Exists(f.filename)) throw std::runtime_error(FormatMessage(kFileExists, {f.filename}));
  std::vector<std::string> made;
  try {
    for (const DatabaseFile& f : files) {
      std::error_code ec;
      fs::create_directories(fs::path(f.filename).parent_path(), ec);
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
    int status = (g.is_default ? 0x10 : 0) | (g.read_only ? 0x8 : 0);
    db.Query("INSERT INTO sysfilegroups VALUES (?1, 0, ?2, ?3)",
             {Value::Int(g.groupid), Value::Int(status), Value::Text(g.name)});
  }
  db.Exec("COMMIT");
}

void DatabaseStore::Remove(const std::vector<DatabaseFile>& files) {
  for (const DatabaseFile& f : files) {
    std::error_code ec;
    fs::remove(f.filename, ec);
    fs::remove(f.filename + "-wal", ec);
    fs::remove(f.filename + "-shm", ec);
  }
}

}  // namespace standin::sql
