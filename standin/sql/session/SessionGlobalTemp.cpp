// Temporary tables by name: #name in the session's own temp schema, ##name in tempdb's file,
// which every session attaches, so that all of them see one table. The catalog lists which
// session made each ##table (GlobalTempTables.h); a table in the file it does not list was
// left by a server that stopped, and is no table any more.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>

#include "standin/sql/Messages.h"
#include "standin/sql/session/SessionImpl.h"

namespace standin::sql {
namespace {

constexpr int kTempdbId = 2;

}  // namespace

std::string SessionImpl::GlobalTempTableSql(const std::string& name) {
  const std::string schema = Attach(*catalog_.FindDatabase(kTempdbId));
  auto rows = db_->Query("SELECT name FROM " + schema + ".sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE",
                         {Value::Text(name)});
  if (rows.empty() || !catalog_.global_temp_tables().Has(name))
    throw SqlError{208, 16, FormatMessage(kInvalidObject, {name})};
  return schema + "." + QuoteIdent(rows[0][0].s);
}

std::string SessionImpl::NewTempTableSql(const std::string& name) {
  if (!IsGlobalTempName(name)) {
    if (!db_->Query("SELECT 1 FROM temp.sqlite_master WHERE name = ?1 COLLATE NOCASE", {Value::Text(name)}).empty())
      throw SqlError{2714, 16, FormatMessage(kObjectExists, {name})};
    return "temp." + QuoteIdent(name);
  }
  const std::string schema = Attach(*catalog_.FindDatabase(kTempdbId));
  auto rows = db_->Query("SELECT name FROM " + schema + ".sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE",
                         {Value::Text(name)});
  if (!rows.empty()) {
    if (catalog_.global_temp_tables().Has(name)) throw SqlError{2714, 16, FormatMessage(kObjectExists, {name})};
    db_->Exec("DROP TABLE " + schema + "." + QuoteIdent(rows[0][0].s));  // stale
  }
  catalog_.global_temp_tables().Set(name, spid_);
  return schema + "." + QuoteIdent(name);
}

void SessionImpl::DropOrphanedGlobalTempTables() {
  if (trancount_ > 0) return;
  const std::vector<std::string> orphans = catalog_.global_temp_tables().Orphans();
  if (orphans.empty()) return;
  try {
    const std::string schema = Attach(*catalog_.FindDatabase(kTempdbId));
    // A table another session's transaction still holds stays for a later try.
    sqlite3_busy_timeout(db_->handle(), 0);
    for (const std::string& name : orphans) {
      try {
        db_->Exec("DROP TABLE IF EXISTS " + schema + "." + QuoteIdent(name));
        catalog_.global_temp_tables().Remove(name);
      } catch (const SqliteError&) {
      }
    }
  } catch (const std::exception&) {
  }
  // Back to the session's own wait: SET LOCK_TIMEOUT's, or the one SqliteDb gives.
  sqlite3_busy_timeout(db_->handle(), lock_timeout_ < 0 ? 10000 : static_cast<int>(std::min<int64_t>(lock_timeout_, INT32_MAX)));
}

}  // namespace standin::sql
