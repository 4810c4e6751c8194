#pragma once
// Server cursors for one call of a session: the T-SQL statements (DECLARE CURSOR, OPEN,
// FETCH, CLOSE, DEALLOCATE), CURSOR_STATUS, the row WHERE CURRENT OF names, and the API
// cursor procedures clients call by RPC (sp_cursoropen, sp_cursorfetch, sp_cursor, ...).
// The cursors themselves are the session's (Cursors.h).
//
// Made for one call and used on the session's thread, as its context (CursorContext.h)
// is. Errors are thrown as SqlError for the session to report as it reports any.
#include <optional>
#include <string>
#include <vector>

#include "standin/sql/cursors/CursorContext.h"

namespace standin::sql {

class CursorExecutor {
 public:
  explicit CursorExecutor(CursorContext& context) : context_(context), cursors_(context.cursors()) {}

  // REQUIRES: `s` is DECLARE CURSOR, OPEN, FETCH, CLOSE or DEALLOCATE.
  void Run(const Statement& s);
  // Whether `lower_name` is one of the API cursor procedures.
  static bool IsProcedure(const std::string& lower_name);
  // Runs the procedure; its OUTPUT arguments get what it gives back.
  // REQUIRES: IsProcedure(lower_name).
  void CallProcedure(const std::string& lower_name, std::vector<CursorProcArg>& args);
  // CURSOR_STATUS(scope, name); nullopt for any other function.
  std::optional<Value> CallFunction(const std::string& name, const std::vector<Value>& args);
  // The rowid of the cursor's current row, for UPDATE/DELETE `target` ... WHERE CURRENT OF.
  std::string CurrentOfRowid(const CursorSpec& spec, const ObjectName& target);

 private:
  void Declare(const CursorSpec& spec);
  ServerCursor& Require(const CursorSpec& spec);  // throws 16916, 16950
  void Open(ServerCursor& c);
  void Fetch(const CursorSpec& spec);
  int Move(ServerCursor& c, const std::string& direction, int64_t n);
  bool RefreshRow(ServerCursor& c, int64_t position);
  int OpenApiCursor(const std::string& statement, const std::string& param_list,
                    const std::vector<CursorProcArg>& values, int64_t* scrollopt, int64_t* ccopt, int64_t* rowcount);
  void FetchApiCursor(ServerCursor& c, int64_t fetchtype, int64_t* rownum, int64_t* nrows);
  void ChangeThroughApiCursor(ServerCursor& c, int64_t optype, int64_t rownum, const std::vector<CursorProcArg>& values);

  CursorContext& context_;
  CursorSet& cursors_;
};

}  // namespace standin::sql
