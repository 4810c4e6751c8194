#include "console/core/ServerFolders.h"

#include <algorithm>

#include "jobs/server/ServerTexts.h"
#include "jobs/sql/SQLModule.h"
#include "jobs/tasks/TaskSteps.h"
#include "jobs/util/SystemHelpers.h"
#include "objectstore/S3Url.h"

namespace console {
namespace {

constexpr std::string_view kVerbGetDir = "getdir";
constexpr std::string_view kVerbMakeDir = "makedir";
constexpr std::string_view kDriveNameField = "name";
constexpr std::string_view kNameField = "subdirectory";
constexpr std::string_view kFileField = "file";
constexpr std::string_view kSizeField = "size";
// Sent as the third argument, after an empty second one, when only folders are wanted.
constexpr std::string_view kFoldersOnly = "0";

// Runs the verb; a text reply in place of the expected table is the agent's refusal (or
// the procedure's: a stopped or missing agent) and raises its text.
void OpenTable(jobs::SqlQuery& Query, const std::string& Call, std::string_view ExpectedField) {
  try {
    jobs::RunSQLTemplate(Query, Call, true);
    // An empty result is accepted, and the caller's loop then sees no rows; the expected column
    // marks a real listing.
    if (Query.Eof() || Query.HasField(ExpectedField)) return;
    // A ReturnInfo column means the agent answered with a message instead of a table.
    if (Query.HasField(jobs::texts::kReturnInfoField)) throw EServerFolderError(jobs::ReadAgentReply(Query).Report);
    throw EServerFolderError("The agent's folder listing has no column " + std::string(ExpectedField) + ".");
  } catch (const jobs::SqlError& error) {
    // Connection errors are rethrown as the folder error type, carrying the server's text.
    throw EServerFolderError(error.what());
  }
}

bool IsPrefixFolder(const std::string& Root, const std::string& Path) {
  if (Root == kObjectStoreRoot) return IsObjectStorePath(Path);
  if (IsObjectStorePath(Path)) return false;
  if (Root == "/") return !Path.empty() && Path[0] == '/';
  const std::string root = WithoutTrailingSlash(Root);
  return Path.compare(0, root.size(), root) == 0 && (Path.size() == root.size() || Path[root.size()] == '/');
}

std::string Extension(const std::string& Name) {
  // The last dot starts the extension, dot included: "a.tar.akb" gives ".akb", and a name without
  // a dot gives "".
  const size_t dot = Name.rfind('.');
  return dot == std::string::npos ? std::string() : Name.substr(dot);
}

}  // namespace

bool IsObjectStorePath(const std::string& Path) { return objectstore::IsS3Url(Path); }

bool IsInvalidBackupFolder(const std::string& Folder) {
  if (!IsObjectStorePath(Folder)) return jobs::IsInvalidPathTemplate(Folder);
  const std::string location = Folder.substr(std::string_view(kObjectStoreRoot).size());
  const size_t slash = location.find('/');
  const std::string bucket = location.substr(0, slash);
  if (jobs::IsInvalidFileName(bucket)) return true;
  const std::string prefix = slash == std::string::npos ? std::string() : location.substr(slash + 1);
  // A location without a prefix is judged by its bucket alone.
  return !prefix.empty() && jobs::IsInvalidPathTemplate(prefix);
}

std::vector<std::string> ListServerDrives(jobs::SqlQuery& Query) {
  OpenTable(Query, jobs::AgentCall(std::string(kVerbGetDir), {}), kDriveNameField);
  std::vector<std::string> drives;
  for (Query.First(); !Query.Eof(); Query.Next()) {
    const jobs::SqlField name = Query.FieldByName(kDriveNameField);
    // Rows without a name are dropped.
    if (!name.IsNull() && !name.AsString().empty()) drives.push_back(name.AsString());
  }
  return drives;
}

std::vector<TFolderEntry> ListServerFolder(jobs::SqlQuery& Query, const std::string& Folder, bool FilesToo) {
  const std::vector<std::string> arguments =
      FilesToo ? std::vector<std::string>{Folder} : std::vector<std::string>{Folder, "", std::string(kFoldersOnly)};
  OpenTable(Query, jobs::AgentCall(std::string(kVerbGetDir), arguments), kNameField);
  std::vector<TFolderEntry> entries;
  for (Query.First(); !Query.Eof(); Query.Next()) {
    const jobs::SqlField name = Query.FieldByName(kNameField);
    if (name.IsNull() || name.AsString().empty()) continue;  // the row of an empty folder
    TFolderEntry entry;
    entry.Name = name.AsString();
    entry.IsFile = Query.FieldByName(kFileField).AsInteger() == 1;
    entry.SizeKB = Query.FieldByName(kSizeField).AsInt64();
    // Files are dropped here even if the agent sent them, after their row has been read.
    if (entry.IsFile && !FilesToo) continue;
    entries.push_back(std::move(entry));
  }
  // Plain string comparison, so upper-case names sort before lower-case ones.
  std::sort(entries.begin(), entries.end(), [](const TFolderEntry& A, const TFolderEntry& B) { return A.Name < B.Name; });
  return entries;
}

void MakeServerFolder(jobs::SqlQuery& Query, const std::string& Path) {
  try {
    jobs::RunSQLTemplate(Query, jobs::AgentCall(std::string(kVerbMakeDir), {Path}), true);
    // makedir answers with a reply instead of a table, so it bypasses OpenTable; a refusal throws
    // the reply's report.
    const jobs::TAgentReply reply = jobs::ReadAgentReply(Query);
    if (!reply.Success) throw EServerFolderError(reply.Report);
  } catch (const jobs::SqlError& error) {
    throw EServerFolderError(error.what());
  }
}

// Lengths are compared without trailing slashes, so "/srv/" and "/srv" count the same, and on a
// tie the earlier mount stays. Mounts "/", "/srv", "/srv/data" and the path "/srv/data/x" give
// "/srv/data".
std::string LongestMountPoint(const std::vector<std::string>& MountPoints, const std::string& Path) {
  std::string best;
  for (const std::string& mount : MountPoints) {
    if (!IsPrefixFolder(mount, Path)) continue;
    if (best.empty() || WithoutTrailingSlash(mount).size() > WithoutTrailingSlash(best).size()) best = mount;
  }
  return best;
}

std::vector<std::string> ComponentsBelow(const std::string& Root, const std::string& Path) {
  std::vector<std::string> components;
  if (!IsPrefixFolder(Root, Path)) return components;
  // The object store root keeps its full length. A local root loses its trailing slash, so the
  // rest starts with "/" and the empty first piece is dropped; "/" stays "/", giving length 1.
  const size_t rootLength = Root == kObjectStoreRoot ? Root.size() : WithoutTrailingSlash(Root).size();
  const std::string rest = Path.substr(rootLength);
  size_t start = 0;
  // "/srv/a//b/" below "/srv" leaves "/a//b/", which splits into "a" and "b". When start reaches
  // the end, slash equals start, nothing is added, and start passes the size, ending the loop.
  while (start <= rest.size()) {
    const size_t slash = std::min(rest.find('/', start), rest.size());
    if (slash > start) components.push_back(rest.substr(start, slash - start));
    start = slash + 1;
  }
  return components;
}

std::string JoinFolderPath(const std::string& Root, const std::vector<std::string>& Components) {
  std::string path = jobs::EnsureTrailingBackslash(Root);
  // Each component is followed by "/", so any non-empty list ends the path with one.
  for (const std::string& component : Components) path += component + "/";
  return path;
}

std::string WithoutTrailingSlash(const std::string& Path) {
  // The object store root is returned whole, so its "//" is never stripped.
  if (Path == kObjectStoreRoot) return Path;
  std::string path = Path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool IsAllowedNewFolderName(const std::string& Name) {
  return !jobs::IsInvalidFileName(Name) && Name != "." && Name != "..";
}

bool ShowsFile(const std::string& Name, TFileKind Kind, bool AllFiles) {
  if (AllFiles) return true;
  const std::string extension = Extension(Name);
  // Any kind other than fkBackupFiles takes the database extensions.
  if (Kind == fkBackupFiles) return extension == ".akb";
  return extension == ".mdf" || extension == ".ndf" || extension == ".ldf";
}

std::string FolderOfPath(const std::string& Path) {
  // Only "/" separates here, and the folder keeps its trailing "/"; "c.akb" alone gives "".
  const size_t slash = Path.rfind('/');
  return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

std::string FileNameOfPath(const std::string& Path) {
  const size_t slash = Path.rfind('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

}  // namespace console
