// Savepoints and table variables of a session: a rollback spares the rows of table variables.
#include "platform/Text.h"
#include "standin/sql/Messages.h"
#include "standin/sql/session/SessionImpl.h"

namespace standin::sql {
using platform::LowerText;

void SessionImpl::RunSaveTran(const Statement& s) {
  if (trancount_ == 0) throw SqlError{628, 16, kSaveWithoutTransaction};
  std::string name = LowerText(s.option);
  db_->Exec("SAVEPOINT " + QuoteIdent("save_" + name));
  savepoints_.push_back(Savepoint{name, ChangeMark()});
}

bool SessionImpl::RollBackToSavepoint(const std::string& written) {
  std::string name = LowerText(written);
  for (size_t i = savepoints_.size(); i-- > 0;) {
    if (savepoints_[i].name != name) continue;
    // SQLite keeps the savepoint after ROLLBACK TO, as SQL Server does; later ones go.
    TableRows kept = TakeTableVariables();
    db_->Exec("ROLLBACK TO " + QuoteIdent("save_" + name));
    RollBackToMark(savepoints_[i].mark);
    savepoints_.resize(i + 1);
    RestoreTableVariables(kept);
    return true;
  }
  return false;
}

// A table variable's rows live in a temp table of a name no T-SQL batch can write.
void SessionImpl::DeclareTable(const Declaration& d) {
  std::string table = "#@" + std::to_string(++table_variables_made_);
  std::string ddl = ColumnsDdl(d.columns, std::string(), d.unique_keys);
  Modify("CREATE TABLE temp." + QuoteIdent(table) + ddl, {});
  variables_[LowerText(d.name)] = Variable{TypeName{}, Value::Null(), table, ddl};
}

SessionImpl::TableRows SessionImpl::TakeTableVariables() {
  TableRows rows;
  for (const auto& [name, var] : variables_)
    if (!var.table.empty()) rows[var.table] = db_->Query("SELECT * FROM temp." + QuoteIdent(var.table));
  return rows;
}

void SessionImpl::RestoreTableVariables(const TableRows& rows) {
  for (const auto& [name, var] : variables_) {
    auto kept = rows.find(var.table);
    if (var.table.empty() || kept == rows.end()) continue;
    std::string table = "temp." + QuoteIdent(var.table);
    db_->Exec("CREATE TABLE IF NOT EXISTS " + table + var.table_ddl + "; DELETE FROM " + table);
    for (const auto& row : kept->second) {
      std::string insert = "INSERT INTO " + table + " VALUES (";
      for (size_t c = 0; c < row.size(); ++c) insert += (c ? ", ?" : "?") + std::to_string(c + 1);
      db_->Query(insert + ")", row);
    }
  }
}

void SessionImpl::ReleaseTableVariables(const Variables& vars) {
  for (const auto& [name, var] : vars) {
    if (var.table.empty()) continue;
    try {
      db_->Exec("DROP TABLE IF EXISTS temp." + QuoteIdent(var.table));
    } catch (const SqliteError&) {
      continue;  // a table in use by a statement still running goes with the session
    }
    if (trancount_ > 0) reset_dropped_temp_.insert(var.table);
  }
}

}  // namespace standin::sql
