/*
 * Holds every user-visible text of the console's windows as C++17 inline constants, so each one
 * exists once in the program however many files include it. They are grouped by window. A constant
 * is one of three kinds: a whole sentence; a fragment with leading or trailing blanks that code
 * joins to a count or a name; or a template whose %1, %2 and %3 are filled by QString::arg. Help
 * topics are relative page paths, gathered into kHelpTopics at the end. An ampersand marks the
 * next letter as the widget's Alt key.
 */
#pragma once
// Texts of the console's windows, kept in one place.
#include <QString>
#include <QStringList>

namespace console::gui::msg {

// kCaptionPrefix ends with a blank, so a text appended to it reads as a separate word, unlike the
// bare kApplicationTitle.
inline const QString kApplicationTitle = QStringLiteral("Arkwell Manager");
inline const QString kCaptionPrefix = QStringLiteral("Norvale Arkwell Manager ");
// kClosingLabel carries this marker verbatim, so any replacement keyed on kProductNameMarker must
// match its exact spelling and brackets.
inline const QString kProductNameMarker = QStringLiteral("[Product Name]");

// Main window.
inline const QString kJobsPage = QStringLiteral("Jobs");
inline const QString kInProgressPage = QStringLiteral("In Progress");
inline const QString kHistoryPage = QStringLiteral("History");
// Both running fragments start with a blank, for the count to be put in front. The number 1 joined
// to kTaskRunning reads "1 task running."; kTasksRunning reads right after 0 or 2 and up, as in "3
// tasks running."
inline const QString kTaskRunning = QStringLiteral(" task running.");
inline const QString kTasksRunning = QStringLiteral(" tasks running.");
inline const QString kUpdatingServer = QStringLiteral("Updating SQL Server Information");
// Each of these two fragments ends with a blank, so the server's name can be appended directly, as
// in "Login Failure with " followed by the name.
inline const QString kLoginFailureWith = QStringLiteral("Login Failure with ");
inline const QString kServerProblemWith = QStringLiteral("Server Problem with ");
inline const QString kProblemMessage = QStringLiteral("A problem was encountered while communicating with the server.");
// The two install states pair with the two links below by their wording: too old with
// kUpgradeLink, not installed with kInstallLink.
inline const QString kInstallTooOld = QStringLiteral("Arkwell manager server component too old.");
inline const QString kInstallMissing = QStringLiteral("Arkwell manager server component not installed.");
inline const QString kUpgradeLink = QStringLiteral("Upgrade Server Components");
inline const QString kInstallLink = QStringLiteral("Install Server Components");
// kSQLAgentTip states the problem and kSQLAgentLink offers the action for it.
inline const QString kSQLAgentTip = QStringLiteral("Your SQL Server Agent does not appear to be running.");
inline const QString kSQLAgentLink = QStringLiteral("Start SQL Server Agent");

// Commands on the rows of the Jobs and History grids.
inline const QString kDeleteJobQuestion = QStringLiteral("Are you sure you want to delete the job %1?");
// A complete sentence, with no placeholder to fill.
inline const QString kEditCommandUnsupported = QStringLiteral("The Arkwell Manager does not support editing the command.");
inline const QString kBackupProperties = QStringLiteral("Backup properties");
inline const QString kRestoreProperties = QStringLiteral("Restore properties");
// The blanks around the colon and dash let a job's name go in front and its result after, as in a
// name, then " : Backup - ", then the result.
inline const QString kBackupOutcome = QStringLiteral(" : Backup - ");
inline const QString kRestoreOutcome = QStringLiteral(" : Restore - ");

// Server and group dialogs, and the commands on tree nodes.
inline const QString kAddServerCaption = QStringLiteral("Add SQL Server");
// The add and edit captions differ only in their verb.
inline const QString kEditServerCaption = QStringLiteral("Edit SQL Server");
inline const QString kAddGroupCaption = QStringLiteral("Add Group");
// Both prompts end with an exclamation mark and take no arguments.
inline const QString kEnterServerName = QStringLiteral("Please enter server name!");
// QString::arg fills %1 with the server's name: arg("HOST1") gives "The server HOST1 is already
// registered."
inline const QString kServerRegistered = QStringLiteral("The server %1 is already registered.");
inline const QString kEnterLoginName = QStringLiteral("Please enter login name!");
// %1: the group's name, %2: how many server registrations go with it.
inline const QString kDeleteGroupQuestion = QStringLiteral(
    "Delete the group %1 and all that it contains? %2 and the groups within this group will be deleted.");
// %1 is the group name asked for, checked only within one level of the tree by this wording.
inline const QString kGroupNameTaken = QStringLiteral("This level already has a group named %1.");
// Three texts cover a count of registrations: 0 takes this one, 1 takes kOneServerRegistration,
// and any other count takes kServerRegistrations with arg, so arg(4) gives "4 SQL Server
// registrations".
inline const QString kNoServerRegistration = QStringLiteral("No SQL Server registration");
inline const QString kOneServerRegistration = QStringLiteral("1 SQL Server registration");
inline const QString kServerRegistrations = QStringLiteral("%1 SQL Server registrations");
// %1 is the server's name; the sentence tells the user to wait rather than offering to stop the
// tasks.
inline const QString kServerStillWorking =
    QStringLiteral("%1 still has tasks running. Wait until they have ended, then delete it.");
// The ampersand makes Alt+F press this button; a literal ampersand in any of these texts would
// have to be written "&&".
inline const QString kForgetCertificate = QStringLiteral("&Forget the trusted certificate");
// What each "Encrypt connection" mode guarantees with this platform's TDS driver.
inline const QString kEncryptMandatoryTip = QStringLiteral(
    "The whole connection is encrypted (TDS 7.4, TLS agreed in the pre-login message), and the server's "
    "certificate is checked on it unless \"Trust server certificate\" is on.");
// kEncryptOptionalTip and kEncryptStrictTip both refer to the Mandatory mode by name, so renaming
// that mode means editing these tips too.
inline const QString kEncryptOptionalTip = QStringLiteral(
    "As Mandatory when the server offers TLS; a server without TLS is also reached, unencrypted.");
// The longest tip is a full paragraph with no line breaks; a tooltip showing it wraps it only if
// it is shown as rich text.
inline const QString kEncryptStrictTip = QStringLiteral(
    "The server must accept TLS first (TDS 8.0): the console checks that, and the certificate, before every "
    "connection, and always checks the certificate (\"Trust server certificate\" does not apply). The TDS "
    "driver of this platform has no TDS 8.0, so the connection itself is made as with Mandatory: its "
    "pre-login message goes in the clear (it holds no secret), then TLS protects the login and the whole "
    "session, and the driver checks the same certificate. A server that takes strict connections only "
    "cannot be reached.");
// kCertificateCaption is the caption of the dialog that asks kCertificateQuestion.
inline const QString kCertificateCaption = QStringLiteral("Server Certificate");
// %1 appears twice; QString::arg replaces every occurrence of the lowest-numbered placeholder, so
// one arg with the server's name fills both.
inline const QString kCertificateQuestion = QStringLiteral(
    "The certificate of %1 is not trusted by this computer. Trust it for this server? The console will then "
    "connect to %1 only while it shows this same certificate.");
// The next five labels each end with a colon and stand before a value: subject, issuer, validity,
// fingerprint and the reasons for distrust.
inline const QString kCertificateSubject = QStringLiteral("Issued to:");
inline const QString kCertificateIssuer = QStringLiteral("Issued by:");
inline const QString kCertificateValid = QStringLiteral("Valid:");
// Filled with two chained arg calls: arg(start).arg(end) gives "from " followed by the start, " to
// " and the end.
inline const QString kCertificateValidity = QStringLiteral("from %1 to %2");
inline const QString kCertificateFingerprint = QStringLiteral("SHA-256 fingerprint:");
inline const QString kCertificateProblem = QStringLiteral("Not trusted because:");
// Alt+T presses this button; T is free among this dialog's other texts, none of which has an
// ampersand.
inline const QString kCertificateTrust = QStringLiteral("&Trust this certificate");
// A pinned server that shows another certificate: the refusal's advice, and the question a
// refresh (F5) asks.
inline const QString kReplacedCertificateAdvice = QStringLiteral(
    "If the server's certificate was replaced, refresh the server (F5): the console shows both fingerprints and "
    "offers to trust the new one");
// The caption of the dialog that asks kReplacedCertificateQuestion.
inline const QString kReplacedCertificateCaption = QStringLiteral("Server Certificate Changed");
// %1, the server, occurs twice, so a single arg fills both; %2 takes the trusted fingerprint and
// %3 the one shown now. The doubled newlines put each fingerprint on a line of its own between
// blank lines.
inline const QString kReplacedCertificateQuestion = QStringLiteral(
    "%1 shows a different certificate from the one trusted for it, so the console did not connect.\n\n"
    "Trusted SHA-256:\n%2\n\nShown now SHA-256:\n%3\n\n"
    "If the server's certificate was replaced, check the new fingerprint with the server's administrator. "
    "Trust the new certificate for %1 and connect again?");
// Topic paths begin with a slash, to be appended to the help folder's path. kHelpTopics copies
// every topic when it is initialised; inline variables defined earlier in the same header are
// initialised first in each file that includes it, so the topics are already built by then.
inline const QString kTopicAddingServers = QStringLiteral("/Adding SQL Server Instances.htm");
inline const QString kTopicManagingGroups = QStringLiteral("/Managing SQL Server Groups.htm");

// Wizards, the schedule editor and the server folder browser.
inline const QString kWizardHelp = QStringLiteral("&Help");
// Back, Next, Finish and Help take Alt+B, Alt+N, Alt+F and Alt+H, all different; Cancel has no
// ampersand.
inline const QString kWizardBack = QStringLiteral("< &Back");
inline const QString kWizardNext = QStringLiteral("&Next >");
inline const QString kWizardFinish = QStringLiteral("&Finish");
inline const QString kWizardCancel = QStringLiteral("Cancel");
// Joined around the numbers: "Step " + 2 + " of " + 5 gives "Step 2 of 5".
inline const QString kWizardStep = QStringLiteral("Step ");
inline const QString kWizardOf = QStringLiteral(" of ");

// What a purge of old backup files keeps ("older than N" keeps every restore of the last N).
inline const QString kDeleteOldBackups = QStringLiteral("Delete old backup files of these databases in this folder");
// The singular "this database" suits a job of one database, against kDeleteOldBackups's "these
// databases".
inline const QString kDeleteOldShippedBackups = QStringLiteral("Delete old backup files of this database in this folder");
inline const QString kDeleteOldMovedFiles =
    QStringLiteral("Delete old transaction log backup files of this database in this folder");
// A label that reads on into the period chosen after it, such as a count of days.
inline const QString kDeleteOldAge = QStringLiteral("Keep restores to any point of the last");
inline const QString kDeleteOldPromise = QStringLiteral(
    "A file older than this is deleted only when no restore to a point of this period needs it: the full backup, "
    "the differential backup and the log backups that restore to its start are kept, however old. Files of other "
    "databases and files whose header cannot be read are never deleted; the job's report lists what was deleted "
    "and what was kept.");
// kDeleteHistoryAge labels the age, and kDeleteHistoryPromise states that files are out of scope.
inline const QString kDeleteHistory = QStringLiteral("Delete old backup history");
inline const QString kDeleteHistoryAge = QStringLiteral("Older than");
inline const QString kDeleteHistoryPromise = QStringLiteral(
    "Rows of the agent's backup and restore history older than this are deleted. Backup files are not: the backup "
    "jobs' own setting deletes those.");

// The caption and help topic of the conversion wizard, whose three page titles follow.
inline const QString kConvertCaption = QStringLiteral("Convert Backups to MTF");
inline const QString kTopicConvert = QStringLiteral("/Convert Backups to MTF.htm");
inline const QString kConvertTitleSource = QStringLiteral("Select the source files that you want to convert.");
inline const QString kConvertTitleOption = QStringLiteral("Specify the output options.");
// The same review sentence as kRestoreTitleConfirmation, kTitleConfirmationPage and
// kShipTitleConfirm; each is a separate object, so a rewording must be made in all four.
inline const QString kConvertTitleSummary =
    QStringLiteral("Review the options you have selected. You can press the Back button to make any changes.");
inline const QString kConvertSourceFiles = QStringLiteral("Source Files");
inline const QString kConvertOutputSettings = QStringLiteral("Output Settings");
inline const QString kConvertAdd = QStringLiteral("Add");
inline const QString kConvertDelete = QStringLiteral("Delete");
inline const QString kConvertPurge = QStringLiteral("Purge");
inline const QString kConvertEnterPassword = QStringLiteral("Enter Password");
// Qt file dialogs split filters at ";;" and by default select the first one, here backup files,
// with "All Files (*)" as the fallback.
inline const QString kConvertFileFilter = QStringLiteral("Arkwell Files (*.akb);;All Files (*)");
inline const QString kConvertOutputFolder = QStringLiteral("Output folder");
// Check box texts, each a whole option with no Alt key.
inline const QString kConvertOverwrite = QStringLiteral("Overwrite an existing MTF file of the same name");
inline const QString kConvertContinue = QStringLiteral("Continue converting on error");
inline const QString kConvertSelectFolder = QStringLiteral("Select a folder");
// Progress texts shown while work is running, each ending with an ellipsis.
inline const QString kCheckingPassword = QStringLiteral("Checking password...");
inline const QString kWrongPassword = QStringLiteral("The password you entered opens none of these files.");
inline const QString kCheckingFiles = QStringLiteral("Checking backup files...");
inline const QString kFileFactUnknown = QStringLiteral("Unknown");
// The two blanks after the colon separate the word from the file name appended after it.
inline const QString kFileMissing = QStringLiteral("Missing:  ");
// Text of the small browse button beside a path field.
inline const QString kBrowseFile = QStringLiteral("...");
// Twelve grid headers in column order; the column at index 1 has an empty title, so the Server
// column is at index 2 and Differential Base LSN at index 11.
inline const QStringList kConvertColumns = {
    QStringLiteral("OK"),       QStringLiteral(""),         QStringLiteral("Server"),
    QStringLiteral("Database"), QStringLiteral("Date"),     QStringLiteral("Type"),
    QStringLiteral("Filename"), QStringLiteral("Size"),     QStringLiteral("First LSN"),
    QStringLiteral("Last LSN"), QStringLiteral("Checkpoint LSN"), QStringLiteral("Differential Base LSN")};

// The caption, help topic and validation messages of the schedule editor.
inline const QString kScheduleEditorCaption = QStringLiteral("Schedule Editor");
inline const QString kTopicScheduleEditor = QStringLiteral("/Schedule Editor.htm");
// Three placeholders: .arg(1).arg(24).arg("Hours") gives "Enter a number from 1 to 24 for
// \"Hours\".", quotes included.
inline const QString kProblemCount = QStringLiteral("Enter a number from %1 to %2 for \"%3\".");
inline const QString kProblemNoWeekDay = QStringLiteral("Choose at least one day of the week.");
inline const QString kProblemEndDate = QStringLiteral("The end date is before the start date.");
// "Not after" in this wording covers an end time equal to the start time as well as an earlier
// one.
inline const QString kProblemEndTime = QStringLiteral("The end time is not after the start time.");

// The restore wizard's caption and the titles of its six pages.
inline const QString kRestoreCaption = QStringLiteral("Restore");
inline const QString kRestoreTitleSource = QStringLiteral("Select backups to restore.");
inline const QString kRestoreTitleRequired = QStringLiteral("Check the required backup files.");
inline const QString kRestoreTitleDestination = QStringLiteral("Select the destination database.");
inline const QString kRestoreTitleBackupLog = QStringLiteral("Backup or discard log entries.");
inline const QString kRestoreTitleOption = QStringLiteral("Destination database restore options.");
inline const QString kRestoreTitleConfirmation =
    QStringLiteral("Review the options you have selected. You can press the Back button to make any changes.");
inline const QString kRestoreFromHistory = QStringLiteral("Select from backup history");
inline const QString kRestoreFromFiles = QStringLiteral("Browse for backup files to restore");
// Rich text: a label showing it displays a link whose target is "#".
inline const QString kEnterPasswordLink = QStringLiteral("<a href=\"#\">Enter Password</a>");
// The same texts as kFileMissing and kFileFactUnknown; they are separate objects, so a change to
// one does not reach the other.
inline const QString kMissingPrefix = QStringLiteral("Missing:  ");
inline const QString kUnknownFact = QStringLiteral("Unknown");
inline const QString kCheckingFact = QStringLiteral("Checking...");
inline const QString kNameExists = QStringLiteral("A database with this name already exists.");
// The singular form for exactly one other connection; %1 is the database.
inline const QString kDatabaseInUseOnce = QStringLiteral(
    "%1 is in use by 1 other connection. The restore needs the database to itself: close that connection, or "
    "have the restore close it.");
// For two or more connections: %1 is the database and %2 the count, so arg("Sales").arg(3) reads
// "Sales is in use by 3 other connections."
inline const QString kDatabaseInUse = QStringLiteral(
    "%1 is in use by %2 other connections. The restore needs the database to itself: close them, or have the "
    "restore close them.");
// Alt+C selects this check box; the parenthesis states what closing the other connections does to
// them.
inline const QString kCloseConnections =
    QStringLiteral("&Close the other connections for the restore (single user, their work rolled back)");
// A whole sentence that can be shown as the restore's state.
inline const QString kNotRestoring =
    QStringLiteral("The preceding restore operation did not specify WITH NORECOVERY or WITH STANDBY.");
// Starts in lower case, so it reads as the rest of a sentence whose subject is put before it.
inline const QString kTailNotBackedUpYet = QStringLiteral(
    "database is using the Full recovery model, and the tail of the transaction log has not been backed up.");
inline const QString kTailNotBackedUp = QStringLiteral("The tail of the transaction log has not been backed up.");
inline const QString kTailBackedUp = QStringLiteral("The backup of the tail of the transaction log was successful.");
// The tabs line the value up with the other summary rows; %1 is the tail-log backup, and the
// restore ends at the latest point.
inline const QString kSummaryTailRestored = QStringLiteral("Tail-log backup\t\t\t%1, restored last: the latest point");
// The pair to kSummaryTailRestored, for a restore that stops at a chosen point and leaves the tail
// unrestored.
inline const QString kSummaryTailKept =
    QStringLiteral("Tail-log backup\t\t\t%1, kept and not restored: the restore ends at the point chosen");
// One message for an empty folder and one for a folder name containing characters a path cannot
// take.
inline const QString kUndoFolderEmpty = QStringLiteral("The Output Folder is empty.");
inline const QString kUndoFolderInvalid =
    QStringLiteral("The Output Folder contains invalid characters, such as : \\ / : * ? \" < > |");
// Captions of the server folder browser, where the browser calls a file entry kBrowserFileType.
inline const QString kSelectFileCaption = QStringLiteral("Select File");
inline const QString kSelectFolderCaption = QStringLiteral("Select Folder");
inline const QString kLoadingServerDirectories = QStringLiteral("Loading server directories ...");
// File-type filter texts, each with the patterns in parentheses; kAllFilesType begins with a
// blank.
inline const QString kBackupFileType = QStringLiteral("Arkwell Files (*.akb)");
inline const QString kDatabaseFileType = QStringLiteral("SQL Database Files (*.mdf; *.ndf; *.ldf)");
inline const QString kAllFilesType = QStringLiteral(" All files (*.*)");
inline const QString kBrowserFileType = QStringLiteral("File");
// Shown when the server's folders cannot be listed.
inline const QString kBrowserCallFailed = QStringLiteral("The server's folders could not be read.");
// The caption and prompt of the dialog that names a new folder.
inline const QString kNewFolderCaption = QStringLiteral("New Folder");
inline const QString kNewFolderPrompt = QStringLiteral("Folder name:");
inline const QString kTopicFilePaths = QStringLiteral("/Specifying File Paths.htm");

// Backup wizard.
inline const QString kTopicCreatingBackups = QStringLiteral("/Creating Backups/Creating Backups.htm");
// These topics sit one folder down, so the path holds two slashes.
inline const QString kTopicSchedulingBackups = QStringLiteral("/Scheduling Backup Jobs/Scheduling Backup Jobs.htm");
inline const QString kTopicRestoringBackups = QStringLiteral("/Restoring Backups/Restoring Backups.htm");
// The backup wizard's page titles, one per page, from template choice to review.
inline const QString kTitleTemplatePage = QStringLiteral("Select a SQL Server and optionally select a template to use.");
inline const QString kTitleBackupTypePage = QStringLiteral("Select backup type and databases.");
inline const QString kTitleFileGroupPage = QStringLiteral("Select one or more files or filegroups to back up.");
inline const QString kTitleSettingPage = QStringLiteral("Configure backup file settings.");
inline const QString kTitleCompressionPage = QStringLiteral("Configure compression and encryption settings.");
inline const QString kTitleSchedulePage = QStringLiteral("Create backup schedules.");
inline const QString kTitleConfirmationPage =
    QStringLiteral("Review the options you have selected. You can press the Back button to make any changes.");
// Progress texts shown while filegroups or a template load.
inline const QString kLoadingFileGroups = QStringLiteral("Load filegroups and files...");
inline const QString kLoadingTemplate = QStringLiteral("Load template...");
// Confirmation questions with no placeholder.
inline const QString kDeleteTemplateQuestion = QStringLiteral("Are you sure you want to delete the template?");
inline const QString kDeleteScheduleQuestion = QStringLiteral("Are you sure you want to delete the schedule?");
// The log shipping wizard's caption, help topic and page titles follow.
inline const QString kLogShippingCaption = QStringLiteral("Transaction Log Shipping");
inline const QString kTopicLogShipping = QStringLiteral("/Log Shipping/Log Shipping.htm");
inline const QString kShipTitleDatabase =
    QStringLiteral("Select the database to back up and the database you want to restore.");
inline const QString kShipTitleBackup =
    QStringLiteral("Options that determine how the transaction log backups will be created.");
inline const QString kShipTitleRestore = QStringLiteral("Choose the settings for restoring the transaction log backups.");
inline const QString kShipTitleShare = QStringLiteral("Specify a network share accessible from both SQL Servers.");
inline const QString kShipTitleSchedule = QStringLiteral("Set the schedule for the transaction log shipping.");
inline const QString kShipTitleConfirm = QStringLiteral(
    "Review the options you have selected. You can press the Back button to make any changes.");
// %1, the destination database, occurs twice and is filled by one arg; %2 is the destination
// server and %3 the source database.
inline const QString kShipReplaceDatabase = QStringLiteral(
    "The database \"%1\" already exists on %2. Log shipping replaces it with a copy of \"%3\"; "
    "everything in it now is lost.\n\nReplace \"%1\"?");
// Tooltip of the share field; kShipShareOk and kShipShareTesting report the result of checking
// that share.
inline const QString kShipShareTip = QStringLiteral(
    "Transaction logs will be copied to this share from the source SQL Server and retrieved by the destination SQL "
    "Server.");
inline const QString kShipShareOk = QStringLiteral("Both servers have the correct permissions.");
inline const QString kShipShareTesting = QStringLiteral("Testing the share from both servers...");
// Shown while the databases are being listed.
inline const QString kShipLoadingDatabases = QStringLiteral("Loading the databases...");

// Closing dialog.
inline const QString kClosingCaption = QStringLiteral("Arkwell Manager - Closing");
// Carries kProductNameMarker in its text; it is the closing dialog's label above a task list
// headed kTaskColumn.
inline const QString kClosingLabel =
    QStringLiteral("[Product Name] is finishing the following tasks, and will then close.");
inline const QString kTaskColumn = QStringLiteral("Task");

// Progress window and pop-up.
inline const QString kInProgressCaption = QStringLiteral("In Progress");
// The progress window's buttons; Cancel keeps "&Cancel", so each has its own Alt key.
inline const QString kProgressCopy = QStringLiteral("Co&py");
// Hide takes Alt+H and Close takes Alt+L, leaving C to Cancel.
inline const QString kProgressHide = QStringLiteral("&Hide");
inline const QString kProgressClose = QStringLiteral("C&lose");
// kPopupTitle is the caption of the pop-up shown when a task completes.
inline const QString kPopupTitle = QStringLiteral("Task Complete");
// The message is built around the task's name: this start, the name, then kPopupMessageEnd, so the
// name appears inside double quotes.
inline const QString kPopupMessageStart = QStringLiteral("The task \"");
inline const QString kPopupMessageEnd =
    QStringLiteral("\" has completed. To review information about this task please click the detail.");
// Alt+D opens the finished task's detail.
inline const QString kDetailLink = QStringLiteral("&Detail");

// Small dialogs.
inline const QString kInvalidFolderName =
    QStringLiteral("The folder name contains invalid characters, such as : \\ / : * ? \" < > |");
// The prompt in the password dialog for encrypted backups.
inline const QString kPasswordPrompt = QStringLiteral("Enter password for the encrypted backups:");
inline const QString kWelcomeTitle = QStringLiteral("Welcome to Norvale Arkwell Manager");
inline const QString kAboutNotice =
    QStringLiteral("Backups and restores of SQL Server databases into compressed, encrypted files.\n"
                   "Copyright \u00A9 Norvale Software. All rights reserved.");
// %1 is the help page asked for.
inline const QString kHelpMissing = QStringLiteral("The help page %1 is not installed.");
// The help folder's name; topics begin with a slash, so a topic appended to a path ending in this
// folder needs no added separator.
inline const QString kHelpFolderName = QStringLiteral("help");
// The help window's Back, Forward and Contents buttons take Alt+B, Alt+F and Alt+C.
inline const QString kHelpBack = QStringLiteral("< &Back");
inline const QString kHelpForward = QStringLiteral("&Forward >");
inline const QString kHelpContents = QStringLiteral("&Contents");

// Options dialog.
inline const QString kOptionsCaption = QStringLiteral("Options");
// The default text of the filename format, four tokens in angle brackets joined by underscores.
inline const QString kDefaultFilenameFormat = QStringLiteral("<server>_<type>_<database>_<datetime>");
// %1 is the rejected text, shown inside single quotes.
inline const QString kNotAnInteger = QStringLiteral("'%1' is not a valid integer value.");
// The full TCP port range without 0.
inline const QString kMailPortRange = QStringLiteral("The mail port must be a number from 1 to 65535.");
inline const QString kTopicFileManagement = QStringLiteral("/File Management Options.htm");
inline const QString kTopicMailOptions = QStringLiteral("/E-Mail Notification Options.htm");
inline const QString kStorePageHint =
    QStringLiteral("Backup folders written as s3://bucket/prefix/ are kept in this store.");
// The list separator is ';' and an empty value stands for no prefixes.
inline const QString kMemberPrefixesHint = QStringLiteral(
    "The s3:// buckets and prefixes that members of arkwell-admin may use with the agent's keys, separated by ';'. "
    "Empty: none.");
// Shown in place of the stored key; %1 in kSecretKeyNotSealed is the reason sealing failed.
inline const QString kSecretKeyStored = QStringLiteral("Stored; type a new key to replace it");
inline const QString kSecretKeyNotSealed = QStringLiteral("The secret key cannot be sealed to the agent's key: %1");

// Install wizard.
inline const QString kInstallWizardCaption = QStringLiteral("Install or Upgrade Server Components");
// The install wizard's help topic and page titles.
inline const QString kTopicInstall = QStringLiteral("/Installing and Upgrading Arkwell Manager.htm");
inline const QString kServicePageTitle = QStringLiteral("Specify service login credentials.");
inline const QString kSQLPageTitle = QStringLiteral("Specify SQL Server login credentials.");
inline const QString kInstallConfirmTitle = QStringLiteral("Ready to install or upgrade.");
inline const QString kServicePrompt =
    QStringLiteral("Enter the account name and password for the Arkwell Service to log on as.");
inline const QString kSQLPrompt = QStringLiteral(
    "Select the authentication mode that the Arkwell Service should use to log in to the SQL Server instance.");
// Ends with "Error:", so the error text follows it.
inline const QString kAccountNotValidated = QStringLiteral("The user name and password failed to be validated. Error:");
// A question put after a warning such as kAccountNotValidated.
inline const QString kContinueQuestion = QStringLiteral("Do you want to continue?");
// Reported when the login check succeeds and the login holds the sysadmin role.
inline const QString kLoginIsSysadmin =
    QStringLiteral("Login was success, and user is a member of the SQL Server sysadmin fixed server role.");
inline const QString kSummaryGeneral = QStringLiteral("General");
// The tabs after each summary label line up the values that follow; kSummaryGeneral and
// kSummaryLoginInformation are section headings with no tab.
inline const QString kSummarySQLServer = QStringLiteral("SQL Server\t\t");
inline const QString kSummaryFromVersion = QStringLiteral("From Version\t\t");
inline const QString kSummaryToVersion = QStringLiteral("To Version\t\t");
inline const QString kSummaryLoginInformation = QStringLiteral("Login information");
inline const QString kSummaryServiceAccount = QStringLiteral("Service Account\t\t");
inline const QString kSummarySQLLogin = QStringLiteral("SQL Server Login\t\t");
// Stands as the login value when Windows authentication is chosen.
inline const QString kSummaryWindowsAuthentication = QStringLiteral("Windows Authentication");

// Online update window.
inline const QString kUpdateCaption = QStringLiteral("Online Update");
// The online update window's caption, title and buttons.
inline const QString kUpdateTitle = QStringLiteral(
    "We are going to check for updates or notifications for your product. Please make sure you are connected to "
    "the internet.");
inline const QString kCheckForUpdates = QStringLiteral("Check for Updates");
inline const QString kInstallUpdate = QStringLiteral("Install");
inline const QString kStopUpdate = QStringLiteral("Stop");
inline const QString kPauseUpdate = QStringLiteral("Pause");
inline const QString kResumeUpdate = QStringLiteral("Resume");
// Shown when the check finds no newer version.
inline const QString kNoUpdates = QStringLiteral("There are no updates available");
// %1 takes the current version and %2 the latest; the run of blanks keeps the two apart.
inline const QString kVersionsLine = QStringLiteral("Current version: %1      Latest version: %2");
inline const QString kDownloadingFile = QStringLiteral("Downloading %1");
// %1 is the rate in KB/s and %2 the seconds left, as in "120 KB/s, 30 seconds left".
inline const QString kSecondsLeft = QStringLiteral("%1 KB/s, %2 seconds left");

// The history report window and its preview.
inline const QString kReportingCaption = QStringLiteral("Reporting");
// Labels of the report window's configuration fields and its buttons.
inline const QString kReportConfiguration = QStringLiteral("Report configuration");
inline const QString kReportTypeLabel = QStringLiteral("Report type");
inline const QString kReportFrom = QStringLiteral("From");
inline const QString kReportTo = QStringLiteral("To");
inline const QString kReportRefresh = QStringLiteral("Update activity data before generating report");
inline const QString kReportServers = QStringLiteral("Servers to report on");
inline const QString kReportName = QStringLiteral("Name");
inline const QString kReportGenerate = QStringLiteral("Generate Report");
inline const QString kReportClose = QStringLiteral("Close");
inline const QString kReportViewer = QStringLiteral("Report Viewer");
inline const QString kReportExport = QStringLiteral("Export");
// %1 is the path the export tried to write.
inline const QString kReportExportFailed = QStringLiteral("The report could not be written to %1.");
// The last topic; kHelpTopics lists all thirteen topics, and a new topic must be added to it to be
// in that list.
inline const QString kTopicReporting = QStringLiteral("/Reporting.htm");
// The e-mail export dialog's caption, field labels and buttons.
inline const QString kReportMailCaption = QStringLiteral("E-mail Export");
inline const QString kReportMailTo = QStringLiteral("To");
inline const QString kReportMailSubject = QStringLiteral("Subject");
inline const QString kReportMailText = QStringLiteral("Message");
inline const QString kReportMailHost = QStringLiteral("SMTP server");
inline const QString kReportMailPort = QStringLiteral("Port");
inline const QString kReportMailUser = QStringLiteral("Login");
inline const QString kReportMailPassword = QStringLiteral("Password");
inline const QString kReportMailFrom = QStringLiteral("From");
inline const QString kReportMailSend = QStringLiteral("Send");
inline const QString kReportMailCancel = QStringLiteral("Cancel");
inline const QString kReportMailSent = QStringLiteral("The report was sent.");
// Validation messages of the mail dialog, one for the address and one for the SMTP server.
inline const QString kReportMailBadAddress = QStringLiteral("Please enter a valid e-mail address.");
inline const QString kReportMailNoHost = QStringLiteral("Please enter the SMTP server.");
// The report's file name as sent by mail; its .pdf extension gives the file's type.
inline const QString kReportMailFileName = QStringLiteral("Report.pdf");

// Every help topic a window opens; each is a page of the help folder.
inline const QStringList kHelpTopics = {
    kTopicAddingServers, kTopicManagingGroups,  kTopicConvert,           kTopicScheduleEditor,
    kTopicFilePaths,     kTopicCreatingBackups, kTopicSchedulingBackups, kTopicRestoringBackups,
    kTopicLogShipping,   kTopicFileManagement,  kTopicMailOptions,       kTopicInstall,
    kTopicReporting};

}  // namespace console::gui::msg
