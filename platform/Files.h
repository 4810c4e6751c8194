#pragma once
// A thin file layer over POSIX: whole-file atomic replacement, cross-process locks,
// block reads and writes that report short writes, and the list of mounted file systems.
// Every error is a platform::FileError whose text names the file and the system's reason.
// All functions may be called from any thread; a File object belongs to one thread at a time.
#include <cstddef>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole content of `path`, or nullopt when it does not exist.
std::optional<std::string> ReadWholeFile(const std::string& path);

// What changes whenever the file at `path` is replaced or written: its device, inode, size
// and modification time as one text; empty when it cannot be looked at (it is missing).
std::string FileVersion(const std::string& path);

// Small files read often, read again only once their version (FileVersion) changed: one
// stat instead of a whole read while a file stays as it was. Thread-safe.
class FileContentCache {
 public:
  // As ReadWholeFile.
  std::optional<std::string> Read(const std::string& path);

 private:
  struct Kept {
    std::string version;
    std::string content;
  };
  std::mutex lock_;
  std::map<std::string, Kept> files_;  // by path
};

// A settings file that root makes in a folder of another account (a service's own folder)
// is given to that account, so that the service it belongs to can go on reading and
// replacing it: WriteFileAtomically, FileLock and GiveToFolderOwner do so. Elsewhere, and
// for other callers, a file belongs to its maker.
// Gives the open file `fd` named `path` to the owner and group of the folder it is in
// when this process runs as root and the folder's owner is not root.
void GiveToFolderOwner(int fd, const std::string& path);

// Replaces `path` with `bytes` so that a reader sees either the old or the new content,
// also after a crash: temporary file beside it, fsync, rename, fsync of the folder.
// The temporary file has a random name and is created exclusively, never through a link;
// a link at `path` is replaced, its target left alone. The file gets `mode` when it is
// new and keeps its mode when it existed; its owner is as GiveToFolderOwner says.
void WriteFileAtomically(const std::string& path, const std::string& bytes, unsigned mode);

// fsync of a folder, so that a rename or removal inside it is durable.
void SyncFolder(const std::string& folder);

// An open file for block-wise copying. Owned by one thread at a time.
class File {
 public:
  // `path` opened for reading when it is a regular file. Like OpenRegularFileDescriptor it
  // never blocks and judges the file it opened.
  static File OpenForReading(const std::string& path);
  // A new file at `path`, created exclusively with exactly `mode` (whatever the umask) and
  // never through a link: what had the name is removed first (a link, never its target).
  // Fails when something takes the name again before the file is made.
  static File CreateForWriting(const std::string& path, unsigned mode = 0600);
  // A new file for `path` that takes that name only once it is complete. It is written
  // under an unforeseeable name in the folder of `path`, created as CreateForWriting
  // creates; Close gives the written file the name through a descriptor of that folder,
  // replacing what has the name (a link there is replaced, its target never written).
  // Destroyed without a good Close, it is removed and `path` stays as it was. Path() is
  // `path`.
  static File CreateForPlacing(const std::string& path, unsigned mode = 0600);
  // A new file of an unforeseeable name beside `path` ("<path>.tmp.<16 hex digits>"),
  // created exclusively with `mode` (less the umask) and never through a link. Path() names it.
  static File CreateTemporaryBeside(const std::string& path, unsigned mode);
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();

  // Reads up to `size` bytes; 0 at the end of the file.
  std::size_t Read(void* buffer, std::size_t size);
  // Reads up to `size` bytes from `offset`, leaving the file position alone; 0 at the end.
  std::size_t ReadAt(void* buffer, std::size_t size, long long offset) const;
  // Writes up to `size` bytes and returns how many were written (less on a full disk).
  std::size_t Write(const void* buffer, std::size_t size);
  // Flushes the file's data, whichever descriptor wrote it, to the device.
  void Sync() const;
  // Asks the device to start writing the data written so far, without waiting for it, so
  // that a later Sync waits for less. A failure shows in that Sync.
  void StartWriteback() const;
  // Closes now, reporting a failure that close itself detects. A file of CreateForPlacing
  // is flushed to the disk and put in place first.
  void Close();
  const std::string& Path() const { return path_; }
  // Removes the name Path() when it still names this open file (not a link or another file
  // put there since); a name that is gone is no error.
  void RemoveName() const;
  // The open descriptor, still owned by this object (a user that keeps it dups it).
  int Descriptor() const { return fd_; }

 private:
  friend class ClaimedFile;
  File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  void Release();
  int fd_ = -1;
  std::string path_;
  int folder_ = -1;         // a file of CreateForPlacing: the folder it is written in
  std::string temporary_;   // and its name there until Close
};

// A new file that this process writes, marked as taken by an exclusive lock held while
// the object lives. The lock goes with its process, also on kill -9, so another process
// can tell a file being written from one whose writer died. Everything after the claim
// works on the claimed file itself and on a descriptor of its folder opened at the claim:
// a name swapped meanwhile (for a link, a FIFO, another file) redirects nothing.
class ClaimedFile {
 public:
  // Creates `path` with exactly `mode` (whatever the umask), never through a link. A
  // file of that name whose writer is gone is replaced; nullopt when a live writer
  // holds it or something else (a link, a folder) has the name.
  static std::optional<ClaimedFile> Claim(const std::string& path, unsigned mode);
  ClaimedFile(ClaimedFile&& other) noexcept;
  ClaimedFile& operator=(ClaimedFile&& other) noexcept;
  ~ClaimedFile();  // gives the claim up; the file stays

  // The claimed file, open for reading and writing.
  File& Content() { return file_; }
  const File& Content() const { return file_; }
  // Gives the claimed file the name `path`, which must be in the claim's folder. With
  // `replace`, what has that name is replaced (a link, never its target); without, the
  // file takes the name only when nothing has it: false then, and nothing changed. The
  // file named is the claimed one, also when its first name was taken away meanwhile;
  // that name is removed when it still names the file. Throws FileError otherwise.
  bool PutInPlace(const std::string& path, bool replace);
  // Removes the file's current name when it still names the claimed file.
  void Remove();

 private:
  ClaimedFile(File file, int folder, std::string name)
      : file_(std::move(file)), folder_(folder), name_(std::move(name)) {}
  File file_;
  int folder_ = -1;
  std::string name_;  // the file's name in folder_
};

// Creates `path` as an empty file with exactly `mode`, exclusively and never through a
// link; false when something has the name already (a file, a link, a folder).
bool CreateEmptyFile(const std::string& path, unsigned mode);

// Removes the regular file `path` when no ClaimedFile holds it (its writer died). True
// when it was removed.
bool RemoveAbandonedFile(const std::string& path);

// Renames `from` to `to` unless `to` exists: then false, and both stay as they were.
bool RenameWithoutReplacing(const std::string& from, const std::string& to);
// Renames `from` to `to`, replacing a file that has that name.
void RenameReplacing(const std::string& from, const std::string& to);

bool FileExists(const std::string& path);
// Removes a file; a missing file is not an error.
void RemoveFile(const std::string& path);
// The folder part of `path` ("." when it has none).
std::string FolderOf(const std::string& path);

// An advisory lock (flock) on `lockPath`, created when missing (never through a link),
// held until destruction.
// Locks conflict between processes and between two FileLock objects of one process.
class FileLock {
 public:
  enum class Mode { Shared, Exclusive };
  FileLock(const std::string& lockPath, Mode mode);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

// True when both paths name one existing file (after links are followed).
bool SameFile(const std::string& a, const std::string& b);

// A secret handed to a program in a file (a password file): its content and what the file
// lets other accounts do. The file is judged as it was opened, through the descriptor that
// is read: a link by its target, and a file put in place of a checked one is the one judged.
// A pipe (a shell's <(...)) is read as it comes.
struct SecretFile {
  std::string content;
  unsigned mode = 0;            // its permission bits
  bool othersMayRead = false;   // its group or other accounts may read it
  bool othersMayWrite = false;  // its group or others may write it, or it belongs to an account
                                // other than root and this process's own (which may change it)
};
// nullopt when `path` does not exist; FileError naming it when it cannot be opened or read.
std::optional<SecretFile> ReadSecretFile(const std::string& path);

// What `path` names, found without blocking: a FIFO, device or socket could hold a
// reader in open() for ever, so the check opens with O_NONBLOCK and looks at the open
// file (or, when it may not be opened, at the name).
enum class FileKind { Missing, Regular, Other };
FileKind KindOfFile(const std::string& path);

// `path` opened read-only as a descriptor the caller owns (close), when it is a regular
// file; -1 with errno set when it cannot be opened, and with EINVAL when it is no regular
// file. Like KindOfFile it never blocks, and it judges the file it opened, so a FIFO put in
// place of a checked file cannot hold the reader: what it checked is what is read.
int OpenRegularFileDescriptor(const std::string& path);
// The same as a stdio stream, the caller owning it (fclose); nullptr and errno as above.
std::FILE* OpenRegularFileForReading(const std::string& path);

// Size in bytes, or nullopt when the file is missing or cannot be examined.
std::optional<long long> FileSize(const std::string& path);

// True when the file exists and cannot be opened for reading and writing, or another
// open file holds an exclusive lock on it (the system's writers lock what they write).
bool IsFileInUse(const std::string& path);

// Mount points of the mounted file systems, "/" first, then in the order of the mount table.
std::vector<std::string> MountedFileSystems();

}  // namespace platform
