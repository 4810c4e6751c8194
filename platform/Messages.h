#pragma once
// Texts of the platform layer's errors, in one place.

namespace platform::msg {

inline constexpr const char* kKeyNotFound = "registry key does not exist: ";
inline constexpr const char* kValueNotFound = "registry value does not exist: ";
inline constexpr const char* kWrongValueType = "registry value has another type: ";
inline constexpr const char* kInvalidKeyPath = "invalid registry key path: ";
inline constexpr const char* kDamagedRegistry = "damaged registry file ";

inline constexpr const char* kNotProtected = "not a protected value (missing or unknown version prefix)";
inline constexpr const char* kDamagedProtected = "protected value is damaged";
inline constexpr const char* kForeignProtected =
    "protected value cannot be opened with this key (damaged, or protected on another machine or account)";
inline constexpr const char* kDamagedKeyFile = "damaged key file ";
inline constexpr const char* kBadPublicKey = "not a public key text";
inline constexpr const char* kNotSealed = "not a sealed value (missing or unknown version prefix)";
inline constexpr const char* kForeignSealed =
    "sealed value cannot be opened with this agent's key (damaged, or sealed for another agent)";

inline constexpr const char* kServiceNotInstalled = "service is not installed: ";
inline constexpr const char* kServiceBadName = "invalid service name: ";
inline constexpr const char* kServiceAlreadyRunning = "service is already running: ";
inline constexpr const char* kServiceStartFailed = "service program could not be started: ";
inline constexpr const char* kServiceStopTimedOut = "service did not stop in time and was killed: ";
inline constexpr const char* kServiceCommandFailed = "service manager command failed: ";
// %s: service, account, the caller's account.
inline constexpr const char* kServiceOfAnotherAccount =
    "service %s runs as the account %s: only root or %s may start it, and this process runs as %s";
inline constexpr const char* kServiceAccountUnknown = "service %s runs as the account %s, which does not exist here";
// The service ended at its start or since, and said nothing; %s: service.
inline constexpr const char* kServiceEndedSilently = "%s ended without a reason in its log";
inline constexpr const char* kServiceSeeJournal = "%s is not running; its reason is in the journal (journalctl -u %s)";


// Runtime folders that another account could change; each text is followed by the folder.
inline constexpr const char* kFolderNotAFolder = "not a folder (a link or a file stands in its place), refused: ";
inline constexpr const char* kFolderOfAnotherAccount =
    "folder belongs to another account (it must be root's or this account's), refused: ";
inline constexpr const char* kFolderWritableByOthers =
    "folder may be written by other accounts (its group or others have write access), refused: ";
// A program or library that others could change (platform/TrustedPath.h): the entry, one
// of these texts and its owner, group and mode, then ")".
inline constexpr const char* kPathNotAbsolute = "not an absolute path: ";
inline constexpr const char* kPathOfAnotherAccount =
    " belongs to another account than root and this process's own (";
inline constexpr const char* kPathWritableByOthers = " may be written by other accounts than its owner (";
// %s: what was refused, then the reason above.
inline constexpr const char* kUntrustedProgram = "%s is not run, as an account other than root could change it: %s";
inline constexpr const char* kServiceNotOurProgram =
    "the recorded process is not the service's program; nothing was signalled: ";

// A socket path: the first text, the limit in bytes, the second text and the path.
inline constexpr const char* kSocketPathTooLong = "socket path is longer than the ";
inline constexpr const char* kSocketPathTooLongTail = " bytes a socket address holds (choose a shorter runtime folder): ";
inline constexpr const char* kUnsafePipeName =
    "pipe name is empty, or has an empty, \".\" or \"..\" part, a \"/\" or a NUL";

inline constexpr const char* kLibraryNotLoaded = "shared library cannot be loaded: ";

}  // namespace platform::msg
