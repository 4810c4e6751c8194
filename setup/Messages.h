#pragma once
// Texts of the setup program, in one place. It runs silently: these reach the caller
// only through its standard error and its exit code.

namespace setup::msg {

inline constexpr const char* kUsage =
    "usage: arkwellserver_setup [/VERYSILENT] [/SUPPRESSMSGBOXES] /INENAME<instance> /SVCUSER<account> "
    "/SQLUSER<login> /PASSWORDS<file>";
inline constexpr const char* kUnknownSwitch = "unknown switch: ";
inline constexpr const char* kNoPasswordFile = "no password file given (/PASSWORDS)";
inline constexpr const char* kBadPasswordFile = "the password file cannot be read: ";
inline constexpr const char* kMissingComponent = "the setup file does not carry ";
inline constexpr const char* kDamagedPayload = "the setup file's payload is damaged";
inline constexpr const char* kDigestMismatch = "the setup file's payload is damaged: its SHA-256 digest does not match ";
inline constexpr const char* kBadInstanceName = "not a valid instance name: ";
inline constexpr const char* kFolderNotMade = "the program folder cannot be made: ";
inline constexpr const char* kFileNotWritten = "cannot write ";
// Followed by the entry at fault, its owner, group and mode.
inline constexpr const char* kUntrustedPath =
    "refused: another account than root could change what the setup installs and runs: ";
inline constexpr const char* kRegistrationFailed = "the service registration failed with exit code ";
// The advice of a refused login: the server showed another certificate than the one just recorded.
inline constexpr const char* kCertificateChangedDuringSetup =
    "The certificate changed after the setup recorded it: run the setup again once the instance's own server answers "
    "on its port";
inline constexpr const char* kComponentsFolder = "/components/";
inline constexpr const char* kDefaultInstanceFolder = "MSSQLSERVER";
inline constexpr const char* kDropProcedure =
    "IF OBJECT_ID('master..backupcommand') IS NOT NULL EXEC master..sp_dropextendedproc 'backupcommand'";
inline constexpr const char* kAddProcedureStart = "EXEC master..sp_addextendedproc 'backupcommand', '";

}  // namespace setup::msg
