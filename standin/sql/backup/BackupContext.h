#pragma once
// What BACKUP and RESTORE need of the session that runs them: the server's catalog, the
// statement's expressions evaluated as the session evaluates them (its variables, its
// functions, its connection), the login and its transaction, the session's own attachments
// of a database a restore replaces, the progress sys.dm_exec_requests shows, and where the
// statement's messages, rows and errors go.
//
// The session implements it for one statement. The executor calls it on the session's
// thread only, while that statement runs; only the attention it reads through `cancelled`
// comes from another thread.
//
// Not the session's, and so not here: the times the statements record come from the
// engine clock (EngineClock.h), the process's; the history goes to msdb through a
// connection of its own to the catalog's msdb file, outside the session's transaction.
#include <string>
#include <vector>

#include "standin/sql/Engine.h"
#include "standin/sql/eval/Values.h"
#include "standin/sql/parse/Ast.h"
#include "standin/sql/store/Catalog.h"
#include "standin/sql/store/SqliteDb.h"

namespace standin::sql {

class BackupContext {
 public:
  virtual ~BackupContext() = default;

  virtual Catalog& catalog() = 0;
  // One of the statement's expressions (the device, an option, a file name), evaluated.
  // Throws SqlError as the session's evaluation does.
  virtual Value Evaluate(const Expr& e) = 0;
  // SERVERPROPERTY(`name`) as text: "ServerName", "MachineName".
  virtual std::string ServerProperty(const std::string& name) = 0;

  virtual std::string login_name() const = 0;
  virtual void RequireSysadmin() = 0;  // throws SqlError 15247 unless the login is sysadmin
  virtual int transaction_count() const = 0;
  // An attention came for the running request.
  virtual bool cancelled() const = 0;

  // Ends the session's own attachment of database `dbid`, so that a restore may replace
  // its files.
  virtual void Detach(int dbid) = 0;
  // How far the statement is, in percent, as sys.dm_exec_requests shows it.
  virtual void NoteProgress(double percent) = 0;

  // The statement's output, in the order given.
  virtual void Message(const ServerMessage& m) = 0;
  // One result set and its DONE with the count of its rows.
  virtual void SendResult(const std::vector<ColumnInfo>& columns, const std::vector<std::vector<Value>>& rows) = 0;
  // Reports `errors` as the statement's at `line`, the last one its @@ERROR, and ends the
  // statement with an error DONE.
  // REQUIRES: `errors` is not empty.
  virtual void FailStatement(const std::vector<SqlError>& errors, int line) = 0;
  // The error the session reports for a failure of SQLite.
  virtual SqlError ErrorOf(const SqliteError& e) = 0;
};

}  // namespace standin::sql
