#pragma once
// Server cursors: what DECLARE CURSOR, SET @c = CURSOR and sp_cursoropen make.
//
// A cursor over one base table keeps the rowid of each row OPEN found and reads the row
// again at every fetch, so KEYSET and DYNAMIC cursors see changes made since (a deleted
// row is missing: @@FETCH_STATUS -2 for KEYSET, skipped for DYNAMIC; rows inserted after
// OPEN are not seen). Any other query, and a STATIC cursor, keeps the rows OPEN read.
// Cursors belong to their session and are used on its thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "standin/sql/Engine.h"
#include "standin/sql/eval/Translator.h"
#include "standin/sql/parse/Ast.h"

namespace standin::sql {

struct CursorOptions {
  enum class Kind { Static, Keyset, Dynamic, FastForward };
  Kind kind = Kind::Dynamic;
  bool scroll = false;     // every fetch direction; else NEXT only
  bool read_only = false;  // no UPDATE/DELETE ... WHERE CURRENT OF
  bool local = false;      // T-SQL LOCAL: ends with its batch or procedure
};

// DECLARE's options with SQL Server's defaults: FORWARD_ONLY unless STATIC, KEYSET or
// DYNAMIC is given, DYNAMIC when no kind is, READ_ONLY for STATIC, INSENSITIVE and
// FAST_FORWARD. Throws SqlError 1048 for options that contradict each other.
CursorOptions CursorOptionsOf(const CursorSpec& spec);

// The API's scroll option (sp_cursoropen's scrollopt: 1 KEYSET, 2 DYNAMIC, 4 FORWARD_ONLY,
// 8 STATIC, 0x10 FAST_FORWARD, with *_ACCEPTABLE bits from 0x10000 up) and concurrency
// option (ccopt: 1 READ_ONLY, 2 SCROLL_LOCKS, 4 and 8 OPTIMISTIC); `scrollopt` and
// `ccopt` get the values the cursor was opened with.
CursorOptions ApiCursorOptions(int64_t* scrollopt, int64_t* ccopt);

// Where a fetch lands among `count` rows: 0 is before the first, count + 1 after the
// last. `direction` is NEXT, PRIOR, FIRST, LAST, ABSOLUTE or RELATIVE (`n` for the last two).
int64_t FetchPosition(int64_t position, int64_t count, const std::string& direction, int64_t n);

struct ServerCursor {
  int id = 0;            // the handle of API cursors and cursor variables
  std::string name;      // T-SQL name (sp_cursoroption may give an API cursor one)
  bool api = false;
  bool global = true;
  int level = 0;         // the nest level whose end a LOCAL cursor or a variable's ends with
  CursorOptions options;
  std::shared_ptr<SelectStmt> select;
  std::vector<std::string> update_columns;  // FOR UPDATE OF; empty: all

  // While open.
  bool open = false;
  std::vector<ColumnInfo> columns;
  std::vector<std::vector<Value>> rows;  // as OPEN read them; keyed cursors refresh them
  std::vector<int64_t> rowids;           // keyed cursors: the base table's rowid of each row
  std::string base_table;                // keyed cursors: the base table as SQLite names it
  ObjectName base_name;                  // and as the query wrote it
  std::string refetch_sql;               // one row again: the query with rowid = last parameter
  std::unique_ptr<Translator> translator;  // kept for the refetch's column types and parameters
  int64_t position = 0;
  bool on_row = false;   // the last fetch landed on a row that is there
  int64_t buffer_first = 0, buffer_size = 0;  // API fetch buffer: first position, rows

  bool keyed() const { return !base_table.empty(); }
  int64_t count() const { return static_cast<int64_t>(rows.size()); }
};

// The session's cursors, by handle. T-SQL names are looked up among the LOCAL cursors
// of the current level, then the global ones.
struct CursorSet {
  std::map<int, std::unique_ptr<ServerCursor>> by_id;
  int next_id = 180150000;  // handles as SQL Server's look
  int fetch_status = -1;    // @@FETCH_STATUS
  int64_t cursor_rows = 0;  // @@CURSOR_ROWS: of the cursor opened last
  int last_opened = 0;
  // sp_cursorprepare's handles: parameter list, statement, scroll and concurrency options.
  struct Prepared {
    std::string params, statement;
    int64_t scrollopt = 0, ccopt = 0;
  };
  std::map<int, Prepared> prepared;
  int next_prepared = 1;

  ServerCursor* Find(const std::string& name, bool global_only, int level);
  ServerCursor* ById(int id);

  // Ends what OPEN read; the cursor stays declared.
  void Close(ServerCursor& c);
  // Closes and forgets cursor `id`; nothing when there is none.
  void Deallocate(int id);
  // The LOCAL cursors and cursor variables' cursors of `level` and deeper end.
  void EndScope(int level);
  // Every cursor and prepared handle ends, as with a reset of the connection.
  void Clear();
  // @@FETCH_STATUS and @@CURSOR_ROWS (`key` in lower case); nullopt for other names.
  std::optional<Value> SystemVariable(const std::string& key) const;
};

}  // namespace standin::sql
