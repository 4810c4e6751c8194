/*
 * Each text is an inline constexpr C string, so it has a single definition shared by every file
 * that includes this header. Texts are used in three ways. Some are prefixes that callers extend
 * with a name or cause. Some are printf formats whose %s or %3.2f%% are filled in. Some are
 * suffixes that follow a file name. A text ending in "(" expects its caller to append the value
 * and then ")".
 */
#pragma once
// Texts of the agent's replies, reports and errors, in one place. Texts that reach the
// console or a mail reader are the system's own and stay exactly as they stand.

namespace agent::msg {

// Command errors
inline constexpr const char* kInvalidCommand = "Invalid command or parameters.";

// Command replies
inline constexpr const char* kFolderNotExists = "Folder does not exists.";
// Has no full stop and no placeholder; it is complete as it stands.
inline constexpr const char* kNoRightsToCreate = "Insufficient rights to create files";
// These success texts carry no placeholder, so nothing is appended to them.
inline constexpr const char* kFolderCreated = "Folder create was successful.";
// States both rules a new folder must meet: it is absolute, and it has no "." or ".." segment.
inline constexpr const char* kFolderPathRefused = "The new folder must be an absolute path without \".\" or \"..\".";
inline constexpr const char* kOptionsSaved = "Options save was successful.";
inline constexpr const char* kTemplateCreated = "Template create was successful.";
inline constexpr const char* kTemplateDeleted = "Template delete was successful.";
inline constexpr const char* kTestMailSent = "Send test E-mail was successful.";
// Subject of the test mail; the body below asks the reader to ignore it.
inline constexpr const char* kTestMailSubject = "Arkwell Manager test mail";
inline constexpr const char* kTestMailBody =
    "Arkwell Manager has successfully sent emails using your mail server settings. Please disregard this email.";
// A caller outside the full-rights rule named a path it could not use itself.
inline constexpr const char* kPathNotForCaller = "The caller may not use this path: ";
// A prefix; the refused path follows the closing space.
inline constexpr const char* kNotARegularFile = "Not a regular file (a backup file is read only from one): ";
// A prefix; the port text that did not read as a number follows.
inline constexpr const char* kPortNotANumber = "The mail server port is not a number: ";
// GetOptions shows a stored mail password only as this text; given back, it means "keep it".
inline constexpr const char* kStoredPasswordPlaceholder = "{ARKWELL-STORED-MAIL-PASSWORD}";
// The refusal used when the stored-password placeholder comes back with a different server, port
// or account.
inline constexpr const char* kStoredPasswordElsewhere =
    "The stored mail password is used only with the stored mail server, port and account; enter the password.";
// Answers to Abort (%s: the job's name).
inline constexpr const char* kJobStopping = "Stopping %s; what it had not finished is not kept.";
// %s is the job's name. This answer means the job had all its data when the stop came, unlike
// kJobStopping.
inline constexpr const char* kJobCompleting =
    "When the stop came, %s had all its data; it completes, and is not stopped.";
// Like the two texts above, a format for the job's name at %s.
inline constexpr const char* kNoRunningJob = "No running job is named %s.";
// Also takes the job's name at %s; kReadingStopped below takes nothing.
inline constexpr const char* kReadingStopping = "The reading for %s is stopping.";
inline constexpr const char* kReadingStopped = "The reading of the backup file was stopped.";
// Until the job engine is part of the agent, its verbs answer with this text.
inline constexpr const char* kNoJobEngine = "The backup engine is not available in this agent.";

// Service
inline constexpr const char* kStartFailure = "Service start failure.\r\n";
// Complete sentences with no placeholder, unlike kStartFailure above, which carries its own CR LF
// line end.
inline constexpr const char* kStarted = "Service started successfully.";
inline constexpr const char* kStopped = "Service stopped successfully.";
// Ends in ": " so the caller can append the folders concerned.
inline constexpr const char* kJobFoldersUnread =
    "The SQL Server Agent jobs could not be read from msdb, so partial files of stopped backups stay in their "
    "folders: ";
// Its one %s is filled by the caller with the name that needs the sysadmin role.
inline constexpr const char* kNotSysAdmin =
    "The user credentials supplied do not represent a member of the sysadmin role. %s requires sysadmin privileges.";
// The name shown to users; kTestMailSubject and kNoticeSubject begin with the same words.
inline constexpr const char* kProductName = "Arkwell Manager";
// The instance's certificate (InstanceCertificate.h).
inline constexpr const char* kNoCertificateRecorded =
    "No certificate is recorded as trusted for this instance's SQL Server, so the agent does not log in to it. "
    "Check the one it shows and run \"";
// Like kNoCertificateRecorded, ends in an open quote; the caller appends a program path and then
// kTrustCertificateCommand.
inline constexpr const char* kReplacedCertificateAdvice =
    "If the instance's certificate was replaced, check the new one and run \"";
// Opens by closing the quote that the two texts above leave open, so it reads right only after one
// of them plus the path.
inline constexpr const char* kTrustCertificateCommand = " --trust-certificate\" as root to trust it";
// A prefix for the certificate's SHA-256 fingerprint.
inline constexpr const char* kCertificateTrusted = "Trusted the certificate with SHA-256 ";
// Ends in "of " so the caller appends the path in question.
inline constexpr const char* kNoInstanceForProgram = "No installed instance names the folder of ";

// Table replies that cannot be read: agent/reply/Messages.h

// Options in the key store
inline constexpr const char* kOptionsKeyNotOpened = "The options key cannot be opened: ";
// Both end in ": " for the key store's own error text; kLoginUnreadable takes none.
inline constexpr const char* kOptionsNotSaved = "The options cannot be saved: ";
inline constexpr const char* kLoginUnreadable = "The stored login cannot be read";

// Run report
inline constexpr const char* kBackupItemEnd = "Arkwell process ended.";
// Closing lines of a backup item and a restore item in the run report.
inline constexpr const char* kRestoreItemEnd = "Arkwell Restore process ended.";
// Each sits between two parts the caller joins, hence the leading ": " and trailing " - ".
inline constexpr const char* kBackupTitleWord = ": Back up - ";
inline constexpr const char* kRestoreTitleWord = ": Restore - ";
// A heading is built as start, then a word for the kind of backup, then kBackupHeadingEnd:
// "Performing " + word + " backups - ".
inline constexpr const char* kBackupHeadingStart = "Performing ";
inline constexpr const char* kBackupHeadingEnd = " backups - ";
inline constexpr const char* kRestoreHeading = "Restoring backups - ";
// Status words that the caller places in the report.
inline constexpr const char* kStatusSuccessful = "Successful";
inline constexpr const char* kStatusFailed = "Failed";
inline constexpr const char* kTerminated = "The operation was terminate.";
// A user's stop (%s: the time it was accepted); what it cut short was not kept.
inline constexpr const char* kStoppedAt = "The operation was stopped at %s.";
// %s is the database name.
inline constexpr const char* kLeftRestoring =
    "The database %s is left restoring, as a restore cut short leaves it; restore it again before it is used.";
// A new copy the failed run had begun: it could never be used.
inline constexpr const char* kNewCopyRemoved =
    "The new database %s was left restoring by the failed restore and has been removed.";
// %s is the database name; the removal error follows the colon.
inline constexpr const char* kNewCopyNotRemoved = "The new database %s is left restoring; it could not be removed: ";
inline constexpr const char* kNoDeviceLibrary = "Can't load Tapster.dll.";
// Labels of the report's timing rows.
inline constexpr const char* kStartTime = "Start time";
inline constexpr const char* kEndTime = "End time";
inline constexpr const char* kDuration = "Duration";
// Subject of run notices; the next text is the prefix before a failed send's cause.
inline constexpr const char* kNoticeSubject = "Arkwell Manager notification";
inline constexpr const char* kMailFailWarning = "Warning: Send mail fail - ";

// Backup, verification and restore engines
inline constexpr const char* kNoDatabaseSelected = "No database is selected for this backup.";
// The text itself tells the reader that nothing was backed up.
inline constexpr const char* kNoEncryptionPassword =
    "Encryption is chosen for this backup but no password is given. Nothing was backed up.";
inline constexpr const char* kNotReadThrough =
    "The backup file cannot be read through; the existing database was not replaced.";
// Like the other texts ending in "(", the caller appends the value and ")", as PurgeBackups does
// with the folder.
inline constexpr const char* kFolderNotFullPath = "The backup folder must be a full path. Folder: (";
// A value and ")" follow, as with kFolderNotFullPath.
inline constexpr const char* kFileNameLeavesFolder = "The backup file name must stay inside its folder. File name: (";
inline constexpr const char* kNoRestoreDatabase = "No database is named to restore into.";
// Not a failure: the text tells the reader the file is set aside as applied.
inline constexpr const char* kLogAlreadyHeld =
    "The database already holds this log backup; the file is set aside as applied.";
// Names the exact statement used; kOpenToAllAgain or kNotOpenToAllAgain reports the undo.
inline constexpr const char* kOtherConnectionsClosed =
    "The other connections to the database were closed for the restore (SINGLE_USER WITH ROLLBACK IMMEDIATE).";
inline constexpr const char* kOpenToAllAgain = "The database is open to all users again (MULTI_USER).";
// The cause follows the colon.
inline constexpr const char* kNotOpenToAllAgain = "The database could not be set to MULTI_USER again: ";
inline constexpr const char* kNoRestoreFileSelected = "No backup file is selected for this restore.";
// %s inside the parentheses takes the file name; unlike the "("-ending prefixes, this format
// closes its own bracket.
inline constexpr const char* kFileExists = "Backup file exists. Will not overwrite. File name: (%s)";
// Prefixes; a name follows.
inline constexpr const char* kBackingUp = "Backing up ";
inline constexpr const char* kRestoring = "Restoring ";
// The tab counts differ with label length so that the colons line up at a tab stop.
inline constexpr const char* kDatabaseSize = "Database size\t\t: ";
inline constexpr const char* kCompressedSize = "Compressed data size\t: ";
// A printf format: %3.2f takes the rate as a double and %% prints a percent sign, so 42.5 prints
// "Compression rate\t\t: 42.50%".
inline constexpr const char* kCompressionRate = "Compression rate\t\t: %3.2f%%";
inline constexpr const char* kWriteMediaError = "Write backup media error:";
inline constexpr const char* kWriteRestoreHistoryError = "Write restore history error:";
// Each starts with "Warning:" and ends in ": " for the cause.
inline constexpr const char* kCopyFail = "Warning: Copy to fail: ";
inline constexpr const char* kMoveFail = "Warning: Move to fail: ";
// A prefix; the folder follows.
inline constexpr const char* kFolderNotCreated = "Failed to create folder ";
inline constexpr const char* kTransferFolderNotFullPath = "The folder must be a full path. Folder: (";
// Warnings like kCopyFail, each ending in ": " for the cause.
inline constexpr const char* kDeletedHistoryFail = "Warning: Deleted history fail: ";
inline constexpr const char* kDeletedFilesFail = "Warning: Deleted files fail: ";
// Object-store keys are taken literally, so dot segments are refused rather than resolved.
inline constexpr const char* kFolderNotLiteral =
    "The object store folder must not hold \".\" or \"..\" segments. Folder: (";
// A backup whose set msdb does not give: its file is not kept, as it could not be described.
inline constexpr const char* kBackupSetMissing =
    "The backup is not kept: msdb holds no backup set for its device, so its file cannot be described.";
// The msdb read error follows the colon.
inline constexpr const char* kBackupSetUnread =
    "The backup is not kept: its backup set could not be read from msdb, so its file cannot be described: ";
// The history row of an item that a killed agent left unfinished, written at its next start.
inline constexpr const char* kBackupCutOff = "The backup did not finish: the agent ended while it ran.";
inline constexpr const char* kRestoreCutOff = "The restore did not finish: the agent ended while it ran.";
// The purge's account: what went and what older stayed, and why.
inline constexpr const char* kPurgeDeleted = "Deleted old backup file: ";
// Reasons that follow a kept file's name. Each opens with " (" and closes its own ")"; WhyKept in
// BackupPurge picks one per verdict.
inline constexpr const char* kPurgeKeptFull = " (the full backup that restores to the start of the retention period)";
inline constexpr const char* kPurgeKeptDifferential =
    " (the differential backup that restores to the start of the retention period)";
inline constexpr const char* kPurgeKeptLog = " (a log backup that restores to points in the retention period)";
inline constexpr const char* kPurgeKeptFileGroup = " (a file group backup taken after that full backup)";
inline constexpr const char* kPurgeKeptNoFull =
    " (no full backup of the database before the retention period is in this folder, so nothing older is deleted)";
inline constexpr const char* kPurgeKeptNoLSN = " (its header holds no LSNs, so its place in the backup chain is unknown)";
inline constexpr const char* kPurgeKeptUnreadable = " (its backup header cannot be read)";
inline constexpr const char* kPurgeKeptUnverified =
    " (the file is not whole, or its LSNs are out of order or differ from those msdb records for its backup set, so it "
    "counts in no backup chain)";
// Start of a kept line: the file name follows, then one reason suffix.
inline constexpr const char* kPurgeKept = "Kept old backup file: ";
// The rule that let a deleted file go; the file named follows, then ")".
inline constexpr const char* kPurgeRuleOlderFull =
    " (an older full backup: every restore to a point of the retention period starts from ";
// Like kPurgeRuleOlderFull, opens with " (" so it reads straight after the deleted file's name.
inline constexpr const char* kPurgeRuleOtherDifferential =
    " (a differential backup that no restore to a point of the retention period needs: they start from ";
inline constexpr const char* kPurgeRuleLogBeforeBase =
    " (a log backup that ends before every restore to a point of the retention period begins: they start from ";
inline constexpr const char* kPurgeRuleFileGroupBeforeFull =
    " (a file group backup taken before the full backup that every restore to a point of the retention period "
    "starts from: ";
inline constexpr const char* kPurgeRuleLeftPath =
    " (a backup of a recovery path the database has left since a restore: every restore to a point of the retention "
    "period starts from ";
// In PurgeBackups the file name follows, then the purge's detail in parentheses.
inline constexpr const char* kPurgeNotDeleted = "Warning: Old backup file not deleted: ";
inline constexpr const char* kValidatingFiles = "Validating files:";
// A prefix; the file concerned follows.
inline constexpr const char* kFileNotReplaced = "The backup file cannot replace the earlier one: ";
// A %s format for the file name, used when the name is already being written before this backup
// writes anything.
inline constexpr const char* kFileBeingWritten =
    "Another backup is writing a file of the same name. Will not write it too. File name: (%s)";
// Refused after the write; kFileKeptAs below is the variant where the backup is saved under
// another name.
inline constexpr const char* kFileAppeared =
    "A file of the same name appeared while the backup was written. Will not overwrite. File name: (%s)";
inline constexpr const char* kFileKeptAs =
    "A file of the same name appeared while the backup was written; the backup is kept under another name. "
    "File name: (%s)";
// The key type value and ")" follow the "(".
inline constexpr const char* kUndefinedKeyType =
    "The encryption key type is none the backup file format defines (0: AES 128 bit, 1: AES 256 bit). Key type: (";
// Both end in ": " for the parse error's text.
inline constexpr const char* kBadFileGroupClause = "The file-group selection cannot be read: ";
inline constexpr const char* kBadRestoreOptions = "The restore options cannot be read: ";
inline constexpr const char* kLogicalDeviceName = "Norvale Arkwell";
inline constexpr const char* kNoStoreEndpoint =
    "No object store is configured for s3:// locations: set the endpoint in the agent's options.";
inline constexpr const char* kNoStoreKeys =
    "The object store's access key or secret key is missing in the agent's options.";
// The object store's secret key: shown only as this placeholder, and taken only sealed.
inline constexpr const char* kStoredSecretKeyPlaceholder = "{ARKWELL-STORED-S3-SECRET-KEY}";
// The secret-key counterpart of kStoredPasswordElsewhere.
inline constexpr const char* kStoredSecretKeyElsewhere =
    "The stored secret key of the object store is used only with the stored endpoint, region and access key; "
    "enter the secret key.";
// The store's connection and the members' prefixes are the full callers' (CallerPaths.h).
inline constexpr const char* kStoreSettingsNotForCaller =
    "Only root, the SQL Server service account or the agent's own account may change the object store's endpoint, "
    "region, keys or the prefixes members may use; the options were not saved.";
// The refused location follows the colon.
inline constexpr const char* kStoreGrantRefused =
    "Not a literal s3://bucket/prefix location, so it cannot be granted to members: ";
// Refusal of a secret key that comes in unsealed; the options stay as they were.
inline constexpr const char* kSecretKeyNotSealed =
    "The object store's secret key must be sent sealed to the agent's key; the options were not saved.";
// Backups in the object store
inline constexpr const char* kObjectNameMissing = "The backup's s3:// name names no object. Name: (";
// Object-store counterparts of the file texts above. They end in "(" rather than taking %s, so the
// caller appends the key and ")".
inline constexpr const char* kObjectBeingWritten =
    "Another backup is uploading this object now; it is not written twice. Object: (";
inline constexpr const char* kObjectExists = "Backup object exists. Will not overwrite. Object: (";
inline constexpr const char* kObjectAppeared =
    "An object of the backup's name appeared while the backup was uploaded; it was not replaced, and the backup "
    "was not kept. Object: (";
// Also ends in "(" for the object and ")".
inline constexpr const char* kObjectIncomplete = "The upload did not receive every byte of the backup file. Object: (";
inline constexpr const char* kObjectStreamNotOpened = "The upload stream could not be opened. Object: (";
// The store's error text follows.
inline constexpr const char* kUploadFailed = "The upload to the object store failed: ";
// Starts in lower case, so it continues a sentence that another text begins.
inline constexpr const char* kObjectNotCopied = "a backup in the object store is not copied to another folder.";
// The store's error text follows.
inline constexpr const char* kCannotListObjects = "The backup files of a mask cannot be listed in the object store: ";
// Starts in lower case to continue another text; the object's name follows.
inline constexpr const char* kStoreObjectNotMoved = "an object of the store is not moved to a folder: ";

}  // namespace agent::msg
