#pragma once
// CREATE PROCEDURE, ALTER PROCEDURE, DROP PROCEDURE, CREATE VIEW and DROP VIEW for one
// statement of a session, and the table a database keeps its procedures' texts in.
//
// A procedure is kept as the text of the batch that made it, in the table
// arkwell_procedures of its database's primary file, so that it travels with the database
// through backups and its log; each call parses it again. A temporary procedure (#name,
// ##name) is kept in memory instead, by its session or by the catalog (TempProcedures.h). A
// view is a SQLite view of the translated query, in the same file; its creation goes to the
// log as schema SQL.
//
// Made for one call and used on the session's thread, as its context (DefinitionContext.h)
// is. Errors are thrown as SqlError for the session to report as it reports any.
#include <string>

#include "standin/sql/definitions/DefinitionContext.h"

namespace standin::sql {

class DefinitionExecutor {
 public:
  explicit DefinitionExecutor(DefinitionContext& context) : context_(context) {}

  // REQUIRES: `s` is CREATE or ALTER PROCEDURE, DROP PROCEDURE, CREATE VIEW or DROP VIEW.
  void Run(const Statement& s);
  // The table of `db` that holds its procedures' texts ("schema.arkwell_procedures"); empty
  // when it has none yet and `create` is false. Throws SqlError 3906 when it would be made
  // in a read-only database.
  std::string ProcedureTable(const DatabaseEntry& db, bool create);

 private:
  void CreateProcedure(const Statement& s);  // and ALTER PROCEDURE
  void DropProcedure(const Statement& s);
  void CreateView(const Statement& s);
  void DropView(const Statement& s);
  // Whether a table, view or index in the files of `db` has the name `name`.
  bool InFiles(const DatabaseEntry& db, const std::string& name);

  DefinitionContext& context_;
};

}  // namespace standin::sql
