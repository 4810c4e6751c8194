// WAITFOR, savepoints and table variables of a session.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <thread>

#include "standin/sql/Messages.h"
#include "standin/sql/session/SessionImpl.h"

namespace standin::sql {
namespace {

constexpr int64_t kMsPerDay = 86400000;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "hh:mm[:ss[.fff]]" (the hours may carry more leading zeros, as in '000:05:00') as
// milliseconds into a day; else the time of day of any text datetime reads ('10:00 PM', a
// datetime variable's '1900-01-01 00:00:05.000'); nullopt for any other text.
std::optional<int64_t> TimeOfDay(const std::string& text) {
  int h = 0, m = 0, sec = 0, used = 0;
  char fraction[8] = {0};
  const char* t = text.c_str();
  while (*t == ' ') ++t;
  while (t[0] == '0' && std::isdigit(static_cast<unsigned char>(t[1])) && std::isdigit(static_cast<unsigned char>(t[2]))) ++t;
  if (std::optional<int64_t> ms = ParseDateTime(text); ms && std::sscanf(t, "%2d:%2d%n", &h, &m, &used) != 2)
    return (*ms % kMsPerDay + kMsPerDay) % kMsPerDay;
  int fields = std::sscanf(t, "%2d:%2d%n", &h, &m, &used);
  if (fields != 2) return std::nullopt;
  t += used;
  if (*t == ':') {
    if (std::sscanf(t, ":%2d%n", &sec, &used) != 1) return std::nullopt;
    t += used;
    if (*t == '.' && std::sscanf(t, ".%3[0-9]%n", fraction, &used) == 1) t += used;
  }
  while (*t == ' ') ++t;
  if (*t != '\0' || h > 23 || m > 59 || sec > 59) return std::nullopt;
  std::string digits = fraction;
  digits.resize(3, '0');
  return ((static_cast<int64_t>(h) * 60 + m) * 60 + sec) * 1000 + std::stoi(digits);
}

}  // namespace

// WAITFOR DELAY waits that long; WAITFOR TIME until the clock next shows that time. An
// attention ends the wait.
void SessionImpl::RunWaitFor(const Statement& s) {
  Value v = Evaluate(*s.args[0]);
  std::string text = v.is_null() ? std::string() : ValueToText(v);
  std::optional<int64_t> at = TimeOfDay(text);
  if (!at) throw SqlError{148, 15, FormatMessage(kWaitforBadTime, {text})};
  int64_t wait = *at;
  if (s.words[0] == "TIME") wait = ((*at - NowMs(false) % kMsPerDay) % kMsPerDay + kMsPerDay) % kMsPerDay;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
  while (!cancel_ && std::chrono::steady_clock::now() < until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(50)));
  }
}

void SessionImpl::RunSaveTran(const Statement& s) {
  if (trancount_ == 0) throw SqlError{628, 16, kSaveWithoutTransaction};
  std::string name = Lower(s.option);
  db_->Exec("SAVEPOINT " + QuoteIdent("save_" + name));
  savepoints_.push_back(Savepoint{name, ChangeMark()});
}

bool SessionImpl::RollBackToSavepoint(const std::string& written) {
  std::string name = Lower(written);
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
  variables_[Lower(d.name)] = Variable{TypeName{}, Value::Null(), table, ddl};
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
