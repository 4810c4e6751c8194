#pragma once
// Every text the command line shows, in one place.

namespace cli::texts {

inline constexpr const char* kProgramSummary = "Arkwell backup files from the command line";
inline constexpr const char* kHelpSummary = "Show the commands, or the options of one command";
inline constexpr const char* kHeaderSummary = "Show what a backup file holds: database, type, dates, LSNs, sizes, mode";
inline constexpr const char* kListSummary = "List the database files inside a backup file";
inline constexpr const char* kVerifySummary = "Read every chunk of backup files and check their checksums";
inline constexpr const char* kCatSummary = "Write the native backup stream of a backup file to standard output";
inline constexpr const char* kConvertSummary = "Convert a backup file into a native backup file";

inline constexpr const char* kJsonOption = "Print the result as JSON";
inline constexpr const char* kPasswordFileOption = "Read the file's password from the first line of this file";
inline constexpr const char* kFileArgument = "Backup file (.akb)";
inline constexpr const char* kToOption = "Output format (native)";
inline constexpr const char* kOutputArgument = "Native backup file to write (.bak)";
inline constexpr const char* kOverwriteOption = "Replace the output file when it exists";

inline constexpr const char* kPrompt = "Password for ";
inline constexpr const char* kPromptEnd = ": ";
inline constexpr const char* kErrorPrefix = "arkwell: ";
inline constexpr const char* kUsageHint = "Run 'arkwell help' for the commands, 'arkwell COMMAND --help' for their options.";
inline constexpr const char* kUnknownCommand = "unknown command: ";
inline constexpr const char* kNoSuchFile = "no such file";
inline constexpr const char* kNeedsPassword =
    "the file is encrypted: give its password with --password-file, or run on a terminal to be asked for it";
inline constexpr const char* kWrongPassword = "the password does not open this file";
inline constexpr const char* kPasswordFileUnreadable = "cannot read the password file ";
inline constexpr const char* kCatToTerminal =
    "standard output is a terminal: send the backup stream into a pipe or a file";
inline constexpr const char* kStandardOutputFailed = "cannot write to standard output";
inline constexpr const char* kVerifiedOk = "OK";
inline constexpr const char* kVerifyFailed = "FAILED";
inline constexpr const char* kConvertedTo = " converted to ";

}  // namespace cli::texts
