#pragma once
// A file of the ".akb" container's own format, whole and readable, whose data is no backup:
// Chunks stored chunks of one byte each after a description of a full backup of Database.
#include <string>

#include "codec/AKBFile.h"
#include "jobs/model/BackupDescription.h"

namespace e2e {

inline void WriteNotABackup(const std::string& Path, const std::string& Database, int Chunks) {
  codec::TAKBFile file(Path, codec::kOpenCreate, -1, 0, "");
  jobs::TBackupDescription description;
  description.BackupType = "D";
  description.DatabaseName = Database;
  file.SetDescription(jobs::FormatBackupDescription(description));
  for (int i = 0; i < Chunks; ++i) {
    const char byte = static_cast<char>(i);
    file.Write(&byte, 1);
    file.Flush();
  }
}

}  // namespace e2e
