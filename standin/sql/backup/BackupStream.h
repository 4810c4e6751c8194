#pragma once
// The stand-in's native backup format (BACKUP-FORMAT.md): a header frame, one frame
// per data file copied, one frame of log records, a trailer frame; each frame carries
// its own checksum. A disk file may hold several sets one after another. The writer and reader work on a BackupMedia and never hold more
// than one transfer buffer of the stream.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "standin/sql/backup/BackupMedia.h"
#include "standin/sql/store/DatabaseLog.h"

namespace standin::sql {

struct BackupFileInfo {
  int fileid = 1;
  int groupid = 1;       // 0 for a log file
  std::string logical_name;
  std::string physical_name;
  std::string group_name;  // empty for a log file
  int64_t size_bytes = 0;
  int64_t maxsize_pages = -1;
  int64_t growth = 0;
  int status = 0;
  bool present = true;   // its pages are in this backup
};

struct BackupHeader {
  char type = 'D';  // 'D' full, 'I' differential, 'L' log, 'F' file or file group
  std::string database_name, server_name, machine_name, user_name;
  std::string backup_set_uuid, family_guid, differential_base_guid;
  // The recovery forks the backup begins and ends on; they differ only for a log backup
  // that holds the start of a fork, at fork_point_lsn. Empty in streams written before
  // forks were recorded: then nothing is known of them.
  std::string first_recovery_fork_guid, last_recovery_fork_guid;
  int64_t fork_point_lsn = 0;
  std::string recovery_model;  // "FULL", "SIMPLE", "BULK_LOGGED"
  std::string database_creation_date, start_date;
  int64_t first_lsn = 0, last_lsn = 0, checkpoint_lsn = 0, database_backup_lsn = 0, differential_base_lsn = 0;
  int compatibility_level = 90;
  int database_version = 611;
  std::vector<BackupFileInfo> files;
};

struct BackupTrailer {
  std::string finish_date;
  int64_t pages = 0;
  int64_t bytes = 0;
};

// Throws MediaError for a failing media; a thrown media error leaves the stream unusable.
class BackupStreamWriter {
 public:
  explicit BackupStreamWriter(BackupMedia& media) : media_(media) {}
  void Header(const BackupHeader& header);
  // Copies `size` bytes of the open file `fd` as the data of file `fileid`.
  void FileData(int fileid, int fd, int64_t size);
  void LogRecords(const std::vector<LogRecord>& records);
  void Trailer(const BackupTrailer& trailer);  // also finishes the media
  int64_t bytes() const { return bytes_; }
  // Called on the writer's thread after each buffer went to the media, with bytes();
  // may throw to end the backup (a cancel).
  void set_on_sent(std::function<void(int64_t)> on_sent) { on_sent_ = std::move(on_sent); }

 private:
  void Put(const void* data, size_t size);
  void Flush();
  void Frame(uint32_t tag, uint32_t id, const std::string& payload);

  BackupMedia& media_;
  uint8_t* buffer_ = nullptr;
  size_t used_ = 0;
  int64_t bytes_ = 0;
  std::function<void(int64_t)> on_sent_;
};

// What a reader meets, in stream order. Throws MediaError; a damaged stream throws
// StreamDamaged.
struct StreamDamaged : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class BackupStreamReader {
 public:
  explicit BackupStreamReader(BackupMedia& media) : media_(media) {}
  // True when the media holds nothing more: no further backup set follows.
  bool AtEnd();
  // Reads and checks the header; StreamDamaged when the media holds no backup.
  BackupHeader ReadHeader();
  // Passes over the rest of the set whose header was read, without checking its data.
  void SkipRest();
  // Reads frames to the end. `file_sink` gets a file's data piece by piece (it may be
  // empty: the data is then only checked); `records` gets the log records.
  BackupTrailer ReadRest(const std::function<void(int fileid, const uint8_t*, size_t)>& file_sink,
                         std::vector<LogRecord>* records);

 private:
  void Get(void* out, size_t size);
  void Skip(uint64_t bytes);
  size_t Available(const uint8_t** data, size_t most);
  std::string Payload(uint64_t size, uint64_t* checksum);

  BackupMedia& media_;
  const uint8_t* piece_ = nullptr;
  size_t piece_left_ = 0;
};

// The checksum of the format: two 64-bit running sums over little-endian 64-bit words.
class StreamChecksum {
 public:
  void Update(const uint8_t* data, size_t size);
  uint64_t Final() const;

 private:
  uint64_t a_ = 1, b_ = 0, length_ = 0;
  uint8_t pending_[8] = {};
  size_t pending_size_ = 0;
};

}  // namespace standin::sql
