#pragma once
// Texts of the agent's replies, reports and errors, in one place. Texts that reach the
// console or a mail reader are the system's own and stay exactly as they stand.

namespace agent::msg {

// Command errors
inline constexpr const char* kInvalidCommand = "Invalid comand or parameters.";

// Table replies
inline constexpr const char* kReplyNotXml = "The reply is not an XML document: ";
inline constexpr const char* kReplyNoStructure = "The reply has no Structure element";
inline constexpr const char* kReplyNoData = "The reply has no Data element";
inline constexpr const char* kReplyNotInteger = "The reply holds a value that is not an integer in column ";

// Options in the key store
inline constexpr const char* kOptionsKeyNotOpened = "The options key cannot be opened: ";
inline constexpr const char* kOptionsNotSaved = "The options cannot be saved: ";
inline constexpr const char* kLoginUnreadable = "The stored login cannot be read";

// Run report
inline constexpr const char* kBackupItemEnd = "Arkwell process ended.";
inline constexpr const char* kRestoreItemEnd = "Arkwell Restore process ended.";
inline constexpr const char* kBackupTitleWord = ": Back up - ";
inline constexpr const char* kRestoreTitleWord = ": Restore - ";
inline constexpr const char* kBackupHeadingStart = "Performing ";
inline constexpr const char* kBackupHeadingEnd = " backups - ";
inline constexpr const char* kRestoreHeading = "Restoring backups - ";
inline constexpr const char* kStatusSuccessful = "Successful";
inline constexpr const char* kStatusFailed = "Failed";
inline constexpr const char* kTerminated = "The operation was terminate.";
inline constexpr const char* kNoDeviceLibrary = "Can't load Tapster.dll.";
inline constexpr const char* kStartTime = "Start time";
inline constexpr const char* kEndTime = "End time";
inline constexpr const char* kDuration = "Duration";
inline constexpr const char* kNoticeSubject = "Arkwell Manager notification";
inline constexpr const char* kMailFailWarning = "Warning: Send mail fail - ";

}  // namespace agent::msg
