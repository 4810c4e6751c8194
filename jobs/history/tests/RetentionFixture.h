#pragma once
// Backup histories for retention tests: weekly full, daily differential and hourly log
// backups of a database whose LSNs chain as the server's do, the bytes of a backup file
// holding such a header (written by the real file writer), and an independent check of
// which points in time a set of backups can still restore to.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "codec/AKBFile.h"
#include "jobs/history/LogStorage.h"
#include "jobs/model/BackupDescription.h"

namespace retention_fixture {

inline constexpr double kHour = 1.0 / 24;

struct Backup {
  std::string Name;  // file name, unique across databases
  jobs::TBackupDescription Header;
  double Time() const { return Header.StartTime; }
};

// Backups of Database on Server from day number Start for Days days: a full at 00:00 of
// every seventh day from the first, a differential at 00:00 of the others, a log every
// StepHours hours between; oldest first. Between two backups the database changes, so each
// log holds something.
inline std::vector<Backup> History(const std::string& Database, const std::string& Server, double Start, int Days,
                                   int StepHours = 1) {
  std::vector<Backup> backups;
  std::int64_t next = 1000;  // the next LSN the database writes
  std::int64_t logChain = 0, fullCheckpoint = 0;
  const auto add = [&](const char* Type, double Time) {
    next += 10;  // changes since the last backup
    jobs::TBackupDescription h;
    h.StartTime = Time;
    h.BackupType = Type;
    h.DatabaseName = Database;
    h.ServerName = Server;
    h.BackupSetUUID = Database + "-" + std::to_string(backups.size());
    if (h.BackupType == "L") {
      h.FirstLSN = std::to_string(logChain);
      h.LastLSN = std::to_string(next);
      h.CheckpointLSN = h.DatabaseBackupLSN = std::to_string(fullCheckpoint);
      logChain = next;
    } else {
      const std::int64_t checkpoint = next++;
      h.FirstLSN = h.CheckpointLSN = std::to_string(checkpoint);
      h.LastLSN = std::to_string(checkpoint + 1);
      h.DatabaseBackupLSN = std::to_string(fullCheckpoint);
      if (h.BackupType == "D") {
        fullCheckpoint = checkpoint;
        if (logChain == 0) logChain = checkpoint;
      }
    }
    char name[96];
    std::snprintf(name, sizeof name, "%s_%s_%04zu.akb", Database.c_str(), Type, backups.size());
    backups.push_back({name, h});
  };
  for (int day = 0; day < Days; ++day) {
    add(day % 7 == 0 ? "D" : "I", Start + day);
    for (int hour = StepHours; hour < 24; hour += StepHours) add("L", Start + day + hour * kHour);
  }
  return backups;
}

// The bytes of a small backup file whose description is Header's. One file is written by
// TAKBFile; the others differ from it only in their description area, which is plain.
inline std::vector<std::uint8_t> FileBytes(const jobs::TBackupDescription& Header) {
  static const std::vector<std::uint8_t> written = [] {
    std::vector<std::uint8_t> bytes;
    char path[] = "/tmp/arkwell-retention-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return bytes;
    {
      codec::TAKBFile file(fd, path, codec::kOpenCreate, 0, 0, "");
      file.SetDescription(std::string(jobs::kDescriptionSize, ' '));
      file.Write("backup data", 11);
    }
    std::uint8_t block[4096];
    for (ssize_t n; (n = ::pread(fd, block, sizeof block, static_cast<off_t>(bytes.size()))) > 0;)
      bytes.insert(bytes.end(), block, block + n);
    ::close(fd);
    ::unlink(path);
    return bytes;
  }();
  std::vector<std::uint8_t> bytes = written;
  const std::string description = jobs::FormatBackupDescription(Header);
  std::copy(description.begin(), description.end(), bytes.begin() + codec::kAkbHeaderSize);
  return bytes;
}

// Writes B into Folder as a file with its header's time as its own (half a minute later).
inline void WriteBackupFile(const std::filesystem::path& Folder, const Backup& B) {
  const std::vector<std::uint8_t> bytes = FileBytes(B.Header);
  std::ofstream(Folder / B.Name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const auto now = std::chrono::system_clock::now();
  const double today = jobs::LocalDayNumber(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
  const auto age = std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::duration<double>((today - B.Time()) * 86400.0 - 30));
  std::filesystem::last_write_time(Folder / B.Name, std::chrono::file_clock::from_sys(now - age));
}

// Whether the backups of one database in Set restore it to the point At: a full backup
// taken at or before it, optionally a differential of that full backup at or before it,
// then log backups each starting where the restored data ends, up to one taken at or after
// the point.
inline bool Restores(const std::vector<Backup>& Set, double At) {
  const auto lsn = [](const std::string& Text) { return std::stoll(Text); };
  for (const Backup& full : Set) {
    if (full.Header.BackupType != "D" || full.Time() > At) continue;
    std::vector<const Backup*> bases{&full};
    for (const Backup& d : Set)
      if (d.Header.BackupType == "I" && d.Time() <= At && d.Header.DatabaseBackupLSN == full.Header.CheckpointLSN)
        bases.push_back(&d);
    for (const Backup* base : bases) {
      if (base->Time() == At) return true;
      std::int64_t reached = lsn(base->Header.LastLSN);
      double time = base->Time();
      for (bool moved = true; moved;) {
        moved = false;
        for (const Backup& log : Set) {
          if (log.Header.BackupType != "L" || log.Time() <= time) continue;
          if (lsn(log.Header.FirstLSN) > reached || lsn(log.Header.LastLSN) < reached) continue;
          if (log.Time() >= At) return true;
          reached = lsn(log.Header.LastLSN);
          time = log.Time();
          moved = true;
          break;
        }
      }
    }
  }
  return false;
}

}  // namespace retention_fixture
