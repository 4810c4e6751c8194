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

// The restore wizard's checks of backup files.
inline constexpr std::string_view kTransactionLogGroup = "(Transaction Log)";
inline constexpr std::string_view kLogChainBroken = "The log backups are not complete: no log backup ends where this one begins: ";
inline constexpr std::string_view kIncludedTwice = " is included more than once.";
inline constexpr std::string_view kDatabaseIncludedTwice = " database is included more than once.";
inline constexpr std::string_view kSameMembers = " are the same members in a backup set.";
inline constexpr std::string_view kBackupFromDatabase = " is a backup from database ";
inline constexpr std::string_view kOtherFilesFromDatabase = "; one or more other files are backups from instance ";
inline constexpr std::string_view kNotInSequence = "Backup files are not in sequence: ";
inline constexpr std::string_view kFilesNeedDecrypting = " file needs to be decrypted to continue.";
inline constexpr std::string_view kOneFullOnly = "Only one full backup can be restored at one time.";
inline constexpr std::string_view kOneFileGroupOnly = "Only one filegroup backup can be restored at one time.";
inline constexpr std::string_view kOneDifferentialOnly = "Only one differential backup can be restored at one time.";
inline constexpr std::string_view kRequiredFilesMayFail =
    "The restore process may fail if required files have not previously been restored.";

}  // namespace console::msg
