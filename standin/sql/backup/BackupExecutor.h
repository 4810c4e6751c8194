#pragma once
// BACKUP DATABASE, BACKUP LOG and RESTORE (DATABASE, LOG, HEADERONLY, FILELISTONLY,
// VERIFYONLY) for one statement of a session: the rules and their errors, the stream on its
// media, the database files and log, the messages and the history written to msdb. BACKUP
// is BackupExecutor.cpp, RESTORE RestoreRun.cpp, what both use BackupSteps.h; the stream
// itself is BackupStream.h, the media BackupMedia.h.
//
// Made for one statement and used on the session's thread, as its context (BackupContext.h)
// is. A failure of the statement reports its errors, then 3013, through the context; an
// error that is not the statement's own (a login that is not sysadmin, an expression that
// cannot be evaluated) is thrown as SqlError for the session to report as it reports any.
#include <string>
#include <vector>

#include "standin/sql/backup/BackupContext.h"

namespace standin::sql {

class BackupExecutor {
 public:
  explicit BackupExecutor(BackupContext& context) : context_(context), catalog_(context.catalog()) {}

  // REQUIRES: `s` is a BACKUP statement.
  void Backup(const Statement& s);
  // REQUIRES: `s` is a RESTORE statement.
  void Restore(const Statement& s);

 private:
  void RestoreFromStream(const BackupSpec& b, const std::string& device);
  // Reports a failed BACKUP or RESTORE: its errors, then 3013.
  void Terminate(std::vector<SqlError> errors, const char* verb, int line);

  BackupContext& context_;
  Catalog& catalog_;
};

}  // namespace standin::sql
