#pragma once
// The catalog views and dynamic management views: sys.databases, sys.objects, sys.columns,
// INFORMATION_SCHEMA.TABLES, sysprocesses, sys.dm_exec_sessions and the rest, as a table from
// view name to its columns and the function that makes its rows.
//
// Each view is built when a statement names it, as a table of the session's temp schema
// ("$catalog sys.objects 5") that the statement then reads like any other: filters, joins
// and ORDER BY are SQLite's. A statement builds each view it reads once, so what it shows is
// the state when the statement began: the objects of the database it names (db.sys.objects)
// or of the current one, the sessions of the whole server. A login outside sysadmin, which
// has no VIEW SERVER STATE, sees only its own session in the process views, and only
// its own login and sa among the server principals.
#include <map>
#include <string>
#include <vector>

#include "standin/sql/parse/Ast.h"
#include "standin/sql/store/Catalog.h"
#include "standin/sql/eval/Values.h"

namespace standin::sql::catalog {

class ViewSource;

// A column of a view: its name, its type as T-SQL spells it, and the value of the rows
// that do not set it ("NULL", a number, or text).
struct ColumnSpec {
  const char* name;
  const char* type;
  const char* fallback = "NULL";
};

enum class Scope { Server, Database };

using Row = std::map<std::string, Value>;  // by column name as the view spells it

// Makes the rows of `view` ("sys.objects", lower case) for database `db`; the views of one
// family share a maker.
using RowMaker = std::vector<Row> (*)(ViewSource& source, const std::string& view, const DatabaseEntry& db);

// schema: "sys", "INFORMATION_SCHEMA", or "" for the compatibility views, which are found
// with no schema, with dbo and with sys.
struct ViewSpec {
  const char* schema;
  const char* name;
  Scope scope;
  std::vector<ColumnSpec> columns;
  RowMaker rows;
};

// The view `name` names, or null for any other name.
const ViewSpec* FindView(const ObjectName& name);

// "sys.objects", "INFORMATION_SCHEMA.TABLES", "sys.sysobjects" for a compatibility view.
std::string ViewKey(const ViewSpec& view);

// The view's rows for `db`, each value in the order of the view's columns.
std::vector<std::vector<Value>> ViewRows(const ViewSpec& view, ViewSource& source, const DatabaseEntry& db);

}  // namespace standin::sql::catalog
