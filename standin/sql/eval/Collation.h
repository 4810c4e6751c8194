#pragma once
// The server's default collation for character data: case-insensitive, accent-sensitive,
// trailing blanks ignored, letters after digits after punctuation. Registered on every
// SQLite connection as kCollationName; user tables declare their text columns with it and
// the translator puts it on every comparison, ORDER BY, GROUP BY, MIN and MAX.
#include <sqlite3.h>

#include <string>
#include <string_view>

namespace standin::sql {

inline constexpr const char* kCollationName = "CI_AS";

// <0, 0 or >0 as `a` sorts before, with or after `b` (UTF-8 text).
int CompareText(std::string_view a, std::string_view b);

// The server's collation by name, as databases and columns report it.
inline constexpr const char* kServerCollationName = "SQL_Latin1_General_CP1_CI_AS";

// A COLLATE clause of a database or column: the server's collation (or, for a column,
// DATABASE_DEFAULT), which is the one whose rules CompareText follows, is kept; any other
// name throws SqlError 448, since its rules would not hold. Empty: none written.
void RequireServerCollation(const std::string& name, bool column = false);

// REQUIRES: `db` has no statements running.
void RegisterCollation(sqlite3* db);

}  // namespace standin::sql
