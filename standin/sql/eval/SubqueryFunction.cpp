#include "standin/sql/eval/SubqueryFunction.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace standin::sql {
namespace {

void FinalizeStatement(void* stmt) { sqlite3_finalize(static_cast<sqlite3_stmt*>(stmt)); }

// The prepared inner statement, kept with the constant first argument for the outer
// statement's run, so that each row binds and steps it again instead of preparing it.
sqlite3_stmt* InnerStatement(sqlite3_context* ctx, sqlite3_value* sql) {
  if (auto* kept = static_cast<sqlite3_stmt*>(sqlite3_get_auxdata(ctx, 0))) return kept;
  sqlite3* db = sqlite3_context_db_handle(ctx);
  sqlite3_stmt* stmt = nullptr;
  const char* text = reinterpret_cast<const char*>(sqlite3_value_text(sql));
  if (sqlite3_prepare_v2(db, text ? text : "", sqlite3_value_bytes(sql), &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  sqlite3_set_auxdata(ctx, 0, stmt, FinalizeStatement);
  // SQLite may drop the kept statement at once (when the argument is no constant); ask again.
  if (sqlite3_get_auxdata(ctx, 0) == stmt) return stmt;
  return nullptr;
}

void Subquery(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  sqlite3* db = sqlite3_context_db_handle(ctx);
  sqlite3_stmt* own = nullptr;
  sqlite3_stmt* stmt = InnerStatement(ctx, argv[0]);
  if (!stmt) {
    const char* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (sqlite3_prepare_v2(db, text ? text : "", -1, &own, nullptr) != SQLITE_OK) {
      sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
      sqlite3_finalize(own);
      return;
    }
    stmt = own;
  }
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  for (int i = 1; i < argc; ++i) sqlite3_bind_value(stmt, i, argv[i]);
  int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    sqlite3_result_value(ctx, sqlite3_column_value(stmt, 0));
  } else if (rc == SQLITE_DONE) {
    sqlite3_result_null(ctx);
  } else if (rc == SQLITE_INTERRUPT) {
    sqlite3_result_error_code(ctx, SQLITE_INTERRUPT);
  } else {
    sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
  }
  sqlite3_reset(stmt);
  sqlite3_finalize(own);
}

// tsql_set_item(v): v as text that keeps its type ("i42", "r0.30000000000000004", "tabc", "b00ff"),
// NULL as NULL; JSON alone would round reals and refuse binary values.
void SetItem(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_value* v = argv[0];
  std::string out;
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
      return sqlite3_result_null(ctx);
    case SQLITE_INTEGER:
      out = "i" + std::to_string(sqlite3_value_int64(v));
      break;
    case SQLITE_FLOAT: {
      char text[40];
      std::snprintf(text, sizeof text, "r%.17g", sqlite3_value_double(v));
      out = text;
      break;
    }
    case SQLITE_TEXT:
      out = "t" + std::string(reinterpret_cast<const char*>(sqlite3_value_text(v)), static_cast<size_t>(sqlite3_value_bytes(v)));
      break;
    default: {
      static const char* const kHex = "0123456789abcdef";
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_value_blob(v));
      out = "b";
      for (int i = 0; i < sqlite3_value_bytes(v); ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
      }
    }
  }
  sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

// tsql_set_value(item): the value tsql_set_item wrote.
void SetValue(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const int size = sqlite3_value_bytes(argv[0]);
  if (!text || size == 0) return sqlite3_result_null(ctx);
  switch (text[0]) {
    case 'i': return sqlite3_result_int64(ctx, std::strtoll(text + 1, nullptr, 10));
    case 'r': return sqlite3_result_double(ctx, std::strtod(text + 1, nullptr));
    case 't': return sqlite3_result_text(ctx, text + 1, size - 1, SQLITE_TRANSIENT);
    default: {
      std::string bytes;
      for (int i = 1; i + 1 < size; i += 2) bytes += static_cast<char>(std::stoi(std::string(text + i, 2), nullptr, 16));
      return sqlite3_result_blob(ctx, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
  }
}

}  // namespace

void RegisterSubqueryFunction(sqlite3* db) {
  constexpr int kPure = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  sqlite3_create_function_v2(db, "tsql_set_item", 1, kPure, nullptr, SetItem, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "tsql_set_value", 1, kPure, nullptr, SetValue, nullptr, nullptr, nullptr);
  // Deterministic: called with constant arguments only, SQLite runs it once for the statement.
  sqlite3_create_function_v2(db, "tsql_subquery", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, Subquery, nullptr, nullptr, nullptr);
}

}  // namespace standin::sql
