#pragma once
// What the server cursors need of the session they belong to: its cursors, the variables
// a cursor reads and fills (cursor variables, FETCH ... INTO, the parameters of an API
// cursor's query), the queries and changes on its connection, and where a statement's or
// procedure's output goes.
//
// The session implements it for one call: a statement, a procedure, CURSOR_STATUS or WHERE
// CURRENT OF. The executor calls it on the session's thread only, while that call runs.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "standin/sql/Engine.h"
#include "standin/sql/cursors/Cursors.h"
#include "standin/sql/eval/Translator.h"
#include "standin/sql/parse/Ast.h"
#include "standin/sql/parse/Parser.h"

namespace standin::sql {

// An argument of an API cursor procedure: by parameter name or by place when the name is
// empty; an OUTPUT one takes back the value the procedure gives it.
struct CursorProcArg {
  std::string name;
  Value value;
  bool output = false;
  bool use_default = false;  // written as DEFAULT
};

// A column of a cursor's base table; no type for a column whose type is SQLite's own.
struct BaseTableColumn {
  std::string name;
  std::optional<TypeName> type;
};

class CursorContext {
 public:
  virtual ~CursorContext() = default;

  // The session's cursors; they outlive the call.
  virtual CursorSet& cursors() = 0;
  // What a cursor's query is translated against: the session itself, which outlives its
  // cursors (an open cursor keeps its translator for the fetches to come).
  virtual TranslationContext& translation() = 0;
  // How deep procedures run inside each other: a LOCAL cursor belongs to its level.
  virtual int nest_level() const = 0;

  // Whether `name` is a cursor variable (DECLARE @c CURSOR) of the running scope.
  virtual bool IsCursorVariable(const std::string& name) = 0;
  // The handle cursor variable `name` holds, NULL when it holds none. Throws SqlError 137
  // when no variable has that name, 16948 when the variable is not a cursor variable.
  virtual Value CursorVariable(const std::string& name) = 0;
  // Gives cursor variable `name` a handle, or NULL; throws as CursorVariable does.
  virtual void SetCursorVariable(const std::string& name, const Value& handle) = 0;
  // Runs `run` with variables of its own, `parameters`, each NULL until assigned; the
  // session's variables come back after it, also when it throws.
  virtual void WithParameters(const std::vector<ParameterDecl>& parameters, const std::function<void()>& run) = 0;

  // An expression of the statement, evaluated; throws SqlError as the session's evaluation does.
  virtual Value Evaluate(const Expr& e) = 0;
  // SET @variable = v; `source`, when known, is the type of the value, which a sql_variant keeps.
  virtual void Assign(const std::string& variable, const Value& v, const std::optional<TypeName>& source) = 0;
  // A query on the session's connection with its parameters (?1, ?2, ...), its columns typed
  // as `tr` translated `shape`; `columns` gets them.
  virtual std::vector<std::vector<Value>> Query(const std::string& sql, const std::vector<Value>& params,
                                                const SelectStmt& shape, Translator& tr,
                                                std::vector<ColumnInfo>* columns) = 0;
  // A change on the session's connection; how many rows it changed.
  virtual int64_t Modify(const std::string& sql, const std::vector<Value>& params) = 0;
  // The columns of table `table_sql`, as SQLite names it.
  virtual std::vector<BaseTableColumn> TableColumns(const std::string& table_sql) = 0;
  virtual void set_row_count(int64_t count) = 0;  // @@ROWCOUNT

  // The call's output, in the order given.
  // REQUIRES: the context was made for a statement or a procedure.
  virtual void Message(ServerMessage m) = 0;  // as from the procedure that runs, if any
  // One result set and its DONE with the count of its rows.
  virtual void SendResult(const std::vector<ColumnInfo>& columns, const std::vector<std::vector<Value>>& rows) = 0;
  // The columns of a result set without rows, and a DONE without a count.
  virtual void SendColumns(const std::vector<ColumnInfo>& columns) = 0;
  // A DONE with the count of rows changed.
  virtual void SendCount(int64_t count) = 0;
  // Runs `statement` as sp_executesql does with `args` (the parameter list first, then the
  // values), its output the call's.
  virtual void ExecuteSql(const std::string& statement, const std::vector<CursorProcArg>& args) = 0;
};

}  // namespace standin::sql
