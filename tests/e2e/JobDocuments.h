#pragma once
// Job documents and command texts as the console sends them through backupcommand: a full
// backup of one database into a folder, and a restore of one ".akb" file under another
// database name with its files moved. Pure functions; any thread.
#include <string>
#include <vector>

namespace e2e {

struct TFileMove {
  std::string LogicalName;
  std::string PhysicalName;
};

// How a backup file is encrypted: its key type (0 AES 128, 1 AES 256, below 0 none) and
// the password in the protected form the agent opens (jobs/JobPassword.h).
struct TEncryption {
  int KeyType = -1;
  std::string ProtectedPassword;
};

// The payload of a full backup of Database into Folder/FileName.akb, compressed at the
// job's CompressionLevel (file mode CompressionLevel + 1), verified when Verify is set.
std::string FullBackupPayload(const std::string& Database, const std::string& Folder, const std::string& FileName,
                              const TEncryption& Encryption = {}, int CompressionLevel = 0, bool Verify = false);
// The payload of a restore of BackupFile (a full backup) into ToDatabase, with RECOVERY,
// REPLACE and a MOVE for each of Moves.
std::string RestorePayload(const std::string& BackupFile, const std::string& ToDatabase,
                           const std::vector<TFileMove>& Moves, const TEncryption& Encryption = {});

// Verb "payload": the command text of a job (the payload holds no quote).
std::string JobCommand(const std::string& Verb, const std::string& Payload);
// Verb "arg1", "arg2"...: arguments escaped as the console escapes them, for the agent's
// parser and for the T-SQL string literal the command travels in.
std::string VerbCommand(const std::string& Verb, const std::vector<std::string>& Arguments);
// The T-SQL call of the procedure. REQUIRES: Command made by JobCommand or VerbCommand
// (its single quotes are already doubled).
std::string BackupCommandCall(const std::string& Command);
// Text between single quotes in T-SQL, every quote inside doubled.
std::string SqlLiteral(const std::string& Text);

}  // namespace e2e
