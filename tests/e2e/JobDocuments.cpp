/*
 * Builds job payloads by filling a TBackupInfo and serialising it with SaveToPayload, and wraps a
 * verb with a payload or with escaped arguments into command text. It also quotes that text as a
 * T-SQL literal or an EXEC of backupcommand.
 */
#include "tests/e2e/JobDocuments.h"

#include "jobs/model/BackupInfo.h"
#include "pipes/CommandParser.h"

namespace e2e {

std::string FullBackupPayload(const std::string& Database, const std::string& Folder, const std::string& FileName,
                              const TEncryption& Encryption, int CompressionLevel, bool Verify) {
  jobs::TBackupInfo job;
  job.CompressionLevel = CompressionLevel;
  job.VerifyFile = Verify;
  // Key type and password are copied only when KeyType is 0 or above; below 0, the job's own
  // defaults stay.
  job.UseEncryption = Encryption.KeyType >= 0;
  if (job.UseEncryption) {
    job.EncryptionType = Encryption.KeyType;
    job.Password = Encryption.ProtectedPassword;
  }
  job.FAction = jobs::baBackup;
  job.BackupType = jobs::btFull;
  job.BackupFolder = Folder;
  job.BackupFilename = FileName;
  // The job holds exactly one database entry, marked selected.
  jobs::TDBOptionInfo* entry = job.FDatabases.Add();
  entry->DatabaseName = Database;
  entry->Selected = true;
  return job.SaveToPayload();
}

std::string RestorePayload(const std::string& BackupFile, const std::string& ToDatabase,
                           const std::vector<TFileMove>& Moves, const TEncryption& Encryption) {
  jobs::TBackupInfo job;
  job.FAction = jobs::baRestore;
  jobs::TRestoreFileInfo& file = *job.FRestoreFiles.Add();
  file.FSourceFile = BackupFile;
  file.FBackupType = jobs::btFull;
  file.FRestoreToDatabase = ToDatabase;
  file.FNewDatabase = true;
  // Unlike a backup, a restore copies the key type and password as given, even when KeyType is -1.
  file.FEncryption = Encryption.KeyType;
  file.FPassword = Encryption.ProtectedPassword;
  // All moves go into a single move-target group; none is added when Moves is empty.
  if (!Moves.empty()) {
    auto& targets = *file.FMoveTargets.Add();
    for (const TFileMove& move : Moves) {
      auto* target = targets.Files.Add();
      target->LogicalName = move.LogicalName;
      target->PhysicalName = move.PhysicalName;
    }
  }
  job.BuildRestoreOptions();  // the console sends the WITH clause it built
  return job.SaveToPayload();
}

// The payload is put between double quotes as it stands: ("backup", "x") gives backup "x".
std::string JobCommand(const std::string& Verb, const std::string& Payload) { return Verb + " \"" + Payload + "\""; }

std::string VerbCommand(const std::string& Verb, const std::vector<std::string>& Arguments) {
  std::string command = Verb;
  for (size_t i = 0; i < Arguments.size(); ++i)
    command += (i == 0 ? " \"" : ", \"") + pipes::EscapeArgument(Arguments[i]) + "\"";
  return command;
}

std::string SqlLiteral(const std::string& Text) {
  std::string quoted = "'";
  // O'Brien becomes 'O''Brien'.
  for (char c : Text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

// Command goes between the quotes unchanged, so its single quotes must already be doubled.
std::string BackupCommandCall(const std::string& Command) { return "EXEC master..backupcommand '" + Command + "'"; }

}  // namespace e2e
