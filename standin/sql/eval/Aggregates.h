#pragma once
// The T-SQL aggregates SQLite lacks, registered as tsql_* aggregate functions:
//   tsql_stdev, tsql_stdevp, tsql_var, tsql_varp (float; NULLs skipped; the sample forms
//   need two values, the population forms one, else NULL),
//   tsql_checksum_agg (int; exclusive or of the values, so order does not matter and
//   equal pairs cancel; NULLs skipped; no values: NULL).
// DISTINCT is SQLite's own (it de-duplicates before the step).
#include <sqlite3.h>

namespace standin::sql {

void RegisterAggregates(sqlite3* db);

}  // namespace standin::sql
