#pragma once
// Where a database's files live: every data and log file is a SQLite file at the path
// the database was created with. A table lives in the first file of the file group it was
// created ON (the default group when none is named), so that a file or file-group backup
// copies exactly that group's data; sessions attach every data file of a database.
#include <string>
#include <vector>

namespace standin::sql {

struct DatabaseFile {
  int fileid = 1;
  int groupid = 1;     // 0 for a log file
  std::string name;    // logical name
  std::string filename;
  int64_t size = 0;    // 8 KB pages
  int64_t maxsize = -1;
  int64_t growth = 0;  // pages, or percent when status has kPercentGrowth
  int status = 2;
};

struct FileGroup {
  int groupid = 1;
  std::string name;
  bool is_default = false;
  bool read_only = false;
};

inline constexpr int kFileStatusDisk = 0x2;
inline constexpr int kFileStatusLog = 0x40;
inline constexpr int kFileStatusPercentGrowth = 0x100000;

// The size in pages `file` has once it holds `bytes`: its recorded size, or that size grown
// by its growth (pages, or percent of the size, at least one 8-page extent) until the
// bytes fit; past maxsize only as far as the bytes need. Pure.
int64_t GrownSize(const DatabaseFile& file, int64_t bytes);

class DatabaseStore {
 public:
  // False when the server, running as root, would make `file` where the account that owns
  // its data folder `data_dir` (the account it is meant to run as) could not: running as
  // root must not let a restore or a new database put files into another's folder. True
  // whenever the server runs as its own account (the kernel decides then) or that account
  // is root.
  static bool MayCreate(const std::string& data_dir, const std::string& file);
  // Creates every file and writes sysfiles/sysfilegroups into the primary file. Throws
  // std::runtime_error naming the file that exists already or cannot be made.
  static void Create(const std::vector<DatabaseFile>& files, const std::vector<FileGroup>& groups);
  // Rewrites sysfiles/sysfilegroups after files or groups were added.
  static void WriteCatalog(const std::string& primary, const std::vector<DatabaseFile>& files,
                           const std::vector<FileGroup>& groups);
  // Writes the sizes of `files` into sysfiles of the primary file.
  static void WriteFileSizes(const std::string& primary, const std::vector<DatabaseFile>& files);
  static void Remove(const std::vector<DatabaseFile>& files);
  static bool Exists(const std::string& path);
  // Bytes used by a file, 0 when it is missing.
  static int64_t FileBytes(const std::string& path);
};

}  // namespace standin::sql
