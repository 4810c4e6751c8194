/*
 * Keeps the history tables backuplog and restorelog in the local database file and mirrors each
 * added row in FEntries. Writes build their INSERT from the column tables, so column list,
 * placeholders and bound values share one order. Reads select id first and map each further value
 * back through the same table. Result updates change the row and every cached entry with its id.
 * Values cross to and from SQLite through small converters, which read a value of another type as
 * zero or empty rather than failing.
 */
#include "jobs/history/LogStorage.h"

#include <algorithm>
#include <ctime>
#include <string_view>
#include <variant>

#include "jobs/history/LogColumns.h"
#include "jobs/sql/SQLModule.h"

namespace jobs {

namespace {

// The tables' DDL is the template store's own (AUTOINCREMENT there keeps ids of purged
// rows from being handed out again); IF NOT EXISTS lets an existing file keep its rows.
std::string CreateTableIfMissing(std::string_view TemplateName) {
  constexpr std::string_view kCreate = "CREATE TABLE ";
  std::string sql = TemplateOrText(TemplateName);
  // Only an exact "CREATE TABLE " prefix gets the clause, so "CREATE TABLE t (...)" becomes
  // "CREATE TABLE IF NOT EXISTS t (...)"; any other text runs unchanged.
  if (sql.starts_with(kCreate)) sql.insert(kCreate.size(), "IF NOT EXISTS ");
  return sql;
}

std::string Placeholders(int Count) {
  std::string text;
  // Count 3 gives "?1, ?2, ?3"; Count 0 gives an empty text.
  for (int i = 1; i <= Count; ++i) text += (i > 1 ? ", ?" : "?") + std::to_string(i);
  return text;
}

std::int64_t Int(const TSqlValue& V) {
  if (const auto* i = std::get_if<std::int64_t>(&V)) return *i;
  // A real is truncated toward zero (2.9 reads 2); text and NULL read 0.
  if (const auto* d = std::get_if<double>(&V)) return static_cast<std::int64_t>(*d);
  return 0;
}

double Real(const TSqlValue& V) {
  if (const auto* d = std::get_if<double>(&V)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&V)) return static_cast<double>(*i);
  return 0;
}

std::string Text(const TSqlValue& V) {
  // Numbers are not turned into text; they read as empty.
  if (const auto* s = std::get_if<std::string>(&V)) return *s;
  return {};
}

int Small(const TSqlValue& V) { return static_cast<int>(Int(V)); }

TSqlValue ToSqlValue(const std::string& V) { return V; }
TSqlValue ToSqlValue(double V) { return V; }
TSqlValue ToSqlValue(std::int64_t V) { return V; }
// TSqlValue has no int alternative, so an int is widened to std::int64_t before it is stored.
TSqlValue ToSqlValue(int V) { return std::int64_t{V}; }

void Assign(std::string& Field, const TSqlValue& V) { Field = Text(V); }
void Assign(double& Field, const TSqlValue& V) { Field = Real(V); }
void Assign(std::int64_t& Field, const TSqlValue& V) { Field = Int(V); }
void Assign(int& Field, const TSqlValue& V) { Field = Small(V); }

// The values of a row's columns after its id, in table order.
template <typename Props>
std::vector<TSqlValue> RowValues(const Props& P, const TLogColumns<Props>& Columns) {
  std::vector<TSqlValue> values;
  for (const auto& column : Columns)
    std::visit([&](auto field) { values.push_back(ToSqlValue(P.*field)); }, column.Field);
  return values;
}

// A row read as "id, <columns>".
template <typename Props>
Props RowProperties(const std::vector<TSqlValue>& Row, const TLogColumns<Props>& Columns) {
  Props P;
  // Row[0] is the id, so column i is read from Row[i + 1]; a row shorter than that throws
  // std::out_of_range from at.
  P.ID = Int(Row.at(0));
  for (size_t i = 0; i < Columns.size(); ++i)
    std::visit([&](auto field) { Assign(P.*field, Row.at(i + 1)); }, Columns[i].Field);
  return P;
}

template <typename Props>
std::string InsertStatement(const char* Table, const TLogColumns<Props>& Columns) {
  // The id column is left out so SQLite assigns it; for backuplog this names 19 columns and ?1 to
  // ?19.
  return std::string("INSERT INTO ") + Table + " (" + ColumnList(Columns) + ") VALUES (" +
         Placeholders(static_cast<int>(Columns.size())) + ")";
}

template <typename Props>
std::vector<Props> ReadRows(TDataStorage& Storage, const char* Table,
                            const TLogColumns<Props>& Columns, std::int64_t AfterID) {
  // Rows come in id order, so a caller can pass the last id it holds to fetch only newer rows.
  const TQueryResult result = Storage.Query(std::string("SELECT id, ") + ColumnList(Columns) +
                                                " FROM " + Table + " WHERE id > ?1 ORDER BY id",
                                            {AfterID});
  std::vector<Props> rows;
  for (const auto& row : result.Rows) rows.push_back(RowProperties(row, Columns));
  return rows;
}

}  // namespace

void TLogStorage::CreateTables() {
  Execute(CreateTableIfMissing("CreateBackupLog"));
  Execute(CreateTableIfMissing("CreateRestoreLog"));
}

std::int64_t TLogStorage::AddBackupLog(const TBackupLogProperties& Props) {
  // The entry is added only after the insert succeeds, so a failed write leaves FEntries and its
  // Version unchanged.
  const std::int64_t id = Insert(InsertStatement("backuplog", BackupLogColumns()),
                                 RowValues(Props, BackupLogColumns()));
  TLogInfo* entry = FEntries.Add();
  entry->FKind = lkBackup;
  entry->FBackup = Props;
  // Props.ID is not written by the insert; the cached copy takes the id SQLite assigned.
  entry->FBackup.ID = id;
  return id;
}

std::int64_t TLogStorage::AddRestoreLog(const TRestoreLogProperties& Props) {
  const std::int64_t id = Insert(InsertStatement("restorelog", RestoreLogColumns()),
                                 RowValues(Props, RestoreLogColumns()));
  TLogInfo* entry = FEntries.Add();
  entry->FKind = lkRestore;
  entry->FRestore = Props;
  entry->FRestore.ID = id;
  return id;
}

bool TLogStorage::SetBackupResult(std::int64_t ID, int ReturnCode, const std::string& ReturnInfo) {
  // If the update throws, no entry changes; otherwise matching cached entries are updated, and the
  // result only tells whether a database row changed.
  const int changed = Execute("UPDATE backuplog SET returncode = ?1, returninfo = ?2 WHERE id = ?3",
                              {std::int64_t{ReturnCode}, ReturnInfo, ID});
  for (int i = 0; i < FEntries.Count(); ++i) {
    TLogInfo* entry = FEntries.Items(i);
    if (entry->FKind != lkBackup || entry->FBackup.ID != ID) continue;
    entry->FBackup.ReturnCode = ReturnCode;
    entry->FBackup.ReturnInfo = ReturnInfo;
  }
  return changed > 0;
}

// Does for restorelog and restore entries what SetBackupResult does for backups.
bool TLogStorage::SetRestoreResult(std::int64_t ID, int ReturnCode, const std::string& ReturnInfo) {
  const int changed = Execute("UPDATE restorelog SET returncode = ?1, returninfo = ?2 WHERE id = ?3",
                              {std::int64_t{ReturnCode}, ReturnInfo, ID});
  for (int i = 0; i < FEntries.Count(); ++i) {
    TLogInfo* entry = FEntries.Items(i);
    if (entry->FKind != lkRestore || entry->FRestore.ID != ID) continue;
    entry->FRestore.ReturnCode = ReturnCode;
    entry->FRestore.ReturnInfo = ReturnInfo;
  }
  return changed > 0;
}

void TLogStorage::DeleteLogsBefore(double Cutoff) {
  // Only rows starting strictly before Cutoff go. Each DELETE runs on its own connection, so a
  // failure of the second leaves the first done; entries in FEntries are not touched.
  Execute("DELETE FROM backuplog WHERE start_time < ?1", {Cutoff});
  Execute("DELETE FROM restorelog WHERE start_time < ?1", {Cutoff});
}

std::vector<TBackupLogProperties> TLogStorage::ReadBackupLogs(std::int64_t AfterID) {
  // AfterID 0 returns every row whose id is above 0.
  return ReadRows(*this, "backuplog", BackupLogColumns(), AfterID);
}

std::vector<TRestoreLogProperties> TLogStorage::ReadRestoreLogs(std::int64_t AfterID) {
  return ReadRows(*this, "restorelog", RestoreLogColumns(), AfterID);
}

double LocalDayNumber(std::int64_t UnixSeconds) {
  const std::time_t t = static_cast<std::time_t>(UnixSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  constexpr double kUnixEpochDay = 25569;  // 1970-01-01
  // The local UTC offset is added before dividing, so the result is a local day number: 0 seconds
  // at an offset of 3600 gives 25569 + 3600 / 86400 ≈ 25569.0417.
  return kUnixEpochDay + static_cast<double>(UnixSeconds + local.tm_gmtoff) / 86400.0;
}

}  // namespace jobs
