#pragma once
// Fact records of one SQL Server instance as the server model holds them: the server,
// its agent and each of its databases. Plain values, filled by the refresh steps and read
// by the console's views and the agent's jobs. Times are day numbers; sizes are in KB.
#include <cstdint>
#include <string>

namespace jobs {

struct TServerProperties {
  std::string ProductVersion;
  // The instance as the server names itself, whatever name reached it; "" = the default.
  std::string InstanceName;
  std::string TimeZone;  // "GMT" + hour offset from UTC + ":00", e.g. "GMT-5:00"
  std::string Collation;
  bool IsClustered = false;
  std::string Platform;
  std::string SQLAgentState;  // as the server reports it; "Not Installed." once a query failed
  std::string DataDirectory;
  std::string LogDirectory;
  std::string BackupDirectory;  // the server's own backup folder, as written; empty when it names none
  std::string LoginName;  // as the server sees the login
};

struct TServiceProperties {
  bool Installed = false;  // the agent's procedure exists in master
  std::string Version;     // the agent's version, or "Not Installed."
};

struct TDatabaseProperties {
  std::string Name;
  std::string DisplayName;  // Name plus its state suffix (DatabaseDisplayName)
  double CreationDate = 0;
  std::int64_t DataSize = 0;
  std::int64_t LogSize = 0;
  std::string Collation;
  std::string FileName;  // primary data file
  double LastFullBackup = 0;  // 0: none in the fetched history
  double LastDiffBackup = 0;
  double LastLogBackup = 0;  // transaction log and file group backups
  bool IsSystemDatabase = false;
  bool IsInLoad = false;
  bool IsInStandby = false;
  bool IsOnline = false;
  bool IsOffline = false;
  bool IsRestoring = false;
  bool IsRecovering = false;
  bool IsSuspect = false;
  bool IsEmergency = false;
  bool IsReadOnly = false;
  bool IsPublished = false;
  int RecoveryModel = 0;  // 1 simple, 2 full, 4 bulk-logged
};

inline constexpr int kRecoverySimple = 1;

// Name plus the first matching state suffix: restoring or recovering, emergency,
// suspect, read-only; Name alone otherwise.
std::string DatabaseDisplayName(const TDatabaseProperties& Database);

}  // namespace jobs
