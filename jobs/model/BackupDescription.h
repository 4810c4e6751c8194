#pragma once
// The description block of a backup file: a fixed-width 300-character text in the
// file's description area saying when the backup started, its type, the backup set's
// identifier, the four LSNs that place it in the backup chain, the database and the
// server. The backup run writes it after the backup; the header reader turns it back
// into one record (with the file's key type) for the "RestoreHeader" answer. Layout in
// FORMAT-description.md. Pure functions; any thread.
#include <cstddef>
#include <string>

#include "codec/BackupStreamHeader.h"

namespace jobs {

inline constexpr std::size_t kDescriptionSize = 300;

struct TBackupDescription {
  double StartTime = 0;  // day number of the database's start in the backup run
  std::string BackupType;  // "D", "I", "L" or "F"
  std::string BackupSetUUID;  // empty when msdb gave none
  std::string FirstLSN = "0";  // decimal text; "0" when msdb gave none
  std::string LastLSN = "0";
  std::string CheckpointLSN = "0";
  std::string DatabaseBackupLSN = "0";
  std::string DatabaseName;
  std::string ServerName;
  // The recovery forks the backup begins and ends on, "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"
  // in upper case; both empty when unknown (older files, or names too long to leave room).
  std::string FirstForkGUID;
  std::string LastForkGUID;

  bool operator==(const TBackupDescription&) const = default;
};

// The 300 characters of the block. The start time is written with "." as decimal mark.
// A value wider than its field is cut to the field (never a split UTF-8 character, the
// rest blank-filled), so every later field keeps its position. Known forks follow the
// names behind a zero byte where they fit, which readers that end the text at its first
// zero byte never see.
std::string FormatBackupDescription(const TBackupDescription& Description);

// The fields of a block, trimmed. The start time may carry "." or "," as decimal mark;
// the database is the text before the first "*" of the name area and the server up to
// 100 characters after it (no "*": all of it is the server). A shorter text reads as if
// blank-filled. The names end at a zero byte; the forks after it are read when they are
// well formed, else left empty. Throws HelperError when the start time is no number.
TBackupDescription ParseBackupDescription(const std::string& Text);

// What the header reader answers: the block, the file's key type (-1 not encrypted, 0 or
// 1 the key hash) and the backup set header that starts its data.
struct TBackupHeader {
  TBackupDescription Description;
  int Encryption = -1;
  codec::TBackupStreamHeader Stream;
};

// One column of the header reader's one-row table: name, type ("datetime", "char",
// "int") and size (0: none).
struct TBackupHeaderColumn {
  const char* Name;
  const char* Type;
  int Size;
};

// The table's columns in order; "encryption" holds the file's key type (-1 not
// encrypted, 0 or 1 the key hash).
inline constexpr TBackupHeaderColumn kBackupHeaderColumns[] = {
    {"start_time", "datetime", 0},     {"backup_type", "char", 1},     {"backup_set_uuid", "char", 50},
    {"encryption", "int", 0},          {"first_lsn", "char", 30},      {"last_lsn", "char", 30},
    {"checkpoint_lsn", "char", 30},    {"database_backup_lsn", "char", 30}, {"dbname", "char", 50},
    {"servername", "char", 50},
};

}  // namespace jobs
