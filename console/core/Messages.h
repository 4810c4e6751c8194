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

// The convert wizard's checks of its files and output folder.
inline constexpr std::string_view kFilesLocked = " file needs to be decrypted to continue.";
inline constexpr std::string_view kIncludedTwice = " is included more than once.";
inline constexpr std::string_view kSameOutputStart = " and ";
inline constexpr std::string_view kSameOutputMiddle = " would both be converted to ";
inline constexpr std::string_view kSameOutputEnd = ".";
inline constexpr std::string_view kConvertMayFail =
    "The convert process may fail if required files have not previously been restored.";
inline constexpr std::string_view kOutputFolderEmpty = "The Output Folder is empty.";
inline constexpr std::string_view kOutputFolderInvalid =
    "The Output Folder contains invalid characters, such as : \\ / : * ? \" < > |";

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

}  // namespace console::msg
