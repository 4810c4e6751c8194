/*
 * Holds, as compile-time string views, the texts that users see or that files carry, grouped by
 * the wizard or window that uses them. Many entries are pieces that callers join, so their leading
 * and trailing spaces, quotes and tabs are part of the message. The log-shipping summary labels
 * end in a tab, and LogShippingSummary appends the value straight after it. Arrays such as
 * kAgeUnits are indexed by the unit numbers stored in jobs, so their order matters.
 */
#pragma once
// Texts of the console's logic that users see or files carry, kept in one place.
#include <string_view>

namespace console::msg {

// Names.
inline constexpr std::string_view kProductName = "Arkwell Manager";
inline constexpr std::string_view kMakerName = "Norvale Software";  // author of exported reports
// SettingsFolder appends this after the user configuration folder; the "/" makes it two nested
// folders, which WriteGettingStartedFlag creates when missing.
inline constexpr std::string_view kSettingsSubFolder = "Norvale Software/Arkwell Manager";
// ServerListFilePath joins this name to the settings folder with "/".
inline constexpr std::string_view kServerListFileName = "Server.xml";
// LocalSettingFilePath joins this name to the settings folder the same way.
inline constexpr std::string_view kLocalSettingFileName = "LocalSetting.xml";
inline constexpr std::string_view kDefaultGroupName = "Microsoft SQL Server";
// Suffix of a server list file that could not be read and was kept aside.
inline constexpr std::string_view kUnreadableSuffix = ".unreadable";

// Server list file problems.
inline constexpr std::string_view kServerListUnreadable =
    "The server list %s could not be read (%s). It was kept as %s and an empty server list was started.";
// Two %s: the file's path, then the error text.
inline constexpr std::string_view kServerListNotSaved = "The server list could not be saved to %s: %s";
inline constexpr std::string_view kLocalSettingNotSaved = "The settings could not be saved to %s: %s";

// A share the agent refused: its text, then "(folder "<path>" on <server>)".
inline constexpr std::string_view kShareFolder = " (folder \"";
inline constexpr std::string_view kShareOnServer = "\" on ";
inline constexpr std::string_view kShareEnd = ")";

// The convert wizard's checks of its files and output folder.
inline constexpr std::string_view kFilesLocked = " file needs to be decrypted to continue.";
inline constexpr std::string_view kIncludedTwice = " is included more than once.";
// These three join as "<a> and <b> would both be converted to <c>.".
inline constexpr std::string_view kSameOutputStart = " and ";
inline constexpr std::string_view kSameOutputMiddle = " would both be converted to ";
inline constexpr std::string_view kSameOutputEnd = ".";
// The same warning as kRequiredFilesMayFail, but for converting instead of restoring.
inline constexpr std::string_view kConvertMayFail =
    "The convert process may fail if required files have not previously been restored.";
inline constexpr std::string_view kConvertSourceFiles = "Source Files";
inline constexpr std::string_view kConvertOutputSettings = "Output Settings";
inline constexpr std::string_view kConvertOutputFolderLine = "Output folder\t";
inline constexpr std::string_view kConvertOverwriteLine = "Overwrite an existing MTF file of the same name\t\t";
inline constexpr std::string_view kConvertContinueLine = "Continue script on error\t\t\t\t";
// A newline then a tab, so a continued file line starts indented.
inline constexpr std::string_view kSummaryFileBreak = "\n\t";
inline constexpr std::string_view kOutputFolderEmpty = "The Output Folder is empty.";
inline constexpr std::string_view kOutputFolderMissing = "The Output Folder does not exist.";
inline constexpr std::string_view kOutputFolderInvalid =
    "The Output Folder contains invalid characters, such as : \\ / : * ? \" < > |";

// Progress states as the progress window shows them.
inline constexpr std::string_view kStatePending = "Pending";
inline constexpr std::string_view kStateInProgress = "In Progress";
inline constexpr std::string_view kStateSuccessful = "Successful";
inline constexpr std::string_view kStateFailed = "Failed";
inline constexpr std::string_view kStateCanceled = "Canceled";

// Title suffixes of a progress window.
inline constexpr std::string_view kTitleInProgress = " - In Progress";
inline constexpr std::string_view kTitleSuccessful = " - Successful";
inline constexpr std::string_view kTitleFailed = " - Failed";
inline constexpr std::string_view kTitleCanceled = " - Canceled";

// The install wizard: the agent's built-in accounts on the server's machine, and the checks.
inline constexpr std::string_view kLocalSystemAccount = "root";
// Returned for baLocalService.
inline constexpr std::string_view kLocalServiceAccount = "nobody";
// Returned for baNetworkService.
inline constexpr std::string_view kNetworkServiceAccount = "daemon";
// ServerAccountProblem appends the shell-quoted account; "--" ends option parsing, so an account
// beginning with "-" is still read as a name.
inline constexpr std::string_view kAccountCheckCommand = "id -u -- ";
// Returned before any connection when the account text is empty.
inline constexpr std::string_view kNoAccountName = "No account name was given.";
// Used when the check failed but left no error text of its own.
inline constexpr std::string_view kAccountNotChecked = "The account could not be checked on the server.";
// Returned when the query runs but does not answer 1.
inline constexpr std::string_view kLoginNotSysadmin =
    "Login successful, but is not a member of the SQL Server sysadmin fixed server role.";

// Plain answer words for summary values.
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
// A label followed by the number of rows.
inline constexpr std::string_view kReportCount = "Count: ";
// With kReportOf, forms page numbering such as "Page 2 of 5".
inline constexpr std::string_view kReportPage = "Page ";
inline constexpr std::string_view kReportOf = " of ";
// A run a user stopped has the progress window's word for it.
inline constexpr std::string_view kReportStatusTexts[] = {"", "Succeeded", "Failed", "With warnings", kStateCanceled};

// Backup wizard: captions, step texts, job names, summary and database hints.
inline constexpr std::string_view kPasswordMissing = "Enter the password that encrypts the backups.";
inline constexpr std::string_view kConfirmMissing = "Type the password again to confirm it.";
inline constexpr std::string_view kPasswordsDiffer = "The two passwords differ: type the same password twice.";
inline constexpr std::string_view kWizardCaptionBackup = "Back Up";
inline constexpr std::string_view kWizardCaptionNewJobs = "Schedule Backup Jobs";
inline constexpr std::string_view kWizardCaptionEditJobs = "Edit Backup Jobs";
inline constexpr std::string_view kWizardCaptionTailLog = "Backup Transaction Log Tail";
// With kWizardStepOf, forms step texts such as "Step 2 of 5"; kWizardStepContinued marks a step
// that spans pages.
inline constexpr std::string_view kWizardStepPrefix = "Step ";
inline constexpr std::string_view kWizardStepContinued = " (continued)";
inline constexpr std::string_view kWizardStepOf = " of ";
inline constexpr std::string_view kTabFull = "Full";
inline constexpr std::string_view kTabDifferential = "Differential";
inline constexpr std::string_view kTabTransactionLog = "Transaction Log";
inline constexpr std::string_view kTabFileGroup = "Filegroup";
// Joined with a database and kJobNameCreated to form a backup job's name.
inline constexpr std::string_view kJobNamePrefix = "Backup ";
inline constexpr std::string_view kJobNameCreated = " job created ";
inline constexpr std::string_view kWizardDatabasesSuffix = " databases";
inline constexpr std::string_view kLevelFastest = "Fastest";
inline constexpr std::string_view kLevelNormal = "Normal";
inline constexpr std::string_view kLevelMaximal = "Maximal";
inline constexpr std::string_view kLevelZstdFast = "Zstandard 1 (fast)";
inline constexpr std::string_view kLevelZstdNormal = "Zstandard 3 (fast, smaller)";
inline constexpr std::string_view kLevelZstdHigh = "Zstandard 9 (slower, small)";
// In KeyType order: 0 is kKeyAes128 and 1 is kKeyAes256.
inline constexpr std::string_view kKeyAes128 = "AES 128 bit";
inline constexpr std::string_view kKeyAes256 = "AES 256 bit";
// The four unit words, in the job's unit order 0 hours, 1 days, 2 weeks and 3 months.
inline constexpr std::string_view kUnitHours = "Hours";
inline constexpr std::string_view kUnitDays = "Days";
inline constexpr std::string_view kUnitWeeks = "Weeks";
inline constexpr std::string_view kUnitMonths = "Months";
inline constexpr std::string_view kSumGeneral = "General";
inline constexpr std::string_view kSumServer = "SQL Server";
inline constexpr std::string_view kSumDatabase = "Database";
inline constexpr std::string_view kSumBackupTypes = "Backup types";
inline constexpr std::string_view kSumSchedules = "Jobs and schedules";
inline constexpr std::string_view kSumSchedule = "Schedule";
inline constexpr std::string_view kSumNoSchedule = "None";
inline constexpr std::string_view kSumLocation = "Backup location";
inline constexpr std::string_view kSumBackupFile = "Backup file";
inline constexpr std::string_view kSumBackupFolder = "Backup folder";
inline constexpr std::string_view kSumFileManagement = "File management";
inline constexpr std::string_view kSumOverwrite = "Overwrite an existing backup file";
inline constexpr std::string_view kSumDeleteOlder = "Delete backup files not needed for the last";
inline constexpr std::string_view kSumDeleteExisting = "Delete existing backup files";
inline constexpr std::string_view kSumProcessing = "Processing";
inline constexpr std::string_view kSumCompression = "Compression";
inline constexpr std::string_view kSumEncryption = "Encryption";
inline constexpr std::string_view kSumOnCompletion = "On completion";
inline constexpr std::string_view kSumVerify = "Verify Backup file";
inline constexpr std::string_view kSumCopyTo = "Copy backup to folder";
inline constexpr std::string_view kSumSendMail = "Send Email notification";
inline constexpr std::string_view kSumOnFailure = "On failure";
inline constexpr std::string_view kSumAlways = "Always";
inline constexpr std::string_view kSumSendTo = "Send to";
// With kScriptEnd, wraps the backup text in double quotes inside a single-quoted argument.
inline constexpr std::string_view kScriptStart = "master..backupcommand 'backup \"";
inline constexpr std::string_view kScriptEnd = "\"'";
inline constexpr std::string_view kHintCannotBeSelected = " cannot be selected as ";
inline constexpr std::string_view kHintUnknown = "Unknown";
// The hint labels end in two spaces, which separate them from the value that follows.
inline constexpr std::string_view kHintRecoveryModel = "Recovery model:  ";
inline constexpr std::string_view kHintLastFull = "Last full backup:  ";
inline constexpr std::string_view kHintLastDiff = "Last differential backup:  ";
inline constexpr std::string_view kHintLastLog = "Last transaction log backup:  ";
inline constexpr std::string_view kHintSize = "Database size:  ";
inline constexpr std::string_view kRecoverySimple = "Simple";
inline constexpr std::string_view kRecoveryFull = "Full";
inline constexpr std::string_view kRecoveryBulkLogged = "Bulk-Logged";

// The log-shipping job and its summary.
inline constexpr std::string_view kShipJobNamePrefix = "Arkwell Manager log shipping job for ";
inline constexpr std::string_view kShipJobNameCreated = " created ";
// ExpandFileNameTemplate fills <database>; FullBackupFileName then appends the file stamp and
// kAkbExtension. For database Sales that gives "logshipping_full_Sales_", then the stamp, then
// ".akb".
inline constexpr std::string_view kShipFullBackupTemplate = "logshipping_full_<database>_";
// DefaultUndoFile places "Undo_" + database + ".dat" inside the destination's backup folder, so
// Sales gives "Undo_Sales.dat".
inline constexpr std::string_view kShipUndoPrefix = "Undo_";
inline constexpr std::string_view kShipUndoExtension = ".dat";
inline constexpr std::string_view kAkbExtension = ".akb";
// AgeText indexes this with the job's unit number; any index outside 0 to 3 leaves the word out.
inline constexpr std::string_view kAgeUnits[] = {"Hours", "Days", "Weeks", "Months"};
// The three headings open the backup, share and restore sections of the summary.
inline constexpr std::string_view kShipSumBackupHeading = "Backup transaction logs";
inline constexpr std::string_view kShipSumShareHeading = "Copy backups to network share";
inline constexpr std::string_view kShipSumRestoreHeading = "Restore transaction log backups";
inline constexpr std::string_view kShipSumServer = "SQL Server\t";
inline constexpr std::string_view kShipSumDatabase = "Database\t";
inline constexpr std::string_view kShipSumJobName = "Job Name\t";
inline constexpr std::string_view kShipSumBackupFolder = "Backup folder\t";
inline constexpr std::string_view kShipSumOlderThan = "Delete backup files not needed for the last\t";
// Shown, with a "no" answer, when old backups are not deleted.
inline constexpr std::string_view kShipSumNoDeleteBackups = "Delete existing backup files\t";
inline constexpr std::string_view kShipSumShare = "Network share\t";
inline constexpr std::string_view kShipSumMoveFolder = "Move to folder\t";
// The restore section's counterpart of kShipSumNoDeleteBackups.
inline constexpr std::string_view kShipSumNoDeleteLogs = "Delete existing transaction log backup files\t";

// The restore wizard's checks of backup files.
inline constexpr std::string_view kTransactionLogGroup = "(Transaction Log)";
// These join as "The point in time <t> cannot be reached from these backups: they restore to
// points from <a> to <b>".
inline constexpr std::string_view kPointOutside = "The point in time ";
inline constexpr std::string_view kPointOutsideReach = " cannot be reached from these backups: they restore to points from ";
inline constexpr std::string_view kPointOutsideTo = " to ";
inline constexpr std::string_view kLogChainBroken = "The log backups are not complete: no log backup ends where this one begins: ";
inline constexpr std::string_view kDatabaseIncludedTwice = " database is included more than once.";
inline constexpr std::string_view kSameMembers = " are the same members in a backup set.";
// Followed by kOtherFilesFromDatabase, naming the file's database and then the instance of the
// others.
inline constexpr std::string_view kBackupFromDatabase = " is a backup from database ";
inline constexpr std::string_view kOtherFilesFromDatabase = "; one or more other files are backups from instance ";
inline constexpr std::string_view kNotInSequence = "Backup files are not in sequence: ";
// The same text as kFilesLocked, used by the restore checks.
inline constexpr std::string_view kFilesNeedDecrypting = " file needs to be decrypted to continue.";
// The three one-only messages cover the full, filegroup and differential kinds in turn.
inline constexpr std::string_view kOneFullOnly = "Only one full backup can be restored at one time.";
inline constexpr std::string_view kOneFileGroupOnly = "Only one filegroup backup can be restored at one time.";
inline constexpr std::string_view kOneDifferentialOnly = "Only one differential backup can be restored at one time.";
inline constexpr std::string_view kRequiredFilesMayFail =
    "The restore process may fail if required files have not previously been restored.";
// A file the agent could not read and gave no reason for; its code and ")" follow.
inline constexpr std::string_view kUnreadableWithCode = "the agent cannot read the file (code ";

}  // namespace console::msg
