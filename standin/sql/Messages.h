#pragma once
// Every message text the engine sends, with SQL Server's numbers. %s marks are filled in
// order by FormatMessage.
#include <initializer_list>
#include <string>

namespace standin::sql {

inline constexpr const char* kIncorrectSyntax = "Incorrect syntax near '%s'.";                       // 102
inline constexpr const char* kNestedTooDeeply =
    "Some part of your SQL statement is nested too deeply. Rewrite the query or break it up into smaller queries.";  // 191
inline constexpr const char* kInvalidObject = "Invalid object name '%s'.";                          // 208
inline constexpr const char* kInvalidColumn = "Invalid column name '%s'.";                          // 207
inline constexpr const char* kProcedureNotFound = "Could not find stored procedure '%s'.";          // 2812
inline constexpr const char* kDatabaseNotFound =
    "Could not locate entry in sysdatabases for database '%s'. No entry found with that name. Make sure that the name is entered correctly.";  // 911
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
inline constexpr const char* kConvertError = "Error converting data type %s to %s.";                 // 8114
inline constexpr const char* kArithmeticOverflow = "Arithmetic overflow error converting expression to data type %s.";  // 8115
inline constexpr const char* kDateConversionFailed = "Conversion failed when converting datetime from character string.";  // 241
inline constexpr const char* kGuidConversionFailed =
    "Conversion failed when converting from a character string to uniqueidentifier.";                // 8169
inline constexpr const char* kUnknownDatePart = "'%s' is not a recognized datepart option.";          // 155
inline constexpr const char* kDivideByZero = "Divide by zero error encountered.";                    // 8134
inline constexpr const char* kMustDeclare = "Must declare the scalar variable \"%s\".";              // 137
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
inline constexpr const char* kNotALogin = "'%s' is not a valid login or you do not have permission.";  // 15007
inline constexpr const char* kNoPermission = "User does not have permission to perform this action.";  // 15247
inline constexpr const char* kMissingParameter =
    "Procedure or function '%s' expects parameter '%s', which was not supplied.";                    // 201
inline constexpr const char* kTooManyArguments = "Procedure or function %s has too many arguments specified.";  // 8144
inline constexpr const char* kChangedDatabase = "Changed database context to '%s'.";                 // 5701
inline constexpr const char* kNullNotAllowed =
    "Cannot insert the value NULL into column '%s', table '%s'; column does not allow nulls. %s fails.";  // 515
inline constexpr const char* kDuplicateKey = "Violation of PRIMARY KEY constraint. Cannot insert duplicate key in object '%s'.";  // 2627
inline constexpr const char* kStatementTerminated = "The statement has been terminated.";            // 3621
inline constexpr const char* kLockTimeout = "Lock request time out period exceeded.";                // 1222
inline constexpr const char* kDatabaseInUse = "Cannot drop database \"%s\" because it is currently in use.";  // 3702
inline constexpr const char* kDatabaseOffline = "Database '%s' cannot be opened because it is offline.";  // 942
inline constexpr const char* kDatabaseReadOnly = "Failed to update database \"%s\" because the database is read-only.";  // 3906
inline constexpr const char* kSubqueryManyRows =
    "Subquery returned more than 1 value. This is not permitted when the subquery follows =, !=, <, <= , >, >= or when the subquery is used as an expression.";  // 512
inline constexpr const char* kUnknownFunction = "'%s' is not a recognized built-in function name.";  // 195
inline constexpr const char* kUnknownDbccCommand = "Could not find the DBCC statement '%s'.";        // 2526
inline constexpr const char* kUnknownSetOption = "'%s' is not a recognized SET option.";             // 195
inline constexpr const char* kFileExists =
    "Cannot create file '%s' because it already exists. Change the file path or the file name, and retry the operation.";  // 5170
inline constexpr const char* kFileNotCreated = "Could not create database file '%s'.";               // 5123
inline constexpr const char* kInternalError = "An internal error occurred: %s";                      // 50000
inline constexpr const char* kAlterOptionUnknown = "Option '%s' is not a valid ALTER DATABASE option.";  // 5058
inline constexpr const char* kTableNotInFilegroup = "Invalid filegroup '%s' specified.";            // 1921
inline constexpr const char* kQueryCanceled = "Query was canceled.";

// Fills the %s marks of `format` with `args` in order; %% gives %.
std::string FormatMessage(const char* format, std::initializer_list<std::string> args);

}  // namespace standin::sql
