#pragma once
// The server's default collation for character data: case-insensitive, accent-sensitive,
// trailing blanks ignored, letters after digits after punctuation. Registered on every
// SQLite connection as kCollationName; user tables declare their text columns with it and
// the translator puts it on every comparison, ORDER BY, GROUP BY, MIN and MAX.
#include <sqlite3.h>

#include <string>
#include <string_view>

#include "standin/sql/Engine.h"

namespace standin::sql {

inline constexpr const char* kCollationName = "CI_AS";

// <0, 0 or >0 as `a` sorts before, with or after `b` (UTF-8 text). `fold_cyrillic`: Cyrillic
// capitals compare as their small letters (the Cyrillic collations).
int CompareText(std::string_view a, std::string_view b, bool fold_cyrillic = false);

// The server's collation by name, as databases and columns report it.
inline constexpr const char* kServerCollationName = "SQL_Latin1_General_CP1_CI_AS";

// <0, 0 or >0 as CompareText, but letters that differ in case only differ: where the texts
// are otherwise equal, the first such letter decides, a small one before its capital.
int CompareTextCaseSensitive(std::string_view a, std::string_view b, bool fold_cyrillic = false);

// A collation text columns may be declared with, besides the server's: Latin-1 text whose
// comparisons do or do not tell case apart. Each is registered on every connection under
// its own name, which SQLite keeps with the column.
struct CollationFacts {
  const char* name;
  bool case_sensitive;
  TextCollation wire;     // as a client learns it
  bool folds_cyrillic;    // Cyrillic capitals compare as small letters too
};
const CollationFacts* FindCollation(std::string_view name);

// A COLLATE clause of a database: the server's collation is kept; any other name throws
// SqlError 448, since a database's own default is not kept. Empty: none written.
void RequireServerCollation(const std::string& name);
// A column's COLLATE clause as the SQLite collation its values compare by: kCollationName
// for the server's, for DATABASE_DEFAULT and for none; the collation's own name for another
// known one; SqlError 448 for a name whose rules the engine does not have.
std::string ColumnCollation(const std::string& name);
// The name the catalog shows for a column's SQLite collation.
const char* CollationDisplayName(const std::string& sqlite_name);
// How a column's text with that SQLite collation travels (the server's for an unknown name).
TextCollation WireCollation(const std::string& sqlite_name);

// REQUIRES: `db` has no statements running.
void RegisterCollation(sqlite3* db);

}  // namespace standin::sql
