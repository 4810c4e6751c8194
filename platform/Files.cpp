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

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw FileError(what + " " + path + ": " + std::strerror(errno));
}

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
  unsigned char bytes[8];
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

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    Fail("cannot open", path);
  }
  std::string content;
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

void WriteFileAtomically(const std::string& path, const std::string& bytes, unsigned mode) {
  struct stat existing;
  if (::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;
  // A new file of a name no one can foresee, never an existing file or a link's target.
  const std::string temp = path + ".tmp." + RandomSuffix(path);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) Fail("cannot create", temp);
  try {
    ::fchmod(fd, mode);  // umask must not narrow a mode the file already had
    WriteAll(fd, bytes, temp);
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
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    Fail("cannot replace", path);
  }
  SyncFolder(FolderOf(path));
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open folder", folder);
  const int rc = ::fsync(fd);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  if (rc != 0 && errno != EINVAL) Fail("cannot flush folder", folder);
}

void SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open", path);
  const bool synced = ::fsync(fd) == 0;
  const int saved = errno;
  ::close(fd);
  errno = saved;
  if (!synced) Fail("cannot flush", path);
}

namespace {

// An open regular file at `path` whose exclusive lock this process now holds, or -1 when
// it has a live writer, is gone or is no regular file.
int LockAbandoned(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat opened, named;
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      ::lstat(path.c_str(), &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::optional<ClaimedFile> ClaimedFile::Claim(const std::string& path, unsigned mode) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      ClaimedFile claim(fd);
      // the umask may have taken bits away; nobody else can hold the lock of a new file
      if (::fchmod(fd, mode) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) Fail("cannot claim", path);
      return claim;
    }
    if (errno != EEXIST) Fail("cannot create", path);
    if (!RemoveAbandonedFile(path)) return std::nullopt;
  }
  return std::nullopt;
}

ClaimedFile::ClaimedFile(ClaimedFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ClaimedFile& ClaimedFile::operator=(ClaimedFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ClaimedFile::~ClaimedFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool RemoveAbandonedFile(const std::string& path) {
  const int fd = LockAbandoned(path);
  if (fd < 0) return false;
  const bool removed = ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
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
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) Fail("cannot remove", path);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

FileLock::FileLock(const std::string& lockPath, Mode mode) {
  fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) Fail("cannot open lock file", lockPath);
  const int operation = mode == Mode::Exclusive ? LOCK_EX : LOCK_SH;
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
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open", path);
  return File(fd, path);
}

File File::CreateForWriting(const std::string& path, unsigned mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) Fail("cannot create", path);
  return File(fd, path);
}

File File::CreateTemporaryBeside(const std::string& path, unsigned mode) {
  const std::string temp = path + ".tmp." + RandomSuffix(path);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) Fail("cannot create", path);  // the name the caller knows, not the temporary one
  return File(fd, temp);
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t File::Read(void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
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
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void File::Sync() {
  if (::fsync(fd_) != 0) Fail("cannot flush", path_);
}

void File::Close() {
  if (fd_ < 0) return;
  const int rc = ::close(std::exchange(fd_, -1));
  if (rc != 0) Fail("cannot close", path_);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::FILE* OpenRegularFileForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const int flags = regular ? ::fcntl(fd, F_GETFL) : -1;
  std::FILE* stream = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? ::fdopen(fd, "rb") : nullptr;
  if (stream) return stream;
  const int saved = regular ? errno : EINVAL;
  ::close(fd);
  errno = saved;
  return nullptr;
}

FileKind KindOfFile(const std::string& path) {
  struct stat st;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    const bool examined = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!examined) return FileKind::Other;
  } else if (::stat(path.c_str(), &st) != 0) {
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
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return locked;
}

std::vector<std::string> MountedFileSystems() {
  std::vector<std::string> mounts{"/"};
  FILE* table = ::setmntent("/proc/self/mounts", "r");
  if (!table) return mounts;
  struct mntent entry;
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
