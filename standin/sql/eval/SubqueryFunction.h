#pragma once
// tsql_subquery(sql, a1, a2, ...): runs `sql`, a one-column SELECT, on the same connection with
// a1, a2, ... bound to ?1, ?2, ... and gives its first row's value (NULL for none). The
// translator moves a subquery nested too deeply for SQLite's parser into such a statement of
// its own, the values it takes from enclosing queries passed in as arguments.
// An error of the inner statement becomes the function's error with the same text, so that
// "tsql:<number>:<text>" errors reach the client as they would from the outer statement.
// tsql_set_item and tsql_set_value carry the rows IN reads through one JSON array, each value
// with its type (a real to its last digit, binary as hex).
#include <sqlite3.h>

namespace standin::sql {

void RegisterSubqueryFunction(sqlite3* db);

}  // namespace standin::sql
