#include "standin/sql/SubqueryFunction.h"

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

}  // namespace

void RegisterSubqueryFunction(sqlite3* db) {
  // Deterministic: called with constant arguments only, SQLite runs it once for the statement.
  sqlite3_create_function_v2(db, "tsql_subquery", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, Subquery, nullptr, nullptr, nullptr);
}

}  // namespace standin::sql
