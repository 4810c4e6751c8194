/*
 * Wraps POSIX and Linux file calls for whole-file replacement, exclusive claims and locks,
 * throwing FileError with the path and strerror text on failure. Content that must appear whole
 * goes to a randomly named temporary file beside the target and is flushed. It is then given the
 * target name by rename, or by a hard link through /proc/self/fd, and the folder is flushed after.
 * File and ClaimedFile keep the folder descriptor open for that last step. Files that root creates
 * in a folder owned by another account are handed to that account, and several checks compare
 * device and inode so that a name swapped meanwhile is left alone.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <stdio.h>
#include <mntent.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {
namespace {

// Fail reads errno when it throws, so cleanup calls before it must save and restore errno.
[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw FileError(what + " " + path + ": " + std::strerror(errno));
}

// Loops because write may store fewer bytes than asked. EINTR retries, and a failed or zero-length
// write throws.
void WriteAll(int fd, const std::string& bytes, const std::string& path) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("cannot write", path);
    done += static_cast<size_t>(n);
  }
}

// 16 random hexadecimal digits, for a temporary file beside `path`.
std::string RandomSuffix(const std::string& path) {
  // Eight random bytes give 16 hex digits, each byte split into its high and low four bits: 0x3f
  // becomes "3f".
  unsigned char bytes[8];
  // A short result counts as failure as well as an error.
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
    Fail("cannot make a temporary name for", path);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

std::string NamePart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int OpenFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open folder", folder);
  return fd;
}

// Used on error paths so that close cannot overwrite the errno that Fail then reports.
void CloseKeepingErrno(int fd) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

// Whether `name` in `folder` is the open file `fd` (not a link, not another file).
bool NamesFile(int folder, const std::string& name, int fd) {
  struct stat named, opened;
  // AT_SYMLINK_NOFOLLOW makes a symbolic link with that name compare as the link itself, which
  // never matches the open file.
  return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &opened) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// A second name `to` in `folder` for the open file `fd`; 0 or the error number. The link
// goes to the file that is open, whatever its first name names now.
int LinkOpenFile(int fd, int folder, const std::string& to) {
  // linkat with AT_SYMLINK_FOLLOW on the descriptor's /proc entry links the inode itself, even
  // after its name was moved or removed.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), folder, to.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Gives the open file `fd`, named `from` in `folder`, the name `to` there (see
// ClaimedFile::PutInPlace). `shown` is the path the caller knows, for messages.
bool PlaceOpenFile(int fd, int folder, const std::string& from, const std::string& to, bool replace,
                   const std::string& shown) {
  // With replace the link is made under a new random name first, which the rename then
  // moves over whatever has the name.
  const std::string linked = replace ? to + ".tmp." + RandomSuffix(shown) : to;
  const int linkError = LinkOpenFile(fd, folder, linked);
  // Without replace, a taken name is a refusal rather than an error.
  if (linkError == EEXIST && !replace) return false;
  if (linkError != 0) {
    // A file system without hard links (or without /proc): the first name is moved instead.
    if (linkError != EPERM && linkError != EOPNOTSUPP && linkError != ENOENT && linkError != EMLINK) {
      errno = linkError;
      Fail("cannot name", shown);
    }
    // This rename moves the name `from`, which must still name the open file. Without replace,
    // RENAME_NOREPLACE keeps an existing target.
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), replace ? 0 : RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST && !replace) return false;
    Fail("cannot name", shown);
  }
  // The rename over `to` swaps in one step, so readers see the old file or the new one. On failure
  // the random name is removed so that no stray link stays.
  if (replace && ::renameat(folder, linked.c_str(), folder, to.c_str()) != 0) {
    const int saved = errno;
    ::unlinkat(folder, linked.c_str(), 0);
    errno = saved;
    Fail("cannot name", shown);
  }
  // The first name, usually the temporary, is removed only while it still names this file, so a
  // file that took that name meanwhile is kept.
  if (from != to && NamesFile(folder, from, fd)) ::unlinkat(folder, from.c_str(), 0);
  return true;
}

}  // namespace

// Equal texts mean the same inode with the same size and modification time to the nanosecond. A
// failed stat gives the empty text, which Read never stores.
std::string FileVersion(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return "";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// Looks up the cache under the lock but reads the file unlocked, so a slow read does not block
// other paths; two Reads of one path may both read it.
std::optional<std::string> FileContentCache::Read(const std::string& path) {
  const std::string version = FileVersion(path);
  {
    std::lock_guard<std::mutex> hold(lock_);
    const auto kept = files_.find(path);
    // A kept entry is served only when it was stored under the version the file has now.
    if (kept != files_.end() && !version.empty() && kept->second.version == version) return kept->second.content;
  }
  // The version is taken again after reading, and the content is stored only when both versions
  // match.
  std::optional<std::string> content = ReadWholeFile(path);
  std::lock_guard<std::mutex> hold(lock_);
  // A file written while it was read gets another version: it is read again next time.
  if (content && !version.empty() && FileVersion(path) == version)
    files_[path] = Kept{version, *content};
  else
    files_.erase(path);
  return content;
}

namespace {

// The rest of the open file `fd`, which it closes.
std::string ReadToEndAndClose(int fd, const std::string& path) {
  std::string content;
  // Reads in 16 KiB chunks until read returns zero, retrying EINTR. The descriptor is closed on
  // the error path and on the normal path alike.
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int saved = errno;
      ::close(fd);
      errno = saved;
      Fail("cannot read", path);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

// `path` opened for reading; -1 when it does not exist.
int OpenForReadingAll(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Only a missing file gives -1; any other failure, such as a permission denial, throws.
  if (fd < 0 && errno != ENOENT) Fail("cannot open", path);
  return fd;
}

}  // namespace

// nullopt means only that the file does not exist; an empty file gives an empty string.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  const int fd = OpenForReadingAll(path);
  if (fd < 0) return std::nullopt;
  return ReadToEndAndClose(fd, path);
}

std::optional<SecretFile> ReadSecretFile(const std::string& path) {
  const int fd = OpenForReadingAll(path);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    CloseKeepingErrno(fd);
    Fail("cannot examine", path);
  }
  SecretFile secret;
  // Permission and special bits only: a mode of 0100600 gives 0600.
  secret.mode = st.st_mode & 07777;
  secret.othersMayRead = (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
  // A file owned by anyone but root or the effective user counts as writable by others, since its
  // owner can change the mode at will.
  secret.othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (st.st_uid != 0 && st.st_uid != ::geteuid());
  secret.content = ReadToEndAndClose(fd, path);
  return secret;
}

void GiveToFolderOwner(int fd, const std::string& path) {
  // Only root can give a file to another account, so other processes return at once. A root-owned
  // folder, or one that cannot be examined, also leaves the file as it is.
  if (::geteuid() != 0) return;
  struct stat folder;
  if (::stat(FolderOf(path).c_str(), &folder) != 0 || folder.st_uid == 0) return;
  if (::fchown(fd, folder.st_uid, folder.st_gid) != 0) Fail("cannot hand over", path);
}

void WriteFileAtomically(const std::string& path, const std::string& bytes, unsigned mode) {
  struct stat existing;
  // An existing regular file keeps its own mode, while a missing file or a link takes the given
  // mode. lstat keeps a link's target mode from being copied.
  if (::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;
  // A new file of a name no one can foresee, never an existing file or a link's target.
  const std::string temp = path + ".tmp." + RandomSuffix(path);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) Fail("cannot create", temp);
  // Any failure before close removes the temporary and rethrows, so no partial file stays beside
  // the target.
  try {
    ::fchmod(fd, mode);  // umask must not narrow a mode the file already had
    GiveToFolderOwner(fd, temp);
    WriteAll(fd, bytes, temp);
    // The content reaches the disk before the name points at it.
    if (::fsync(fd) != 0) Fail("cannot flush", temp);
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    ::unlink(temp.c_str());
    Fail("cannot close", temp);
  }
  // rename replaces the target in one step, so readers see either the old content or the new.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    Fail("cannot replace", path);
  }
  // Flushing the folder makes the new name itself survive a crash.
  SyncFolder(FolderOf(path));
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open folder", folder);
  const int rc = ::fsync(fd);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  // EINVAL, given by file systems that cannot flush a folder, is ignored.
  if (rc != 0 && errno != EINVAL) Fail("cannot flush folder", folder);
}

namespace {

// An open regular file at `path` whose exclusive lock this process now holds, or -1 when
// it has a live writer, is gone or is no regular file.
int LockAbandoned(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOFOLLOW refuses a link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat opened, named;
  // The lock must be had without waiting, and the name must still name the locked file afterwards.
  // Between open and flock, another process may have removed the file and created a new one.
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      ::lstat(path.c_str(), &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::optional<ClaimedFile> ClaimedFile::Claim(const std::string& path, unsigned mode) {
  // The claim keeps this folder descriptor, so later names are made in this same folder by
  // descriptor.
  const int folder = OpenFolder(FolderOf(path));
  const std::string name = NamePart(path);
  // At most two tries: when the name exists and is abandoned, unlocked by any live holder, it is
  // removed and creation is tried once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      // From here the claim owns both descriptors, so a throw below closes them through its
      // destructor.
      ClaimedFile claim(File(fd, path), folder, name);
      // the umask may have taken bits away; nobody else can hold the lock of a new file
      if (::fchmod(fd, mode) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) Fail("cannot claim", path);
      return claim;
    }
    if (errno != EEXIST) {
      CloseKeepingErrno(folder);
      Fail("cannot create", path);
    }
    // A file that cannot be removed as abandoned, whether held by a live writer or already gone,
    // ends the loop with nullopt.
    if (!RemoveAbandonedFile(path)) break;
  }
  ::close(folder);
  return std::nullopt;
}

ClaimedFile::ClaimedFile(ClaimedFile&& other) noexcept
    : file_(std::move(other.file_)), folder_(std::exchange(other.folder_, -1)), name_(std::move(other.name_)) {}

ClaimedFile& ClaimedFile::operator=(ClaimedFile&& other) noexcept {
  if (this != &other) {
    // This claim's folder is closed before the other's is taken, and file_'s move assignment
    // releases the old file.
    if (folder_ >= 0) ::close(folder_);
    file_ = std::move(other.file_);
    folder_ = std::exchange(other.folder_, -1);
    name_ = std::move(other.name_);
  }
  return *this;
}

ClaimedFile::~ClaimedFile() {
  if (folder_ >= 0) ::close(folder_);
}

bool ClaimedFile::PutInPlace(const std::string& path, bool replace) {
  // Names are made relative to the kept folder descriptor, so only a path in the same folder is
  // accepted.
  if (FolderOf(path) != FolderOf(file_.path_)) throw FileError("cannot name " + path + ": not in the folder of " + file_.path_);
  const std::string name = NamePart(path);
  // false only without replace, when the name is taken; the claim then keeps its old name and
  // path.
  if (!PlaceOpenFile(file_.fd_, folder_, name_, name, replace, path)) return false;
  name_ = name;
  file_.path_ = path;
  if (::fsync(folder_) != 0 && errno != EINVAL) Fail("cannot flush folder of", path);
  return true;
}

void ClaimedFile::Remove() {
  // The name is removed only while it still names this file, so a file that replaced it is kept.
  if (NamesFile(folder_, name_, file_.fd_) && ::unlinkat(folder_, name_.c_str(), 0) != 0 && errno != ENOENT)
    Fail("cannot remove", file_.path_);
}

bool CreateEmptyFile(const std::string& path, unsigned mode) {
  // O_EXCL makes the existence test and the creation one step, and an existing name gives false.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0 && errno == EEXIST) return false;
  if (fd < 0) Fail("cannot create", path);
  const bool exact = ::fchmod(fd, mode) == 0;  // the umask may have taken bits away
  // The errno from fchmod survives close so that the message reports it.
  CloseKeepingErrno(fd);
  if (!exact) Fail("cannot create", path);
  return true;
}

bool RemoveAbandonedFile(const std::string& path) {
  const int fd = LockAbandoned(path);
  if (fd < 0) return false;
  // The name is removed while this process holds the lock on the file.
  const bool removed = ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
  // RENAME_NOREPLACE makes the existence test and the rename one step.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  // EINVAL or ENOSYS means the file system or kernel lacks the flag, so the link fallback follows.
  if (errno != EINVAL && errno != ENOSYS) Fail("cannot rename " + from + " to", to);
  // A file system without the flag: a hard link also refuses an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    Fail("cannot link " + from + " to", to);
  }
  ::unlink(from.c_str());
  return true;
}

void RenameReplacing(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) Fail("cannot rename " + from + " to", to);
}

bool FileExists(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a regular file counts; folders and other kinds do not.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) Fail("cannot remove", path);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // A name without a slash lies in ".", "/x" lies in "/", and "a/b/c" gives "a/b".
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

FileLock::FileLock(const std::string& lockPath, Mode mode) {
  // The lock file is created when missing and never removed, and O_NOFOLLOW refuses a link.
  fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) Fail("cannot open lock file", lockPath);
  try {
    GiveToFolderOwner(fd_, lockPath);
  } catch (const FileError&) {
    ::close(fd_);
    throw;
  }
  const int operation = mode == Mode::Exclusive ? LOCK_EX : LOCK_SH;
  // flock waits for the lock, and a signal that interrupts the wait makes it try again.
  while (::flock(fd_, operation) != 0) {
    if (errno == EINTR) continue;
    const int saved = errno;
    ::close(fd_);
    errno = saved;
    Fail("cannot lock", lockPath);
  }
}

FileLock::~FileLock() { ::close(fd_); }  // closing releases the lock

File File::OpenForReading(const std::string& path) {
  // OpenRegularFileDescriptor reports a file that is not regular as EINVAL, which gets its own
  // message.
  const int fd = OpenRegularFileDescriptor(path);
  if (fd < 0 && errno == EINVAL) throw FileError("not a regular file: " + path);
  if (fd < 0) Fail("cannot open", path);
  return File(fd, path);
}

File File::CreateForWriting(const std::string& path, unsigned mode) {
  // Removing any existing file first lets O_EXCL create a new one with this owner and mode instead
  // of writing through an old file or link. EISDIR lets the open below report a folder.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != EISDIR) Fail("cannot replace", path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) Fail("cannot create", path);
  File file(fd, path);
  if (::fchmod(fd, mode) != 0) Fail("cannot create", path);  // exactly `mode`, whatever the umask
  return file;
}

File File::CreateForPlacing(const std::string& path, unsigned mode) {
  const int folder = OpenFolder(FolderOf(path));
  // The content goes under a random temporary name. Close gives it `path`, and Release removes it
  // if Close never ran.
  const std::string temporary = NamePart(path) + ".tmp." + RandomSuffix(path);
  const int fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    CloseKeepingErrno(folder);
    Fail("cannot create", path);
  }
  File file(fd, path);
  file.folder_ = folder;
  file.temporary_ = temporary;
  // The File already holds the folder and temporary name, so a throw here removes the temporary
  // through Release.
  if (::fchmod(fd, mode) != 0) Fail("cannot create", path);  // exactly `mode`, whatever the umask
  return file;
}

File File::CreateTemporaryBeside(const std::string& path, unsigned mode) {
  // Unlike CreateForPlacing, this File names the temporary itself, and nothing renames or removes
  // it later.
  const std::string temp = path + ".tmp." + RandomSuffix(path);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) Fail("cannot create", path);  // the name the caller knows, not the temporary one
  return File(fd, temp);
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      folder_(std::exchange(other.folder_, -1)),
      temporary_(std::move(other.temporary_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // Release closes what this File held before, removing an unplaced temporary, before the
    // other's state is taken.
    Release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    folder_ = std::exchange(other.folder_, -1);
    temporary_ = std::move(other.temporary_);
  }
  return *this;
}

File::~File() { Release(); }

// Closes what is open; a new file that was never put in place goes.
void File::Release() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (folder_ < 0) return;
  // A temporary name still held means Close never placed the file.
  if (!temporary_.empty()) ::unlinkat(folder_, temporary_.c_str(), 0);
  ::close(std::exchange(folder_, -1));
  temporary_.clear();
}

std::size_t File::Read(void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    // Returns the count read, with 0 at end of file; EINTR retries.
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) Fail("cannot read", path_);
  }
}

std::size_t File::ReadAt(void* buffer, std::size_t size, long long offset) const {
  for (;;) {
    // pread leaves the file offset unchanged, so ReadAt does not disturb Read.
    const ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) Fail("cannot read", path_);
  }
}

std::size_t File::Write(const void* buffer, std::size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && done > 0) break;  // a full disk or size limit after some bytes: a short write
    if (n < 0) Fail("cannot write", path_);
    // A zero result also ends the loop, so callers compare the count with size, as
    // LoadOrCreateKeyFile does.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void File::Sync() const {
  if (::fsync(fd_) != 0) Fail("cannot flush", path_);
}

// Starts writeback without waiting; the result is ignored, so it gives no durability.
void File::StartWriteback() const { (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE); }

void File::Close() {
  if (fd_ < 0) return;
  if (folder_ >= 0) {
    // Syncing first keeps the target name from pointing at incomplete content after a crash.
    Sync();
    // Replace is true, so an existing file with the target name is overwritten in one step.
    PlaceOpenFile(fd_, folder_, temporary_, NamePart(path_), true, path_);
    temporary_.clear();
    if (::fsync(folder_) != 0 && errno != EINVAL) Fail("cannot flush folder of", path_);
    ::close(std::exchange(folder_, -1));
  }
  const int rc = ::close(std::exchange(fd_, -1));
  if (rc != 0) Fail("cannot close", path_);
}

void File::RemoveName() const {
  struct stat named, opened;
  // The path is removed only while it names this open file; a missing name or a different file is
  // left alone without error.
  if (::lstat(path_.c_str(), &named) != 0 || ::fstat(fd_, &opened) != 0) return;
  if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) return;
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) Fail("cannot remove", path_);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int OpenRegularFileDescriptor(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO and O_NOCTTY from adopting a terminal. A
  // regular file is then set back to blocking.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const int flags = regular ? ::fcntl(fd, F_GETFL) : -1;
  if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) return fd;
  // A file that is not regular reports EINVAL, whatever fstat or fcntl set.
  const int saved = regular ? errno : EINVAL;
  ::close(fd);
  errno = saved;
  return -1;
}

std::FILE* OpenRegularFileForReading(const std::string& path) {
  const int fd = OpenRegularFileDescriptor(path);
  if (fd < 0) return nullptr;
  // On success the stream owns the descriptor, and closing the stream closes it.
  std::FILE* stream = ::fdopen(fd, "rb");
  if (!stream) CloseKeepingErrno(fd);
  return stream;
}

FileKind KindOfFile(const std::string& path) {
  struct stat st;
  // Opening examines the file behind any link. When it cannot be opened, stat tells a missing file
  // from other cases.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    const bool examined = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!examined) return FileKind::Other;
  } else if (::stat(path.c_str(), &st) != 0) {
    // ENOTDIR, where part of the path is no folder, also counts as missing.
    return errno == ENOENT || errno == ENOTDIR ? FileKind::Missing : FileKind::Other;
  }
  return S_ISREG(st.st_mode) ? FileKind::Regular : FileKind::Other;
}

std::optional<long long> FileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<long long>(st.st_size);
}

bool IsFileInUse(const std::string& path) {
  if (!FileExists(path)) return false;
  // A file that cannot be opened for reading and writing counts as in use.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;
  // In use means another open file holds a flock lock; any lock the probe gets is dropped by its
  // close.
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return locked;
}

std::vector<std::string> MountedFileSystems() {
  // The root comes first, followed by each mount point from /proc/self/mounts once, in table
  // order, even when it is mounted several times. An unreadable table leaves only the root.
  std::vector<std::string> mounts{"/"};
  FILE* table = ::setmntent("/proc/self/mounts", "r");
  if (!table) return mounts;
  struct mntent entry;
  // getmntent_r keeps each entry's strings in buffer, so dir is copied before the next entry
  // overwrites them.
  char buffer[4096];
  while (::getmntent_r(table, &entry, buffer, sizeof buffer)) {
    const std::string dir = entry.mnt_dir;
    bool seen = false;
    for (const auto& m : mounts) seen = seen || m == dir;
    if (!seen) mounts.push_back(dir);
  }
  ::endmntent(table);
  return mounts;
}

}  // namespace platform
