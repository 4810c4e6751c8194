#pragma once
// tsql_subquery(sql, a1, a2, ...): runs `sql`, a one-column SELECT, on the same connection with
// a1, a2, ... bound to ?1, ?2, ... and gives its first row's value (NULL for none). The
// translator moves a subquery nested too deeply for SQLite's parser into such a statement of
// its own, the values it takes from enclosing queries passed in as arguments.
// An error of the inner statement becomes the function's error with the same text, so that
// "tsql:<number>:<text>" errors reach the client as they would from the outer statement.
#include <sqlite3.h>

namespace standin::sql {

void RegisterSubqueryFunction(sqlite3* db);

}  // namespace standin::sql
