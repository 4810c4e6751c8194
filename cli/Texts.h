/*
 * Holds the command line's user-facing texts as constants. They are grouped as the file commands
 * and their messages, the server and task commands, run outcomes, object-store settings, and task
 * row states. Many are fragments joined with a name or value between them, so their leading and
 * trailing spaces and punctuation belong to the message.
 */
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
inline constexpr const char* kFileArgument = "Backup file (.akb), local or s3://bucket/key";
inline constexpr const char* kToOption = "Output format (native)";
inline constexpr const char* kOutputArgument = "Native backup file to write (.bak)";
inline constexpr const char* kOverwriteOption = "Replace the output file when it exists";

// kPrompt and kPromptEnd surround a name to make one prompt.
inline constexpr const char* kPrompt = "Password for ";
inline constexpr const char* kPromptEnd = ": ";
// Starts each error line written by Report and TaskOutcome, and the stop notice in RunTask. Its
// trailing space separates it from the message.
inline constexpr const char* kErrorPrefix = "arkwell: ";
inline constexpr const char* kUsageHint = "Run 'arkwell help' for the commands, 'arkwell COMMAND --help' for their options.";
// Ends with a space so the command name follows. kDidYouMean begins with a semicolon so it
// continues the same line.
inline constexpr const char* kUnknownCommand = "unknown command: ";
inline constexpr const char* kDidYouMean = "; did you mean ";
inline constexpr const char* kNameACommand = "name a command: ";
inline constexpr const char* kNotACount = "takes a whole number of 1 or more";
inline constexpr const char* kNoSuchFile = "no such file";
inline constexpr const char* kNeedsPassword =
    "the file is encrypted: give its password with --password-file, or run on a terminal to be asked for it";
inline constexpr const char* kWrongPassword = "the password does not open this file";
inline constexpr const char* kPasswordFileUnreadable = "cannot read the password file ";
inline constexpr const char* kWarning = "warning: ";
// PATH, one of these, the file's mode, then the advice.
inline constexpr const char* kSecretFileWritable =
    ": accounts other than its owner may change this file (or it is another account's), so it is refused (mode ";
inline constexpr const char* kSecretFileReadable = ": accounts other than its owner may read this file (mode ";
// Closes the parenthesis that kSecretFileWritable and kSecretFileReadable open before the mode, so
// it must come after the mode that follows either of them.
inline constexpr const char* kSecretFileAdvice = "): make it your own and private, e.g. chmod 600";
inline constexpr const char* kCatToTerminal =
    "standard output is a terminal: send the backup stream into a pipe or a file";
inline constexpr const char* kStandardOutputFailed = "cannot write to standard output";
inline constexpr const char* kVerifiedOk = "OK";
inline constexpr const char* kVerifyFailed = "FAILED";
inline constexpr const char* kConvertedTo = " converted to ";

// Servers and their tasks.
inline constexpr const char* kBackupSummary = "Back up databases of a server through its agent";
inline constexpr const char* kRestoreSummary = "Restore a database from backup files or from the server's history";
inline constexpr const char* kJobsSummary = "List, show, start, stop or delete the scheduled backup jobs of a server";
inline constexpr const char* kHistorySummary = "Show the backup and restore history of a server";
inline constexpr const char* kServersSummary = "List, add, remove or trust the servers of the console's list";
inline constexpr const char* kServerArgument = "Server: its alias or name in the console's list";
inline constexpr const char* kServersFileOption = "The server list to use in place of the console's Server.xml";
inline constexpr const char* kLoginPasswordFileOption =
    "Read the SQL Server login's password from the first line of this file (when the list does not remember it)";

// Ends with a colon and a space so the reason the list cannot be read follows.
inline constexpr const char* kServerListUnreadable = "the server list cannot be read: ";
// kNoSuchServer and kNoSuchServerHint surround the server's alias or name.
inline constexpr const char* kNoSuchServer = "no server named ";
inline constexpr const char* kNoSuchServerHint = " in the server list (see 'arkwell servers list')";
inline constexpr const char* kServerListed = "the server list already holds ";
// The login's name follows, then kOn and the server's name.
inline constexpr const char* kLoginPrompt = "Password of login ";
inline constexpr const char* kOn = " on ";
inline constexpr const char* kLoginPasswordNeeded =
    "the login's password is not remembered: give it with --login-password-file, or run on a terminal to be asked for it";
// The trust hint pieces begin with a period so they extend an error sentence already written.
// kTrustCommand and kTrustHintFingerprint end in spaces so a server name and a fingerprint can
// follow each.
inline constexpr const char* kTrustHintStart = ". The certificate's SHA-256 fingerprint is ";
inline constexpr const char* kTrustHintCommand = ". If it is the server's own, trust it with: ";
inline constexpr const char* kReplacedCertificateAdvice =
    "If the server's certificate was replaced, check the new fingerprint with the server's administrator, then trust "
    "it with: ";
inline constexpr const char* kTrustCommand = "arkwell servers trust ";
inline constexpr const char* kTrustHintFingerprint = " --fingerprint ";
inline constexpr const char* kNotSysAdmin = "the login is not a member of the sysadmin role";
inline constexpr const char* kAgentNotInstalled =
    "the Arkwell agent is not installed on this server (arkwell servers install installs it)";
inline constexpr const char* kInstallSummary = "Install the server components (the agent) on a server, as the console's wizard does";
inline constexpr const char* kNoSuchAccount = "the agent's account cannot be used: ";
inline constexpr const char* kLoginOrWindows = "give --agent-login or --windows-authentication, not both";
inline constexpr const char* kAgentPasswordNeeded = "--agent-login needs the login's password in --agent-password-file";
inline constexpr const char* kInstalled = ": the server components are installed, version ";
inline constexpr const char* kUnreadableOnServer = "the agent cannot read the file (code ";
inline constexpr const char* kNoSuchDatabase = "no database named ";
// SelectDatabases fails with this when no database ended up selected.
inline constexpr const char* kNoDatabases = "no database can take this backup";
// RunBackup reports this as a usage error when no database is named and --all is not given.
inline constexpr const char* kDatabaseOrAll = "name the databases to back up, or give --all";
// BackupPassword asks kEncryptPrompt and then kEncryptConfirm. kPasswordsDiffer is its failure
// when the second answer is missing or differs from the first.
inline constexpr const char* kEncryptPrompt = "Password for the backup files: ";
inline constexpr const char* kEncryptConfirm = "The same password again: ";
inline constexpr const char* kPasswordsDiffer = "the two passwords differ";
inline constexpr const char* kEncryptNeedsPassword =
    "--encrypt needs a password: give it with --password-file, or run on a terminal to be asked for it";
inline constexpr const char* kBadRetention = "--delete-older-than takes a count and a unit: 12h, 7d, 2w or 3m";
// Ends with a space so the rejected compression name follows.
inline constexpr const char* kBadCompression = "unknown compression: ";
inline constexpr const char* kBadStopAt = "--stop-at takes a local time as YYYY-MM-DD HH:MM:SS";
inline constexpr const char* kBadSince = "--since takes a local time as YYYY-MM-DD or YYYY-MM-DD HH:MM:SS";
inline constexpr const char* kStopAtAfterLogs = "no log backup among the files reaches the point ";
inline constexpr const char* kStopAtNeedsLog = "a point in time needs a log backup among the files";
// kConfirmEnd closes a question begun by kReplacePrompt or kDeleteJobPrompt, with the name between
// them.
inline constexpr const char* kReplacePrompt = "Replace the database ";
inline constexpr const char* kConfirmEnd = "? [y/N] ";
inline constexpr const char* kReplaceRefused = "exists: give --replace to restore over it";
inline constexpr const char* kReplaceDeclined = "not replaced";
inline constexpr const char* kTheDatabase = "the database ";
inline constexpr const char* kBadMove = "--move takes LOGICAL=PATH: ";
inline constexpr const char* kUnknownLogicalFile = "the backup holds no file named ";
inline constexpr const char* kNoHistoryBackup = "the server's history holds no successful backup of ";
inline constexpr const char* kNoSuchBackupSet = "the server's history holds no backup set ";
inline constexpr const char* kFilesOrHistory = "name the backup files, or give --from-history DATABASE";
inline constexpr const char* kNoSuchJob = "no backup job named ";
inline constexpr const char* kDeleteJobPrompt = "Delete the job ";
inline constexpr const char* kDeleteRefused = ": give --yes to delete it";
inline constexpr const char* kNotDeleted = "not deleted";
// RunTask writes kErrorPrefix, kStopping, kTheBackup or kTheRestore, and then kStoppingEnd as one
// line when it cancels a task.
inline constexpr const char* kStopping = "stopping ";
inline constexpr const char* kStoppingEnd = " (its agent job is stopped as the console's Stop does)...";
inline constexpr const char* kTheBackup = "the backup";
inline constexpr const char* kTheRestore = "the restore";
// The task's Problem text follows. TaskOutcome appends it even when it is empty.
inline constexpr const char* kStopped = "stopped: ";
inline constexpr const char* kNothingWrittenTo = "nothing was written to ";
// A run's outcome in the history and the jobs' last runs.
inline constexpr const char* kOutcomeSucceeded = "succeeded";
// RunOutcome maps the console's report statuses onto these texts; any status it does not list
// counts as succeeded.
inline constexpr const char* kOutcomeWarning = "warning";
inline constexpr const char* kOutcomeFailed = "failed";
inline constexpr const char* kOutcomeStopped = "stopped";
// TaskOutcome writes this when a stop was asked but no row was canceled or failed; the exit code
// stays success.
inline constexpr const char* kEndedBeforeStop = "the operation had ended before the stop reached it";
// TaskOutcome's message for a failed task whose rows give no detail.
inline constexpr const char* kTaskFailed = "the operation did not end";
inline constexpr const char* kBadFingerprint = "the server shows another certificate: SHA-256 ";
inline constexpr const char* kTrustPrompt = "Trust this certificate for ";
inline constexpr const char* kTrustNeedsFingerprint =
    "not trusted: check the fingerprint with the server's administrator, then give it with --fingerprint";
inline constexpr const char* kTrusted = "trusted: ";
inline constexpr const char* kAdded = "added: ";
inline constexpr const char* kRemoved = "removed: ";
inline constexpr const char* kNoCertificate = "the server shows no certificate to trust: ";

// These texts name each option and environment variable that can supply the endpoint and the keys,
// so renaming one means changing them too.
inline constexpr const char* kNoStoreEndpoint =
    "an s3:// file needs the store's endpoint: give --s3-endpoint, set ARKWELL_S3_ENDPOINT or name a server with --s3-server";
inline constexpr const char* kNoStoreKeys =
    "an s3:// file needs the store's keys: the access key with --s3-access-key or ARKWELL_S3_ACCESS_KEY, the secret key "
    "with --s3-secret-file or ARKWELL_S3_SECRET_KEY";

// The state of a task's row, in its progress line.
inline constexpr const char* kRowPending = "pending";
// StateName picks these texts for a row's state. kRowPending also covers any state StateName does
// not list.
inline constexpr const char* kRowInProgress = "in progress";
inline constexpr const char* kRowSucceeded = "done";
inline constexpr const char* kRowFailed = "failed";
inline constexpr const char* kRowCanceled = "canceled";

}  // namespace cli::texts
