#pragma once
// Texts of the console's logic that users see or files carry, kept in one place.
#include <string_view>

namespace console::msg {

// Names.
inline constexpr std::string_view kProductName = "Arkwell Manager";
inline constexpr std::string_view kSettingsSubFolder = "Norvale Software/Arkwell Manager";
inline constexpr std::string_view kServerListFileName = "Server.xml";
inline constexpr std::string_view kLocalSettingFileName = "LocalSetting.xml";
inline constexpr std::string_view kDefaultGroupName = "Microsoft SQL Server";
// Suffix of a server list file that could not be read and was kept aside.
inline constexpr std::string_view kUnreadableSuffix = ".unreadable";

// Server list file problems.
inline constexpr std::string_view kServerListUnreadable =
    "The server list %s could not be read (%s). It was kept as %s and an empty server list was started.";
inline constexpr std::string_view kServerListNotSaved = "The server list could not be saved to %s: %s";
inline constexpr std::string_view kLocalSettingNotSaved = "The settings could not be saved to %s: %s";

// Progress states as the progress window shows them.
inline constexpr std::string_view kStatePending = "Pading";
inline constexpr std::string_view kStateInProgress = "In Progress";
inline constexpr std::string_view kStateSuccessful = "Successful";
inline constexpr std::string_view kStateFailed = "Failed";
inline constexpr std::string_view kStateCanceled = "Canceled";

// Title suffixes of a progress window.
inline constexpr std::string_view kTitleInProgress = " - In Progress";
inline constexpr std::string_view kTitleSuccessful = " - Successful";
inline constexpr std::string_view kTitleFailed = " - Failed";
inline constexpr std::string_view kTitleCanceled = " - Canceled";

inline constexpr std::string_view kYes = "Yes";
inline constexpr std::string_view kNo = "No";

// The log-shipping job and its summary.
inline constexpr std::string_view kShipJobNamePrefix = "Arkwell Manager log shipping job for ";
inline constexpr std::string_view kShipJobNameCreated = " created ";
inline constexpr std::string_view kShipFullBackupTemplate = "logshipping_full_<database>_";
inline constexpr std::string_view kShipUndoPrefix = "Undo_";
inline constexpr std::string_view kShipUndoExtension = ".dat";
inline constexpr std::string_view kAkbExtension = ".akb";
inline constexpr std::string_view kAgeUnits[] = {"Hours", "Days", "Weeks", "Months"};
inline constexpr std::string_view kSumBackupHeading = "Backup transaction logs";
inline constexpr std::string_view kSumShareHeading = "Copy backups to network share";
inline constexpr std::string_view kSumRestoreHeading = "Restore transaction log backups";
inline constexpr std::string_view kSumServer = "SQL Server\t";
inline constexpr std::string_view kSumDatabase = "Database\t";
inline constexpr std::string_view kSumJobName = "Job Name\t";
inline constexpr std::string_view kSumBackupFolder = "Backup folder\t";
inline constexpr std::string_view kSumOlderThan = "Delete backup files older than\t";
inline constexpr std::string_view kSumNoDeleteBackups = "Delete existing backup files\t";
inline constexpr std::string_view kSumShare = "Network share\t";
inline constexpr std::string_view kSumMoveFolder = "Move to folder\t";
inline constexpr std::string_view kSumNoDeleteLogs = "Delete existing transaction log backup files\t";

}  // namespace console::msg
