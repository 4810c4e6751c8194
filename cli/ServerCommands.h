#pragma once
// The commands on servers. Each connects to one server of the console's list
// (ServerSession.h), builds its job with the console's own rules (the backup wizard's
// FillJob, the restore wizard's file checks, file tree and FillRestoreJob, the history's
// restore chain) and runs it through the console's task layer (jobs/tasks, TaskRunner.h);
// nothing here is a second implementation of a task. Results go to Out (JSON with Json),
// progress and errors to Errors, every error naming its cause (a callee's own after the
// server or the server list at work); the return value is the exit code. Option values
// are read before anything is done (ArgumentParsing.h). Passwords come from files or the
// terminal only. Single-threaded.
//
// A file a command in cli/commands/: BackupCommand, RestoreCommand, HistoryCommand,
// JobCommands (jobs list|show|start|stop|delete), ServerListCommands (servers
// list|add|remove|trust), InstallCommand (servers install); what they share in reporting
// is CommandResults.h.
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/FileCommands.h"
#include "cli/ServerSession.h"

namespace cli {

struct TBackupRequest {
  TServerChoice Server;
  std::vector<std::string> Databases;
  bool All = false;
  std::string Type = "full";  // full, differential, log
  std::string Folder;         // a folder or s3:// URL; empty: the agent's backup folder
  std::string FileName;       // the file name template; empty: the agent's
  bool Overwrite = false;
  std::string Compression;    // a name of CompressionNames(), or none; empty: the job's default
  bool Encrypt = false;
  std::string PasswordFile;   // the backup files' password (encrypts)
  std::string Key = "aes256";
  bool Verify = false;
  std::string CopyTo;
  std::string DeleteOlderThan;  // "7d": the retention of older backups in the folder
};

struct TRestoreRequest {
  TServerChoice Server;
  std::vector<std::string> Files;
  std::string FromHistory;   // a database whose history gives the files
  std::string BackupSet;     // with FromHistory: the backup set to restore to
  std::string PasswordFile;  // the backup files' password
  std::string As;            // the destination database; empty: the backup's own
  std::vector<std::string> Moves;  // LOGICAL=PATH
  std::string DataFolder;    // where the destination's files go
  std::string StopAt;        // "YYYY-MM-DD HH:MM:SS", local time
  bool NoRecovery = false;
  std::string Standby;       // the undo file: restore with STANDBY
  bool Replace = false;
};

struct THistoryRequest {
  TServerChoice Server;
  std::string Database;
  std::string Kind;   // backup, restore; empty: both
  std::string Since;  // "YYYY-MM-DD[ HH:MM:SS]"
  bool FailedOnly = false;
  int Limit = 0;      // the newest Limit entries; 0: all
};

struct TJobRequest {
  TServerChoice Server;
  std::string Job;  // its name or id
  bool Yes = false; // delete without asking
};

struct TServerAddRequest {
  std::string ServersFile;
  std::string Server;  // host, host\instance or host,port
  std::string Alias;
  std::string Group;
  std::string Login;   // empty: Windows authentication
  std::string PasswordFile;  // remembered, protected, when given
  std::string Encrypt = "mandatory";
  std::string Fingerprint;
  int ConnectionTimeout = 15;
};

struct TServerInstallRequest {
  TServerChoice Server;
  std::string ServiceAccount;       // the agent's account on the server's machine; empty: root
  std::string ServicePasswordFile;  // its password, for an account of the machine
  std::string AgentLogin;           // the SQL login of the agent; empty: the server's own login
  std::string AgentPasswordFile;    // that login's password
  bool WindowsAuthentication = false;  // the agent logs in as its account, with no SQL login
};

struct TServerTrustRequest {
  std::string ServersFile;
  std::string Name;
  std::string Fingerprint;
};

// The names --compression takes, with "none".
std::vector<std::string> CompressionNames();

int RunBackup(const TBackupRequest& Request, const TPrintOptions& Print, std::ostream& Out, std::ostream& Errors);
int RunRestore(const TRestoreRequest& Request, const TPrintOptions& Print, std::ostream& Out, std::ostream& Errors);
int RunHistory(const THistoryRequest& Request, const TPrintOptions& Print, std::ostream& Out, std::ostream& Errors);
int RunJobsList(const TJobRequest& Request, const TPrintOptions& Print, std::ostream& Out, std::ostream& Errors);
int RunJobShow(const TJobRequest& Request, const TPrintOptions& Print, std::ostream& Out, std::ostream& Errors);
enum class TJobAction { Start, Stop, Delete };
int RunJobAction(const TJobRequest& Request, TJobAction Action, const TPrintOptions& Print, std::ostream& Out,
                 std::ostream& Errors);
int RunServersList(const std::string& ServersFile, const TPrintOptions& Print, std::ostream& Out, std::ostream& Errors);
int RunServersAdd(const TServerAddRequest& Request, std::ostream& Out, std::ostream& Errors);
int RunServersRemove(const std::string& ServersFile, const std::string& Name, std::ostream& Out, std::ostream& Errors);
// The console's install wizard as a command: the server components installed (or brought
// to this version) on the server by the wizard's task, its rows shown as they go, the
// account and login checked first as the wizard checks them.
int RunServersInstall(const TServerInstallRequest& Request, const TPrintOptions& Print, std::ostream& Out,
                      std::ostream& Errors);
int RunServersTrust(const TServerTrustRequest& Request, const TPrintOptions& Print, std::ostream& Out,
                    std::ostream& Errors);

}  // namespace cli
