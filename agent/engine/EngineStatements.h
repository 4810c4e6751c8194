#pragma once
// The T-SQL the engines send, built from a job's settings. Every name and text that comes
// with a job is placed as a quoted identifier or a string literal; the two clauses a job
// carries as text (the file-group selection of a database and the restore options of a
// file) are read into their parts and written anew, and anything else in them is refused
// with EStatementError, so a job can never add its own T-SQL to a statement.
//
// Pure functions; any thread.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace agent {

class EStatementError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "[" + Name with every "]" doubled + "]".
std::string QuoteIdentifier(const std::string& Name);
// "'" + Text with every "'" doubled + "'".
std::string QuoteLiteral(const std::string& Text);

// The file-group selection FILEGROUP="g",FILE="f" (TDBOptionInfo::SelectionToText) as
// FILEGROUP = 'g', FILE = 'f'. Throws EStatementError for an empty clause or any entry of
// another form.
std::string FileGroupClauseToSql(const std::string& Clause);

// BACKUP DATABASE/LOG of one database to virtual device DeviceName. Clause is used for
// btFileGroup only; TruncateLogOption for btLog only (0 NO_TRUNCATE, 2 NORECOVERY).
std::string BuildBackupStatement(int BackupType, const std::string& Database, const std::string& Clause,
                                 const std::string& DeviceName, int TruncateLogOption);

// The options of one restore, as the WITH-clause tail of a job carries them.
struct TRestoreOptions {
  enum TRecovery { None, Recovery, NoRecovery, Standby };
  TRecovery RecoveryChoice = None;
  std::string UndoFile;  // of Standby
  bool Replace = false;
  struct TMove {
    std::string LogicalName;
    std::string PhysicalName;
  };
  std::vector<TMove> Moves;
  std::string StopAt;  // empty: none
};

// Reads a tail of ", OPTION" entries: RECOVERY, NORECOVERY, STANDBY = 'file', REPLACE,
// MOVE 'logical' TO 'physical', STOPAT = 'time' (keywords in any case, '' inside a
// literal). An empty tail gives no options. Throws EStatementError for anything else.
TRestoreOptions ParseRestoreOptions(const std::string& Tail);
// The tail again, each entry after ", ".
std::string FormatRestoreOptions(const TRestoreOptions& Options);

// RESTORE DATABASE/LOG of Database from virtual device DeviceName with the options.
std::string BuildRestoreStatement(int BackupType, const std::string& Database, const std::string& DeviceName,
                                  const TRestoreOptions& Options);

// The msdb fix-up of a backup or restore: the media that SQL Server recorded under the
// virtual device DeviceName names the backup file FileName and the agent instead.
std::string BuildMediaRenameStatement(const std::string& DeviceName, const std::string& FileName,
                                      std::int64_t MediaSetId);

std::string BuildVerifyStatement(const std::string& DeviceName);
std::string BuildFileListStatement(const std::string& DeviceName);

// The file-name template of a backup run: Folder with a trailing "/", then the normalised
// pattern. With more than one database selected and neither "<database>" nor "<num>" in
// it (any case), "_<num>" goes before the extension, so that every database of the run
// has a file of its own even when the pattern has "<datetime>". A pattern that starts
// with "/" stays below Folder. Throws EStatementError when Folder is neither a full path
// (it would name a place below the agent's working folder) nor an s3:// URL, or the pattern climbs out of
// Folder with "..".
// Whether Folder names its place without the working folder: it starts with "/".
bool IsFullPath(const std::string& Folder);

std::string BackupFileTemplate(const std::string& Folder, const std::string& Pattern, int SelectedCount);

}  // namespace agent
