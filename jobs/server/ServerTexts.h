/*
 * Shared text constants: name suffixes, messages users see, SQL call pieces that the refresh joins
 * around an argument, backup type names and the reasons a database is left out of a backup. Call
 * texts come in a start and an end so the caller can put one value between them.
 */
#pragma once
// Texts of the server model, the backup types and the device results that users see
// or peers rely on, kept in one place.
#include <string_view>

namespace jobs::texts {

// Server node and database names.
inline constexpr std::string_view kRefreshingSuffix = " (refreshing...)";
// A full sentence for the user, unlike the suffixes, which are appended to a name.
inline constexpr std::string_view kServerBusy =
    "The server is busy with another refresh; try again when it has ended.";
inline constexpr std::string_view kRestoringSuffix = " (Restoring ...)";
inline constexpr std::string_view kEmergencySuffix = " (Emergency)";
inline constexpr std::string_view kSuspectSuffix = " (Suspect)";
inline constexpr std::string_view kReadOnlySuffix = " (Standby / ReadOnly)";

// The agent call that sends the options, around its one argument.
inline constexpr std::string_view kSetOptionsCallStart = "master..backupcommand 'SetOptions \"";
// Closes the double-quoted argument and then the single-quoted text opened by
// kSetOptionsCallStart.
inline constexpr std::string_view kSetOptionsCallEnd = "\"'";
// The refresh reads this column as the agent's result code; a negative value or, for the version
// query, any non-zero value fails the step.
inline constexpr std::string_view kReturnCodeField = "ReturnCode";
// Carries the agent's error text or, on success, the version or options payload.
inline constexpr std::string_view kReturnInfoField = "ReturnInfo";

// The server refresh.
inline constexpr std::string_view kNotSysAdmin =
    "The user credentials supplied do not represent a member of the sysadmin role. %s requires sysadmin "
    "privileges.";
// Fills the single "%s" of kNotSysAdmin.
inline constexpr std::string_view kConsoleProductName = "Arkwell Manager";
// Also works as a marker: once SQLAgentState holds exactly this text, the agent-state query is
// skipped.
inline constexpr std::string_view kNotInstalled = "Not Installed.";
// The reported offset goes between this prefix and kTimeZoneSuffix: "-5" becomes "GMT-5:00".
inline constexpr std::string_view kTimeZonePrefix = "GMT";
inline constexpr std::string_view kTimeZoneSuffix = ":00";
inline constexpr std::string_view kDefaultBackupFolderName = "BACKUP";
// Compared with upper-cased names, so it must stay upper case.
inline constexpr std::string_view kTempDatabase = "TEMPDB";
// Followed by the job ID, quoted with QuoteText, and then kJobCallEnd.
inline constexpr std::string_view kJobStepCall = "exec msdb..sp_help_jobstep @job_id='";
inline constexpr std::string_view kJobScheduleCall = "exec msdb..sp_help_jobschedule @job_id='";
inline constexpr std::string_view kJobCallEnd = "'";
// Followed by the highest log ID held and kLogCallEnd, so only newer entries come back.
inline constexpr std::string_view kBackupLogCall = "master..backupcommand 'GetBackupLog \"ID>";
inline constexpr std::string_view kRestoreLogCall = "master..backupcommand 'GetRestoreLog \"ID>";
inline constexpr std::string_view kLogCallEnd = "\"'";
// Searched for in the upper-cased step command, so it must stay upper case.
inline constexpr std::string_view kAgentProcedure = "BACKUPCOMMAND";
// A job counts as a backup when its verb contains this text; otherwise it counts as a restore.
inline constexpr std::string_view kBackupVerb = "BACKUP";

// Backup type names by style: phrase, short, title, letter.
inline constexpr std::string_view kTypeNames[4][4] = {
    {"full database", "full", "Full", "D"},
    {"differential database", "diff", "Differential", "I"},
    {"transaction log", "log", "Transaction Log", "L"},
    {"filegroup", "file", "Filegroup", "F"},
};

inline constexpr std::string_view kBackupExtension = ".akb";

// Results of a device call.
inline constexpr std::string_view kVdCoCreateFailed =
    "SQLVDI.DLL not registered or interface id (IID) error.";
inline constexpr std::string_view kVdCreateFailed = "VDS Create fails.";
inline constexpr std::string_view kVdGetConfigFailed = "VDS Getconfig fails.";
inline constexpr std::string_view kVdOpenDeviceFailed = "VDS OpenDevice fails.";
inline constexpr std::string_view kVdTimeout = "GetCommand timed out.";
inline constexpr std::string_view kVdAborted = "Operation was aborted.";
inline constexpr std::string_view kVdUnknown = "Unknown Tapster error.";

// Why a database cannot take a backup.
inline constexpr std::string_view kExcludedSuspect = "it is suspect";
inline constexpr std::string_view kExcludedEmergency = "it is emergency";
inline constexpr std::string_view kExcludedRestoring = "it is currently restoring";
inline constexpr std::string_view kExcludedReadOnly = "it is in Standby/Read only";
// The embedded "\r\n" splits the reason over two lines.
inline constexpr std::string_view kExcludedNoFullForDiff =
    "it has not previously had a full backup and performing \r\na differential backup requires "
    "a database to have previously had a full backup";
inline constexpr std::string_view kExcludedNoFullForLog =
    "it has not previously had a full backup and performing \r\nlog backup requires a database "
    "to have previously had a full backup";
inline constexpr std::string_view kExcludedSimpleForLog =
    "it is in simple recovery mode and performing a transaction \r\nlog backup requires a "
    "database to be in Full or Bulk-Logged recovery mode";
inline constexpr std::string_view kExcludedSimple = "it is in simple recovery mode";

}  // namespace jobs::texts
