#pragma once
// Every message text the engine sends, with SQL Server's numbers. %s marks are filled in
// order by FormatMessage.
#include <initializer_list>
#include <string>

namespace standin::sql {

inline constexpr const char* kIncorrectSyntax = "Incorrect syntax near '%s'.";                       // 102
inline constexpr const char* kCaseNestedTooDeeply = "Case expressions may only be nested to level 10.";  // 125
inline constexpr const char* kNestedTooDeeply =
    "Some part of your SQL statement is nested too deeply. Rewrite the query or break it up into smaller queries.";  // 191
inline constexpr const char* kEmptyName =
    "An object or column name is missing or empty. For SELECT INTO statements, verify each column has a name. "
    "For other statements, look for empty alias names. Aliases defined as \"\" or [] are not allowed. "
    "Change the alias to a valid name.";  // 1038
inline constexpr const char* kMustBeFirstInBatch = "'%s' must be the first statement in a query batch.";  // 111
inline constexpr const char* kLabelDeclaredTwice =
    "The label '%s' has already been declared. Label names must be unique within a query batch or stored procedure.";  // 132
inline constexpr const char* kLabelNotDeclared =
    "A GOTO statement references the label '%s' but the label has not been declared.";  // 133
inline constexpr const char* kWaitforBadTime = "Incorrect time syntax in time string '%s' used with WAITFOR.";  // 148
inline constexpr const char* kSaveWithoutTransaction = "Cannot issue SAVE TRANSACTION when there is no active transaction.";  // 628
inline constexpr const char* kNoSavepoint = "Cannot roll back %s. No transaction or savepoint of that name was found.";  // 6401
inline constexpr const char* kNotAParameter = "%s is not a parameter for procedure %s.";  // 8145
inline constexpr const char* kNotOutputParameter =
    "The formal parameter \"%s\" was not declared as an OUTPUT parameter, but the actual parameter passed in requested output.";  // 8162
inline constexpr const char* kNestingTooDeep =
    "Maximum stored procedure, function, trigger, or view nesting level exceeded (limit 32).";  // 217
inline constexpr const char* kCannotDropProcedure =
    "Cannot drop the procedure '%s', because it does not exist or you do not have permission.";  // 3701
inline constexpr const char* kCannotDropView =
    "Cannot drop the view '%s', because it does not exist or you do not have permission.";  // 3701
inline constexpr const char* kViewOnTempTable =
    "Views or functions are not allowed on temporary tables. Table names that begin with '#' denote temporary tables.";  // 4508
inline constexpr const char* kViewOtherDatabase = "A view here reads tables of its own database only: '%s'.";  // 4512
inline constexpr const char* kMustDeclareTable = "Must declare the table variable \"%s\".";  // 1087
inline constexpr const char* kInvalidObject = "Invalid object name '%s'.";                          // 208
inline constexpr const char* kInvalidColumn = "Invalid column name '%s'.";                          // 207
inline constexpr const char* kProcedureNotFound = "Could not find stored procedure '%s'.";          // 2812
inline constexpr const char* kDatabaseNotFound =
    "Database '%s' does not exist. Make sure that the name is entered correctly.";  // 911
inline constexpr const char* kConfigOptionNotFound =
    "The configuration option '%s' does not exist, or it may be an advanced option.";                // 15123
inline constexpr const char* kLoginFailed = "Login failed for user '%s'.";                          // 18456
inline constexpr const char* kCannotDropTable =
    "Cannot drop the table '%s', because it does not exist or you do not have permission.";          // 3701
inline constexpr const char* kCannotDropDatabase =
    "Cannot drop the database '%s', because it does not exist or you do not have permission.";       // 3701
inline constexpr const char* kDatabaseExists = "Database '%s' already exists.";                      // 1801
inline constexpr const char* kObjectExists = "There is already an object named '%s' in the database.";  // 2714
inline constexpr const char* kCannotOpenDatabase =
    "Cannot open database \"%s\" requested by the login. The login failed.";                         // 4060
inline constexpr const char* kConversionFailed = "Conversion failed when converting the %s value '%s' to data type %s.";  // 245
inline constexpr const char* kUndefinedUserMessage =
    "Error %s, severity %s, state %s was raised, but no message with that error number was found in sys.messages. "
    "If error is larger than 50000, make sure the user-defined message is added using sp_addmessage.";  // 18054
inline constexpr const char* kStringTruncated = "String or binary data would be truncated.";  // 8152
inline constexpr const char* kInvalidEscape =
    "The invalid escape character \"%s\" was specified in a LIKE predicate.";  // 506
inline constexpr const char* kInsertSelectFewer =
    "The select list for the INSERT statement contains fewer items than the insert list. The number of SELECT "
    "values must match the number of INSERT columns.";  // 120
inline constexpr const char* kInsertSelectMore =
    "The select list for the INSERT statement contains more items than the insert list. The number of SELECT "
    "values must match the number of INSERT columns.";  // 121
inline constexpr const char* kConvertError = "Error converting data type %s to %s.";                 // 8114
inline constexpr const char* kArithmeticOverflow = "Arithmetic overflow error converting expression to data type %s.";  // 8115
inline constexpr const char* kDateConversionFailed = "Conversion failed when converting datetime from character string.";  // 241
inline constexpr const char* kGuidConversionFailed =
    "Conversion failed when converting from a character string to uniqueidentifier.";                // 8169
inline constexpr const char* kUnknownDatePart = "'%s' is not a recognized datepart option.";          // 155
inline constexpr const char* kDivideByZero = "Divide by zero error encountered.";                    // 8134
inline constexpr const char* kMustDeclare = "Must declare the scalar variable \"%s\".";              // 137
// Server cursors.
inline constexpr const char* kCursorExists = "A cursor with the name '%s' already exists.";        // 16915
inline constexpr const char* kCursorNotFound = "A cursor with the name '%s' does not exist.";      // 16916
inline constexpr const char* kCursorNotOpen = "Cursor is not open.";                               // 16917
inline constexpr const char* kCursorAlreadyOpen = "The cursor is already open.";                   // 16905
inline constexpr const char* kFetchTypeForwardOnly = "%s: The fetch type %s cannot be used with forward only cursors.";  // 16911
inline constexpr const char* kFetchTypeDynamic = "%s: The fetch type %s cannot be used with dynamic cursors.";  // 16911
inline constexpr const char* kFetchIntoCount =
    "Cursorfetch: The number of variables declared in the INTO list must match that of selected columns.";  // 16924
inline constexpr const char* kCursorReadOnly = "The cursor is READ ONLY.";                         // 16929
inline constexpr const char* kCursorRowNotInBuffer = "The requested row is not in the fetch buffer.";  // 16930
inline constexpr const char* kCursorTableNotInCursor =
    "The cursor does not include the table being modified or the table is not updatable through the cursor.";  // 16933
inline constexpr const char* kNotCursorVariable =
    "The variable '%s' is not a cursor variable, but it is used in a place where a cursor variable is expected.";  // 16948
inline constexpr const char* kCursorVariableUnassigned =
    "The variable '%s' does not currently have a cursor allocated to it.";                       // 16950
inline constexpr const char* kExecutingSqlDirectly = "Executing SQL directly; no cursor.";        // 16954
inline constexpr const char* kCursorForUpdateReadOnly = "FOR UPDATE cannot be specified on a READ ONLY cursor.";  // 16957
inline constexpr const char* kCursorHandleInvalid = "%s: The cursor identifier value provided (%s) is not valid.";  // 16909
inline constexpr const char* kCursorParameterInvalid = "%s: The value of the parameter %s is invalid.";  // 16902
inline constexpr const char* kCursorOptionsConflict = "Conflicting cursor options %s and %s.";     // 1048
// Bulk loads.
inline constexpr const char* kBulkLoadNotExpected =
    "Bulk load data was received but no INSERT BULK statement came before it.";                  // 4022
inline constexpr const char* kBulkLoadColumnCount =
    "Received an invalid column count from the bcp client.";                                     // 4817
inline constexpr const char* kBulkColumnLength = "Received an invalid column length from the bcp client for colid %s.";  // 4815
inline constexpr const char* kBulkColumnType = "Invalid column type from bcp client for colid %s.";  // 4816
inline constexpr const char* kAlreadyDeclared =
    "The variable name '%s' has already been declared. Variable names must be unique within a query batch or stored procedure.";  // 134
inline constexpr const char* kCommitWithoutBegin =
    "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.";                        // 3902
inline constexpr const char* kRollbackWithoutBegin =
    "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.";                      // 3903
inline constexpr const char* kConfigChanged =
    "Configuration option '%s' changed from %s to %s. Run the RECONFIGURE statement to install.";    // 15457
inline constexpr const char* kConfigBadValue = "'%s' is not a valid value for configuration option '%s'.";  // 15129
inline constexpr const char* kLoginExists = "The server principal '%s' already exists.";             // 15025
inline constexpr const char* kSpaceUsedObjectUnsupported =
    "sp_spaceused reports on the whole database '%s' here; the size of a single object is not kept.";  // 15009
inline constexpr const char* kNotALogin = "'%s' is not a valid login or you do not have permission.";  // 15007
inline constexpr const char* kNoPermission = "User does not have permission to perform this action.";  // 15247
inline constexpr const char* kNoPermissionForAction = "The user does not have permission to perform this action.";  // 297
inline constexpr const char* kMissingParameter =
    "Procedure or function '%s' expects parameter '%s', which was not supplied.";                    // 201
inline constexpr const char* kTooManyArguments = "Procedure or function %s has too many arguments specified.";  // 8144
inline constexpr const char* kChangedDatabase = "Changed database context to '%s'.";                 // 5701
inline constexpr const char* kNullNotAllowed =
    "Cannot insert the value NULL into column '%s', table '%s'; column does not allow nulls. %s fails.";  // 515
inline constexpr const char* kDuplicateKey =
    "Violation of PRIMARY KEY constraint '%s'. Cannot insert duplicate key in object '%s'.";  // 2627
inline constexpr const char* kDuplicateUniqueKey =
    "Violation of UNIQUE KEY constraint '%s'. Cannot insert duplicate key in object '%s'.";  // 2627
inline constexpr const char* kStatementTerminated = "The statement has been terminated.";            // 3621
inline constexpr const char* kLockTimeout = "Lock request time out period exceeded.";                // 1222
inline constexpr const char* kDatabaseInUse = "Cannot drop database \"%s\" because it is currently in use.";  // 3702
inline constexpr const char* kDatabaseOffline = "Database '%s' cannot be opened because it is offline.";  // 942
inline constexpr const char* kDatabaseReadOnly = "Failed to update database \"%s\" because the database is read-only.";  // 3906
inline constexpr const char* kSubqueryManyRows =
    "Subquery returned more than 1 value. This is not permitted when the subquery follows =, !=, <, <= , >, >= or when the subquery is used as an expression.";  // 512
inline constexpr const char* kInvalidLength = "Invalid length parameter passed to the %s function.";  // 536
inline constexpr const char* kDomainError = "An invalid floating point operation occurred.";  // 3623
inline constexpr const char* kSubqueryRows =
    "Subquery returned more than 1 value. This is not permitted when the subquery follows =, !=, <, <= , >, >= or "
    "when the subquery is used as an expression.";  // 512
inline constexpr const char* kDateOutOfRange =
    "The conversion of a char data type to a datetime data type resulted in an out-of-range datetime value.";  // 242
inline constexpr const char* kInvalidDateStyle =
    "%s is not a valid style number when converting from datetime to a character string.";  // 281
inline constexpr const char* kInvalidDateOrder = "SET DATEFORMAT date order '%s' is invalid.";  // 2741
inline constexpr const char* kDateFirstRange = "SET DATEFIRST %s is out of range.";  // 2740
inline constexpr const char* kConvertOverflow = "Arithmetic overflow error converting %s to data type %s.";  // 8115
inline constexpr const char* kNumericOverflow = "Arithmetic overflow error converting numeric to data type %s.";  // 8115
inline constexpr const char* kUnknownFunction = "'%s' is not a recognized built-in function name.";  // 195
inline constexpr const char* kUnknownDbccCommand = "Could not find the DBCC statement '%s'.";        // 2526
inline constexpr const char* kUnknownSetOption = "'%s' is not a recognized SET option.";             // 195
// SET options, TRY ... CATCH and THROW.
inline constexpr const char* kArithmeticOverflowOccurred = "Arithmetic overflow occurred.";  // 3606
inline constexpr const char* kDivisionByZeroOccurred = "Division by zero occurred.";         // 3607
inline constexpr const char* kNullEliminated = "Warning: Null value is eliminated by an aggregate or other SET operation.";  // 8153
inline constexpr const char* kLanguageNotSupported = "Error 2732: Language %s is not supported.";  // 2732
inline constexpr const char* kChangedLanguageSetting = "Changed language setting to %s.";  // 5703
inline constexpr const char* kRethrowOutsideCatch =
    "To rethrow an error, a THROW statement must be used inside a CATCH block. Insert the THROW statement inside "
    "a CATCH block, or add error parameters to the THROW statement.";  // 10704
inline constexpr const char* kThrowNumberRange =
    "Error number %s in the THROW statement is outside the valid range. Specify an error number in the valid range "
    "of 50000 to 2147483647.";  // 35100
inline constexpr const char* kThrowStateRange =
    "Error state %s in the THROW statement is outside the valid range. Specify a state in the valid range of 0 to "
    "255.";  // 35102
inline constexpr const char* kUncommittableTransaction =
    "The current transaction cannot be committed and cannot support operations that write to the log file. Roll "
    "back the transaction.";  // 3930
inline constexpr const char* kUncommittableAtBatchEnd =
    "Uncommittable transaction is detected at the end of the batch. The transaction is rolled back.";  // 3998
inline constexpr const char* kDbccCompleted =
    "DBCC execution completed. If DBCC printed error messages, contact your system administrator.";  // 2528
inline constexpr const char* kCannotDropFunction =
    "Cannot drop the function '%s', because it does not exist or you do not have permission.";  // 3701
inline constexpr const char* kFileExists =
    "Cannot create file '%s' because it already exists. Change the file path or the file name, and retry the operation.";  // 5170
inline constexpr const char* kFileNotCreated = "Could not create database file '%s'.";               // 5123
// What the engine says of an error it does not explain stays in the server; the client
// gets the query processor's own words.
inline constexpr const char* kQueryProcessorError =
    "Internal Query Processor Error: The query processor encountered an unexpected error during execution "
    "(HRESULT = 0x80004005).";  // 8630
inline constexpr const char* kAlterOptionUnknown = "Option '%s' is not a valid ALTER DATABASE option.";  // 5058
inline constexpr const char* kTableNotInFilegroup = "Invalid filegroup '%s' specified.";            // 1921
inline constexpr const char* kQueryCanceled = "Query was canceled.";


// BACKUP and RESTORE.
inline constexpr const char* kBackupTerminating = "%s is terminating abnormally.";                   // 3013
inline constexpr const char* kBackupInTransaction = "Cannot perform a backup or restore operation within a transaction.";  // 3021
inline constexpr const char* kLogBackupSimple =
    "The statement BACKUP LOG is not allowed while the recovery model is SIMPLE. Use BACKUP DATABASE or change the recovery model using ALTER DATABASE.";  // 4208
inline constexpr const char* kNoCurrentBackup = "BACKUP LOG cannot be performed because there is no current database backup.";  // 4214
inline constexpr const char* kNoDifferentialBase =
    "Cannot perform a differential backup for database \"%s\", because a current database backup does not exist. Perform a full database backup by reissuing BACKUP DATABASE, omitting the WITH DIFFERENTIAL option.";  // 3035
inline constexpr const char* kDatabaseRestoring = "Database '%s' cannot be opened. It is in the middle of a restore.";  // 927
inline constexpr const char* kDeviceOpenFailed =
    "Cannot open backup device '%s'. Operating system error 0x%s(failed to retrieve text for this error. Reason: 15105).";  // 3201
inline constexpr const char* kDiskOpenFailed =
    "Cannot open backup device '%s'. Operating system error %s(%s).";                                     // 3201
inline constexpr const char* kDeviceWriteFailed =
    "A nonrecoverable I/O error occurred on file \"%s:\" %s.";                                            // 3271
inline constexpr const char* kBackupDamaged = "Damage to the backup set was detected.";             // 3189
inline constexpr const char* kNotABackup =
    "The media family on device '%s' is incorrectly formed. SQL Server cannot process this media family.";  // 3241
inline constexpr const char* kUnknownFile = "The file \"%s\" is not part of database \"%s\".";      // 3209
inline constexpr const char* kUnknownFileGroup = "'%s' is not a valid filegroup name.";            // 3207
inline constexpr const char* kExclusiveAccess = "Exclusive access could not be obtained because the database is in use.";  // 3101
inline constexpr const char* kOtherDatabase = "The backup set holds a backup of a database other than the existing '%s' database.";  // 3154
inline constexpr const char* kTailNotBackedUp =
    "The tail of the log for the database \"%s\" has not been backed up. Use BACKUP LOG WITH NORECOVERY to backup the log if it contains work you do not want to lose. Use the WITH REPLACE or WITH STOPAT clause of the RESTORE statement to just overwrite the contents of the log.";  // 3159
inline constexpr const char* kNothingToRollForward =
    "The log or differential backup cannot be restored because no files are ready to rollforward.";  // 3117
inline constexpr const char* kDifferentialWrongBase =
    "This differential backup cannot be restored because the database has not been restored to the correct earlier state.";  // 3136
inline constexpr const char* kLogTooRecent =
    "The log in this backup set begins at LSN %s, which is too recent to apply to the database. An earlier log backup that includes LSN %s can be restored.";  // 4305
inline constexpr const char* kLogTooEarly =
    "The log in this backup set terminates at LSN %s, which is too early to apply to the database. A more recent log backup that includes LSN %s can be restored.";  // 4326
inline constexpr const char* kLogUnavailable =
    "The log for database '%s' is not available. Check the event log for related error messages. Resolve any errors and restart the database.";  // 9001
inline constexpr const char* kMoreRollForwardRequired =
    "The roll forward start point is now at log sequence number (LSN) %s. Additional roll forward past LSN %s is required to complete the restore sequence.";  // 4303
inline constexpr const char* kStopAtTooEarly =
    "The specified STOPAT time is too early. All or part of the database is already rolled forward beyond that point.";  // 4335
inline constexpr const char* kStopAtBeforeBackup =
    "The STOPAT clause specifies a point too early to allow this backup set to be restored. Choose a different stop point or use RESTORE DATABASE WITH RECOVERY to recover at the current point.";  // 4338
inline constexpr const char* kOtherRecoveryPath =
    "This backup set cannot be applied because it is on a recovery path that is inconsistent with the database. The recovery path is the sequence of data and log backups that have brought the database to a particular recovery point. Find a compatible backup to restore, or restore the rest of the database to match a recovery point within this backup set, which will restore the database to a different point in time.";  // 4330
inline constexpr const char* kStopAtBeyondLog =
    "This backup set contains records that were logged before the designated point in time. The database is being left in the restoring state so that more roll forward can be performed.";  // 4322
inline constexpr const char* kFileGroupHasNoFiles =
    "The filegroup \"%s\" has no files assigned to it. Tables, indexes, text columns, ntext columns, and image columns cannot be populated on this filegroup until a file is added.";  // 622
inline constexpr const char* kFileIdNotOnDevice = "Cannot find file ID %s on device '%s'.";  // 4038
inline constexpr const char* kLogicalFileUnknown =
    "Logical file '%s' is not part of database '%s'. Use RESTORE FILELISTONLY to list the logical file names.";  // 3234
inline constexpr const char* kFileClaimedTwice =
    "File '%s' is claimed by '%s'(%s) and '%s'(%s). The WITH MOVE clause can be used to relocate one or more files.";  // 3176
inline constexpr const char* kFileUsedByDatabase = "The file '%s' cannot be overwritten.  It is being used by database '%s'.";  // 1834
inline constexpr const char* kFileCannotBeRestored =
    "File '%s' cannot be restored to '%s'. Use WITH MOVE to identify a valid location for the file.";  // 3156
inline constexpr const char* kFileExistsUseReplace =
    "The file '%s' cannot be overwritten because it exists. Reissue the RESTORE statement using WITH REPLACE to overwrite pre-existing files, or WITH MOVE to identify an alternate location.";  // 3142
inline constexpr const char* kRestorePlanProblems =
    "Problems were identified while planning for the RESTORE statement. Previous messages provide details.";  // 3119
inline constexpr const char* kSystemRestoreRefused = "RESTORE cannot operate on database '%s' while it is the database of the server itself.";  // 3108
inline constexpr const char* kPercentProcessed = "%s percent processed.";  // 3211
inline constexpr const char* kBackupAborted = "The backup or restore was aborted.";  // 3204
inline constexpr const char* kProcessedPages = "Processed %s pages for database '%s', file '%s' on file %s.";  // 4035
inline constexpr const char* kSuccessfullyProcessed = "%s successfully processed %s pages in %s seconds (%s MB/sec).";  // 3014
inline constexpr const char* kBackupSetValid = "The backup set on file %s is valid.";                // 3262
inline constexpr const char* kRollingBackOthers =
    "Nonqualified transactions are being rolled back. Estimated rollback completion: 100%.";  // 5060
inline constexpr const char* kOthersInDatabase =
    "ALTER DATABASE failed because a lock could not be placed on database '%s'. Try again later.";  // 5061
inline constexpr const char* kOthersUseDatabase =
    "Database state cannot be changed while other users are using the database '%s'";  // 5070
inline constexpr const char* kSingleUserInUse =
    "Database '%s' is already open and can only have one user at a time.";                         // 924

inline constexpr const char* kInvalidProcParameter =
    "An invalid parameter or option was specified for procedure '%s'.";                         // 15600
inline constexpr const char* kComponentTurnedOff =
    "SQL Server blocked access to procedure '%s' of component '%s' because this component is turned off as part "
    "of the security configuration for this server. A system administrator can enable the use of '%s' by using "
    "sp_configure. For more information about enabling '%s', see \"Surface Area Configuration\" in SQL Server "
    "Books Online.";                                                                               // 15281

// SQL Server Agent job procedures of msdb.
inline constexpr const char* kJobParamExists = "The specified %s ('%s') already exists.";                   // 14261
inline constexpr const char* kJobParamMissing = "The specified %s ('%s') does not exist.";                 // 14262
inline constexpr const char* kJobParamInvalid = "The specified '%s' is invalid (valid values are: %s).";   // 14266
inline constexpr const char* kJobAlreadyTargeted = "Job '%s' is already targeted at server '%s'.";          // 14269
inline constexpr const char* kJobIdentifyEither = "Supply either %s or %s to identify the job.";          // 14294
inline constexpr const char* kJobOwnerOnlySysadmin =
    "Only a member of the sysadmin server role can add a job for a different owner with @owner_login_name.";  // 14515
inline constexpr const char* kJobOwnerInvalid =
    "The specified '@owner_login_name' is invalid (valid values are returned by sp_helplogins [excluding Windows NT "
    "groups]).";                                                                                     // 14234
inline constexpr const char* kObjectPermissionDenied =
    "The %s permission was denied on the object '%s', database '%s', schema '%s'.";                  // 229
inline constexpr const char* kJobScheduleInvalid = "The schedule for this job is invalid (reason: %s).";     // 14278

// sp_start_job, sp_stop_job and xp_servicecontrol (the agent's own texts are in
// standin/agent/Messages.h).
inline constexpr const char* kJobNoServer =
    "Cannot start job '%s' (ID %s) because it does not have any job server or servers defined. Associate the job "
    "with a job server by calling sp_add_jobserver.";                                              // 14256
inline constexpr int kJobStartedNumber = 14243;
inline constexpr int kServiceControlError = 22003;
inline constexpr const char* kServiceStartFailed = "StartService() returned error %s, '%s'";       // 22003
inline constexpr const char* kServiceStopFailed = "ControlService() returned error %s, '%s'";      // 22003
inline constexpr const char* kServiceMissing =
    "OpenService() returned error 1060, 'The specified service does not exist as an installed service.'";  // 22003
inline constexpr const char* kServiceAccessDenied = "ControlService() returned error 5, 'Access is denied.'";  // 22003

// Common table expressions.
inline constexpr const char* kWithNeedsSemicolon =
    "Incorrect syntax near the keyword 'with'. If this statement is a common table expression, an xmlnamespaces "
    "clause or a change tracking context clause, the previous statement must be terminated with a semicolon.";  // 319
inline constexpr const char* kMaxRecursionTooLarge =
    "The value %s specified for the MAXRECURSION option exceeds the allowed maximum of 32767.";  // 310
inline constexpr const char* kRecursionExhausted =
    "The statement terminated. The maximum recursion %s has been exhausted before statement completion.";  // 530
inline constexpr const char* kNoAnchorMember = "No anchor member was specified for recursive query \"%s\".";  // 246
inline constexpr const char* kRecursiveNeedsUnionAll =
    "Recursive common table expression '%s' does not contain a top-level UNION ALL operator.";  // 252
inline constexpr const char* kCommonTableNoColumnName = "No column name was specified for column %s of '%s'.";  // 8155
inline constexpr const char* kCommonTableColumnTwice = "The column '%s' was specified multiple times for '%s'.";  // 8156
inline constexpr const char* kCommonTableMoreColumns = "'%s' has more columns than were specified in the column list.";  // 8158
inline constexpr const char* kCommonTableFewerColumns = "'%s' has fewer columns than were specified in the column list.";  // 8159
inline constexpr const char* kCommonTableNotUpdatable =
    "Update or insert of view or function '%s' failed because it contains a derived or constant field.";  // 4406
inline constexpr const char* kUnionColumnCount =
    "All queries combined using a UNION, INTERSECT or EXCEPT operator must have an equal number of expressions in "
    "their target lists.";  // 205
inline constexpr const char* kCommonTableNameTwice =
    "Duplicate common table expression name '%s' was specified.";  // 239

// The date and time types.
inline constexpr const char* kWideConversionFailed = "Conversion failed when converting date and/or time from character string.";  // 241
inline constexpr const char* kWideDateOutOfRange =
    "The conversion of a varchar data type to a %s data type resulted in an out-of-range value.";  // 242
inline constexpr const char* kWideToDateTimeOutOfRange =
    "The conversion of a datetime2 data type to a datetime data type resulted in an out-of-range value.";  // 242
inline constexpr const char* kSmallDateTimeConversionFailed =
    "Conversion failed when converting character string to smalldatetime data type.";  // 295
inline constexpr const char* kExplicitConversion = "Explicit conversion from data type %s to %s is not allowed.";  // 529
inline constexpr const char* kBadTimezoneOffset = "The timezone provided to builtin function %s is invalid.";  // 9812
inline constexpr const char* kDatePartNotSupported =
    "The datepart %s is not supported by date function dateadd for data type %s.";  // 9810

inline constexpr const char* kScaleTooLarge = "Line %s: Specified scale %s is invalid.";  // 1002

inline constexpr const char* kInvalidCollation = "Invalid collation '%s'.";  // 448

// Built-in functions.
inline constexpr const char* kFunctionArgumentCount = "The %s function requires %s argument(s).";  // 174
inline constexpr const char* kInvalidOperandType = "Operand data type %s is invalid for %s operator.";  // 8117
inline constexpr const char* kIdentityOutsideSelectInto =
    "The IDENTITY function can only be used when the SELECT statement has an INTO clause.";  // 177

// Fills the %s marks of `format` with `args` in order; %% gives %.
std::string FormatMessage(const char* format, std::initializer_list<std::string> args);

}  // namespace standin::sql
