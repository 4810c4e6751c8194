#pragma once
// Registers the T-SQL built-in functions on a SQLite connection as tsql_* functions.
// An error inside a function reaches SQLite as "tsql:<number>:<text>" (see DecodeError).
#include <sqlite3.h>

#include <string>
#include <vector>

#include "standin/sql/Engine.h"
#include "standin/sql/eval/Values.h"

namespace standin::sql {

// Functions that read the server's or the session's state (OBJECT_ID, SERVERPROPERTY, ...).
// Called on the session's thread while one of its statements runs.
class FunctionContext {
 public:
  virtual ~FunctionContext() = default;
  // `name` is the upper-case T-SQL name. Throws SqlError.
  virtual Value CallStateFunction(const std::string& name, const std::vector<Value>& args) = 0;
};

void RegisterFunctions(sqlite3* db, FunctionContext* context);

// A function's argument as an engine value, and a value as a function's result.
Value ArgumentValue(sqlite3_value* v);
void SetResult(sqlite3_context* ctx, const Value& v);
// Raises `e` from a function, in the form DecodeError reads back.
void ReportError(sqlite3_context* ctx, const SqlError& e);

// Reads an error raised by a function back; false when `message` is SQLite's own.
bool DecodeError(const std::string& message, SqlError* error);

}  // namespace standin::sql
