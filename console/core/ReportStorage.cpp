/*
 * Keeps the history report's rows in a SQLite work file and reads them back sorted for the report.
 * Records are stored as display-ready values: times as sortable text, the backup type as its
 * title, the data size formatted, and a status number made from the return code. ReadReport parses
 * the times back to day numbers and joins each row with its status picture. CreateTables runs when
 * the file is opened and fills graphres once. Each row method first checks that the file still
 * exists.
 */
#include "console/core/ReportStorage.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "console/core/Messages.h"
#include "jobs/model/BackupTypes.h"
#include "jobs/util/DayNumber.h"
#include "jobs/util/SystemHelpers.h"

namespace console {
namespace {

// datasize holds formatted text, while compressed_size stays a number.
constexpr const char* kCreateReporting =
    "CREATE TABLE IF NOT EXISTS reporting (start_time datetime, end_time datetime, backup_type varchar(100), "
    "dbname varchar(255), compression_ratio integer, compression_level integer, datasize varchar(255), "
    "compressed_size integer, user_name varchar(50), server_name varchar(100), status integer)";
constexpr const char* kCreateGraphResource = "CREATE TABLE IF NOT EXISTS graphres (id integer, graph image)";
constexpr const char* kInsertReportingHead =
    "INSERT INTO reporting (start_time, end_time, backup_type, dbname, compression_ratio, compression_level, "
    "datasize, compressed_size, user_name, server_name, status) VALUES ";
// This must equal the number of values AppendRecordValues adds per record, because InsertStatement
// numbers its parameters by it. With 500 rows per statement that is 5500 parameters, well under
// SQLite's limit.
constexpr int kReportingColumns = 11;
// SQLite binds at most 32766 parameters per statement.
constexpr size_t kRowsPerInsert = 500;
// The LEFT JOIN keeps a row whose status has no graphres entry, and its graph reads as empty. The
// ordering by server, then start time, is the order that GroupReportRows groups by.
constexpr const char* kSelectReport =
    "SELECT r.start_time, r.end_time, r.backup_type, r.dbname, r.compression_ratio, r.compression_level, "
    "r.datasize, r.compressed_size, r.user_name, r.server_name, r.status, g.graph "
    "FROM reporting r LEFT JOIN graphres g ON r.status = g.id ORDER BY r.server_name, r.start_time";

// "YYYY-MM-DD HH:MM:SS": sorts as the time does and reads back to the second.
std::string TimeText(double DayNumber) {
  // The day number is split into calendar fields. Each field is zero-padded, so 9:05:03 becomes
  // "09:05:03" and text order matches time order.
  const jobs::TCivilDateTime c = jobs::DayNumberToCivil(DayNumber);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", c.Year, c.Month, c.Day, c.Hour, c.Minute,
                c.Second);
  return text;
}

// Text that does not yield all six numbers, or a date that CivilToDayNumber rejects, reads as day
// number 0. Otherwise the time of day is added as a fraction of the day.
double TimeFromText(const std::string& Text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  double value = 0;
  if (std::sscanf(Text.c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6 ||
      !jobs::CivilToDayNumber(year, month, day, &value))
    return 0;
  return value + jobs::TimeToDayFraction(hour, minute, second);
}

// Integers come back as decimal text. Any other value, such as a NULL, gives an empty string.
std::string Text(const jobs::TSqlValue& Value) {
  if (const auto* s = std::get_if<std::string>(&Value)) return *s;
  if (const auto* i = std::get_if<std::int64_t>(&Value)) return std::to_string(*i);
  return {};
}

// Reals are truncated toward zero. Text and NULL give 0.
std::int64_t Number(const jobs::TSqlValue& Value) {
  if (const auto* i = std::get_if<std::int64_t>(&Value)) return *i;
  if (const auto* d = std::get_if<double>(&Value)) return static_cast<std::int64_t>(*d);
  return 0;
}

std::string TypeTitle(const std::string& Letter) {
  std::string text;
  jobs::BackupTypeToText(jobs::BackupTypeFromLetter(Letter), jobs::tsTitle, text);
  return text;
}

// The values must follow the column order of kInsertReportingHead. The status is stored as the 1
// to 4 number from ReportStatusOf.
void AppendRecordValues(const jobs::TBackupLogProperties& Record, const std::string& ServerName,
                        std::vector<jobs::TSqlValue>& Params) {
  Params.insert(Params.end(), {TimeText(Record.StartTime), TimeText(Record.EndTime), TypeTitle(Record.BackupType),
                               Record.DBName, std::int64_t{Record.CompressionRatio},
                               std::int64_t{Record.CompressionLevel},
                               jobs::FormatSizeKB(static_cast<double>(Record.DataSize)), Record.CompressedSize,
                               Record.UserName, ServerName, std::int64_t{ReportStatusOf(Record.ReturnCode, Record.ReturnInfo)}});
}

// The INSERT of Rows rows: "(?1, ..., ?11), (?12, ...)".
std::string InsertStatement(size_t Rows) {
  // Parameter numbers run on across rows, so a flat vector built record by record binds in order.
  // For example, InsertStatement(2) appends "(?1, ..., ?11), (?12, ..., ?22)".
  std::string sql = kInsertReportingHead;
  int parameter = 1;
  for (size_t row = 0; row < Rows; ++row) {
    sql += row ? ", (" : "(";
    for (int column = 0; column < kReportingColumns; ++column)
      sql += (column ? ", ?" : "?") + std::to_string(parameter++);
    sql += ")";
  }
  return sql;
}

}  // namespace

TReportStatus ReportStatusOf(int ReturnCode, const std::string& ReturnInfo) {
  // The stopped test comes first, so a stopped run counts as 4 whatever its return code.
  if (jobs::WasStopped(ReturnCode, ReturnInfo)) return rsStopped;
  if (ReturnCode < 0) return rsFailed;
  return ReturnCode > 0 ? rsWarnings : rsSucceeded;
}

TReportStorage::TReportStorage(std::vector<std::string> StatusPictures) : FStatusPictures(std::move(StatusPictures)) {}

void TReportStorage::Recreate(const std::string& FileName) {
  std::error_code ignored;  // a file that stays is used as it is
  // An error here is ignored, and Open then works on the file that stayed.
  std::filesystem::remove(FileName, ignored);
  try {
    Open(FileName);
  } catch (const jobs::EDataStorageError& error) {
    // The rethrown error adds the file name to SQLite's reason, so the user sees which file
    // failed.
    throw jobs::EDataStorageError(std::string(msg::kReportFileUnusable) + FileName + ": " + error.what());
  }
}

void TReportStorage::CreateTables() {
  Execute(kCreateReporting);
  Execute(kCreateGraphResource);
  // Pictures are inserted only into an empty graphres, so opening an existing file again adds no
  // duplicate ids.
  if (!Query("SELECT id FROM graphres").Rows.empty()) return;
  // Ids 1 to 4 map to indexes 0 to 3 in FStatusPictures. A shorter vector leaves the later ids
  // with a NULL graph.
  for (int status = rsSucceeded; status <= rsStopped; ++status) {
    const size_t index = static_cast<size_t>(status - rsSucceeded);
    const jobs::TSqlValue picture =
        index < FStatusPictures.size() ? jobs::TSqlValue(FStatusPictures[index]) : jobs::TSqlValue();
    Execute("INSERT INTO graphres (id, graph) VALUES (?1, ?2)", {std::int64_t{status}, picture});
  }
}

void TReportStorage::RequireFile() const {
  std::error_code error;
  // A name that is still empty because the file was never opened also throws.
  if (FileName().empty() || !std::filesystem::exists(FileName(), error))
    throw jobs::EDataStorageError(std::string(msg::kReportFileMissing) + FileName());
}

void TReportStorage::AddBackupRecord(const jobs::TBackupLogProperties& Record, const std::string& ServerName) {
  AddBackupRecords({{Record, ServerName}});
}

void TReportStorage::AddBackupRecords(const std::vector<TReportRecord>& Records) {
  RequireFile();
  // Records go in chunks of at most kRowsPerInsert. For example, 1234 records take statements of
  // 500, 500 and 234 rows. Each statement is built for its own chunk size.
  for (size_t first = 0; first < Records.size(); first += kRowsPerInsert) {
    const size_t count = std::min(kRowsPerInsert, Records.size() - first);
    std::vector<jobs::TSqlValue> params;
    params.reserve(count * kReportingColumns);
    for (size_t i = first; i < first + count; ++i) AppendRecordValues(Records[i].Backup, Records[i].ServerName, params);
    Execute(InsertStatement(count), params);
  }
}

void TReportStorage::ClearReport() {
  RequireFile();
  Execute("DELETE FROM reporting");
}

std::vector<TReportRow> TReportStorage::ReadReport() {
  RequireFile();
  std::vector<TReportRow> rows;
  // The column indexes follow the SELECT list: 0 to 10 are the reporting columns and 11 is the
  // joined graph.
  for (const std::vector<jobs::TSqlValue>& v : Query(kSelectReport).Rows) {
    TReportRow row;
    row.StartTime = TimeFromText(Text(v[0]));
    row.EndTime = TimeFromText(Text(v[1]));
    row.BackupType = Text(v[2]);
    row.DBName = Text(v[3]);
    row.CompressionRatio = static_cast<int>(Number(v[4]));
    row.CompressionLevel = static_cast<int>(Number(v[5]));
    row.DataSize = Text(v[6]);
    row.CompressedSize = Number(v[7]);
    row.UserName = Text(v[8]);
    row.ServerName = Text(v[9]);
    row.Status = static_cast<int>(Number(v[10]));
    row.Graph = Text(v[11]);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace console
