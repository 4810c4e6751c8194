#pragma once
// What CREATE, ALTER and DROP of procedures and views need of the session that runs them:
// the session's current database and the others of the catalog, the databases attached to its
// connection, the queries and changes on that connection, the log of the changes its work
// makes, the temporary procedures it sees, and a view's query translated as the session
// translates queries.
//
// The session implements it for one statement, or for a look-up of a database's procedure
// table. The executor calls it on the session's thread only, while that call runs.
#include <cstdint>
#include <string>
#include <vector>

#include "standin/sql/eval/Values.h"
#include "standin/sql/parse/Ast.h"
#include "standin/sql/store/Catalog.h"
#include "standin/sql/store/ChangeSet.h"
#include "standin/sql/store/TempProcedures.h"

namespace standin::sql {

// A query translated for SQLite, with the values of its parameters (?1, ?2, ...).
struct TranslatedQuery {
  std::string sql;
  std::vector<Value> params;
};

class DefinitionContext {
 public:
  virtual ~DefinitionContext() = default;

  virtual DatabaseEntry CurrentDatabase() = 0;
  // The database of that name; throws SqlError 911 when there is none.
  virtual DatabaseEntry RequireDatabase(const std::string& name) = 0;
  // Attaches every data file of `db` not attached yet; returns the primary file's schema.
  // Throws SqlError when the database cannot be read (offline, restoring).
  virtual std::string Attach(const DatabaseEntry& db) = 0;
  // The schema names of `db`'s data files, the primary file's first; attaches them.
  virtual std::vector<std::string> SchemasOf(const DatabaseEntry& db) = 0;

  // A query on the session's connection with its parameters (?1, ?2, ...); throws SqliteError.
  virtual std::vector<std::vector<Value>> Query(const std::string& sql, const std::vector<Value>& params) = 0;
  // A change on the session's connection, as the session's own; how many rows it changed.
  virtual int64_t Modify(const std::string& sql, const std::vector<Value>& params) = 0;
  // Where the log of database `dbid` records what the session's work changes in it, its
  // gate taken; null for a database that keeps no log. Asked before a change of schema, so
  // that the gate is held while it is made, and after it, to record it.
  virtual ChangeSetWriter* LoggedChanges(int dbid) = 0;

  // Where a temporary procedure's name lives: the server's (##name) or the session's (#name).
  virtual TempProcedures& TempProceduresFor(const std::string& name) = 0;
  virtual int spid() const = 0;  // the owner a new temporary procedure gets

  // `select` translated as the query of a view kept in `schema`: it may name only the
  // tables beside it. Throws SqlError as the session's translation does.
  virtual TranslatedQuery TranslateView(const SelectStmt& select, const std::string& schema) = 0;
};

}  // namespace standin::sql
