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

// The history report.
inline constexpr std::string_view kReportFileName = "Reporting.dat";
inline constexpr std::string_view kReportTypeAll = "All backup history";
inline constexpr std::string_view kReportTypeWarnings = "Backups with warnings";
inline constexpr std::string_view kReportTypeFailed = "Failed backups";
inline constexpr std::string_view kReportFileUnusable = "The report's work file cannot be used: ";
inline constexpr std::string_view kReportFileMissing = "The report's work file has gone: ";
inline constexpr std::string_view kReportColumnDatabase = "Database";
inline constexpr std::string_view kReportColumnStart = "Start";
inline constexpr std::string_view kReportColumnEnd = "End";
inline constexpr std::string_view kReportColumnType = "Type";
inline constexpr std::string_view kReportColumnSize = "Size ";
inline constexpr std::string_view kReportColumnUser = "  User Name";
inline constexpr std::string_view kReportColumnServer = "Server";
inline constexpr std::string_view kReportColumnStatus = "Status";
inline constexpr std::string_view kReportCount = "Count: ";
inline constexpr std::string_view kReportPage = "Page ";
inline constexpr std::string_view kReportOf = " of ";
inline constexpr std::string_view kReportStatusTexts[] = {"", "Succeeded", "Failed", "With warnings"};

}  // namespace console::msg
