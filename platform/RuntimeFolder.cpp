/*
 * Makes and checks the runtime folder and the folders below it. PrepareRuntimeFolders walks
 * `below` one slash-separated part at a time and passes each folder to PrepareFolder.
 * PrepareFolder makes the folder when it is missing, then requires IsTrustedFolder. The first
 * failure stops the walk and leaves its reason in `error`.
 */
#include "platform/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Messages.h"
#include "platform/Paths.h"

namespace platform {
namespace {

constexpr unsigned kFolderMode = 0755;

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

bool PrepareFolder(const std::string& folder, std::string* error) {
  // EEXIST is fine here, since IsTrustedFolder then checks the existing entry; ENOENT means
  // parents are missing.
  if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) {
    if (errno != ENOENT) return Fail(error, folder + ": " + std::strerror(errno));
    if (!MakeDirs(folder, kFolderMode, error)) return false;  // missing parents
  }
  return IsTrustedFolder(folder, error);
}

}  // namespace

bool IsTrustedFolder(const std::string& folder, std::string* error) {
  struct stat st;
  // lstat does not follow a link, so a link fails S_ISDIR.
  if (::lstat(folder.c_str(), &st) != 0) return Fail(error, folder + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return Fail(error, msg::kFolderNotAFolder + folder);
  // Only root or the effective account may own the folder.
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) return Fail(error, msg::kFolderOfAnotherAccount + folder);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return Fail(error, msg::kFolderWritableByOthers + folder);
  return true;
}

bool PrepareRuntimeFolders(const std::string& below, std::string* error) {
  std::string folder = RuntimeDir();
  if (!PrepareFolder(folder, error)) return false;
  // "arkwell/sub" prepares RuntimeDir() + "/arkwell", then RuntimeDir() + "/arkwell/sub".
  for (size_t start = 0; start < below.size();) {
    size_t end = below.find('/', start);
    if (end == std::string::npos) end = below.size();
    folder += "/" + below.substr(start, end - start);
    if (!PrepareFolder(folder, error)) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace platform
