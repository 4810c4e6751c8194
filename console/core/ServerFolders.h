#pragma once
// The server's folders as the folder browser sees them, through the agent's "getdir" and
// "makedir" verbs over one connection, and the path rules the browser walks by.
//
// Paths are POSIX paths on the SQL Server's machine, or locations in the object store the
// agent's options name ("s3://bucket/prefix/"). The "drives" are the agent's mounted file
// systems (mount points, "/" first) and kObjectStoreRoot, below which the buckets and their
// prefixes are the folders. Every path reaches the agent escaped
// (jobs::AgentCall), so quotes and "#" in names arrive as typed.
//
// The listing calls block on the server: call them from a worker thread, one thread at a
// time per query. Errors of the connection or the agent's refusal raise
// EServerFolderError with the text to show. The path rules are pure and any thread may
// call them.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "jobs/sql/SqlConnection.h"

namespace console {

class EServerFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// 0: backup files (".akb"), 1: database files (".mdf", ".ndf", ".ldf").
enum TFileKind { fkBackupFiles = 0, fkDatabaseFiles = 1 };

// The browser's drive of the object store: listing it gives the buckets.
inline constexpr const char* kObjectStoreRoot = "s3://";

struct TFolderEntry {
  std::string Name;
  bool IsFile = false;
  std::int64_t SizeKB = 0;
};

// The mount points, in the agent's order.
std::vector<std::string> ListServerDrives(jobs::SqlQuery& Query);
// The sub-folders of Folder and, with FilesToo, its files; sorted by name.
std::vector<TFolderEntry> ListServerFolder(jobs::SqlQuery& Query, const std::string& Folder, bool FilesToo);
// Asks the agent to make the folder Path (its parent must exist). Throws with the agent's
// reason when it refused.
void MakeServerFolder(jobs::SqlQuery& Query, const std::string& Path);

// ---- path rules ----------------------------------------------------------------------------

// True when Path names an object store location (s3://, any case).
bool IsObjectStorePath(const std::string& Path);
// True when a backup folder (a template, as the options and the backup wizard take it) is
// unusable: a local folder whose expansion is no valid path, or an s3:// location that
// names no bucket or whose prefix is no valid path.
bool IsInvalidBackupFolder(const std::string& Folder);

// The mount point that holds Path with the most components ("/" holds every absolute
// path, kObjectStoreRoot every s3:// location); empty when Path is neither or no mount
// point holds it.
std::string LongestMountPoint(const std::vector<std::string>& MountPoints, const std::string& Path);
// The components of Path below Root ("/srv/a/b" below "/srv" gives "a", "b"); empty ones
// (doubled slashes) are dropped.
std::vector<std::string> ComponentsBelow(const std::string& Root, const std::string& Path);
// Root joined with Components by "/", with a trailing "/": the path of a browser node.
std::string JoinFolderPath(const std::string& Root, const std::vector<std::string>& Components);
// A folder path as the folder edit shows it: without its trailing "/" except for "/" and
// kObjectStoreRoot.
std::string WithoutTrailingSlash(const std::string& Path);
// A name the browser may create in the chosen folder: a valid file name (no "/" and none
// of the characters a backup name may not hold) that is not "." or "..".
bool IsAllowedNewFolderName(const std::string& Name);
// Whether the file list shows Name for the kind: ".akb", or one of ".mdf", ".ndf", ".ldf",
// compared with case (the last "." starts the extension); AllFiles shows every file.
bool ShowsFile(const std::string& Name, TFileKind Kind, bool AllFiles);
// "/a/b/c.akb" gives "/a/b/" and "c.akb"; a path without "/" is a bare file name.
std::string FolderOfPath(const std::string& Path);
std::string FileNameOfPath(const std::string& Path);

}  // namespace console
