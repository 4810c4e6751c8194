#include "standin/conformance/ScriptRunner.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "platform/Text.h"
#include "standin/testing/OdbcSession.h"

namespace standin::conformance {
namespace {

// The SQL Server diagnostic fields FreeTDS's driver fills (not in unixODBC's headers).
// FreeTDS's driver keeps a message's severity in the state field and has no severity field.
constexpr SQLSMALLINT kDiagMessageState = -1150;
constexpr SQLSMALLINT kDiagLine = -1154;

constexpr const char* kDriverPrefix = "[FreeTDS][SQL Server]";
constexpr const char* kBatchMarker = "conformance-batch-";

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

constexpr const char* kParametersMarker = "-- parameters:";

// A batch sent as a parameterised call: its `?` markers in order, and one value for each.
struct Parameter {
  std::string type;  // int, nvarchar, date, time, datetime2 or datetimeoffset
  std::optional<std::string> value;  // empty for NULL
};
struct CallBatch {
  std::string text;
  std::vector<Parameter> parameters;
};

// How a parameter type is bound through ODBC (SQL type, column size, decimal digits) and
// declared in T-SQL; nullptr for a type the runner does not know.
struct ParameterBinding {
  const char* name;
  SQLSMALLINT sql_type;
  SQLULEN size;
  SQLSMALLINT digits;
  const char* declared;
};
constexpr SQLSMALLINT kSqlTimestampOffset = -155;  // the driver's datetimeoffset
const ParameterBinding* ParameterType(const std::string& type) {
  static const ParameterBinding kBindings[] = {
      {"int", SQL_INTEGER, 0, 0, "int"},
      {"nvarchar", SQL_WVARCHAR, 4000, 0, "nvarchar(4000)"},
      {"date", SQL_TYPE_DATE, 10, 0, "date"},
      {"time", SQL_TYPE_TIME, 16, 7, "time(7)"},
      {"datetime2", SQL_TYPE_TIMESTAMP, 27, 7, "datetime2(7)"},
      {"datetimeoffset", kSqlTimestampOffset, 34, 7, "datetimeoffset(7)"},
  };
  for (const ParameterBinding& b : kBindings)
    if (type == b.name) return &b;
  return nullptr;
}

// A batch whose first line is "-- parameters: int 5; nvarchar 'x'; int NULL" is a call;
// nullopt for a plain batch.
std::optional<CallBatch> ParseCallBatch(const std::string& batch) {
  size_t end = batch.find('\n');
  std::string first = Trim(batch.substr(0, end));
  if (first.rfind(kParametersMarker, 0) != 0) return std::nullopt;
  CallBatch call;
  call.text = end == std::string::npos ? "" : batch.substr(end + 1);
  std::istringstream items(first.substr(std::string(kParametersMarker).size()));
  for (std::string item; std::getline(items, item, ';');) {
    item = Trim(item);
    size_t space = item.find(' ');
    if (space == std::string::npos) throw std::runtime_error("a parameter needs a type and a value: " + item);
    Parameter p{platform::LowerText(item.substr(0, space)), Trim(item.substr(space + 1))};
    if (!ParameterType(p.type)) throw std::runtime_error("unknown parameter type: " + p.type);
    if (platform::LowerText(*p.value) == "null") p.value.reset();
    else if (p.value->size() >= 2 && p.value->front() == '\'') p.value = p.value->substr(1, p.value->size() - 2);
    call.parameters.push_back(std::move(p));
  }
  return call;
}

constexpr const char* kTransactionMarker = "-- transaction:";

// A batch that is a transaction request: "-- transaction: begin NAME [LEVEL]", "save NAME",
// "commit [NAME]" or "rollback [NAME]"; LEVEL is an isolation level with underscores.
struct TransactionBatch {
  std::string kind, name, level;
};

std::optional<TransactionBatch> ParseTransactionBatch(const std::string& batch) {
  std::string first = Trim(batch.substr(0, batch.find('\n')));
  if (first.rfind(kTransactionMarker, 0) != 0) return std::nullopt;
  std::istringstream words(first.substr(std::string(kTransactionMarker).size()));
  TransactionBatch t;
  words >> t.kind >> t.name >> t.level;
  t.kind = platform::LowerText(t.kind);
  if (t.kind != "begin" && t.kind != "save" && t.kind != "commit" && t.kind != "rollback")
    throw std::runtime_error("unknown transaction request: " + t.kind);
  return t;
}

// What a client without transaction requests runs in its place.
std::string TransactionSql(const TransactionBatch& t) {
  std::string sql;
  if (!t.level.empty()) {
    std::string level = t.level;
    std::replace(level.begin(), level.end(), '_', ' ');
    sql = "SET TRANSACTION ISOLATION LEVEL " + level + "\n";
  }
  std::string kind = t.kind;
  for (char& c : kind) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return sql + kind + " TRANSACTION" + (t.name.empty() ? "" : " " + t.name) + "\n";
}

constexpr const char* kFetchMarker = "-- fetch:";

// "-- fetch: keyset; first; next; absolute 2; relative -1": the batch's query as a
// scrollable cursor of that kind, fetched one row at a time in those directions.
std::optional<FetchBatch> ParseFetch(const std::string& batch) {
  const size_t end = batch.find('\n');
  const std::string first = Trim(batch.substr(0, end));
  if (first.rfind(kFetchMarker, 0) != 0) return std::nullopt;
  FetchBatch f;
  f.text = end == std::string::npos ? "" : batch.substr(end + 1);
  std::istringstream items(first.substr(std::string(kFetchMarker).size()));
  for (std::string item; std::getline(items, item, ';');) {
    std::istringstream words(platform::LowerText(Trim(item)));
    std::string word;
    long n = 0;
    words >> word >> n;
    if (f.cursor.empty()) {
      if (word != "keyset" && word != "static" && word != "dynamic") throw std::runtime_error("unknown cursor type: " + word);
      f.cursor = word;
      continue;
    }
    static const char* const kSteps[] = {"next", "prior", "first", "last", "absolute", "relative"};
    if (std::find(std::begin(kSteps), std::end(kSteps), word) == std::end(kSteps))
      throw std::runtime_error("unknown fetch direction: " + word);
    f.steps.emplace_back(word, n);
  }
  return f;
}

constexpr const char* kBulkMarker = "-- bulk load:";

// "-- bulk load: TABLE [KEEP_NULLS]; column type; ...", then one row a line, values
// separated by '|', NULL for a null and 0x... for binary.
struct BulkBatch {
  std::string table;
  bool keep_nulls = false;
  std::vector<std::pair<std::string, std::string>> columns;  // name, type as T-SQL spells it
  std::vector<std::vector<std::optional<std::string>>> rows;
};

std::optional<BulkBatch> ParseBulkBatch(const std::string& batch) {
  std::vector<std::string> lines = Lines(batch);
  if (lines.empty() || Trim(lines[0]).rfind(kBulkMarker, 0) != 0) return std::nullopt;
  BulkBatch b;
  std::istringstream items(Trim(lines[0]).substr(std::string(kBulkMarker).size()));
  for (std::string item; std::getline(items, item, ';');) {
    std::istringstream words(Trim(item));
    std::string name, rest;
    words >> name;
    std::getline(words, rest);
    if (b.table.empty()) {
      b.table = name;
      b.keep_nulls = platform::LowerText(Trim(rest)) == "keep_nulls";
      continue;
    }
    b.columns.emplace_back(name, platform::LowerText(Trim(rest)));
  }
  for (size_t i = 1; i < lines.size(); ++i) {
    if (Trim(lines[i]).empty()) continue;
    std::vector<std::optional<std::string>> row;
    std::istringstream values(lines[i]);
    for (std::string v; std::getline(values, v, '|');) {
      if (v == "NULL") row.emplace_back(std::nullopt);
      else row.emplace_back(v);
    }
    if (row.size() != b.columns.size()) throw std::runtime_error("a bulk row needs a value per column: " + lines[i]);
    b.rows.push_back(std::move(row));
  }
  return b;
}

std::string Quoted(const std::string& s);

// The same rows as one INSERT, for the clients that have no bulk copy here (the ODBC
// driver has no bcp calls; freebcp is tried in a test of its own).
std::string BulkAsInsert(const BulkBatch& b) {
  std::string names, rows;
  for (size_t i = 0; i < b.columns.size(); ++i) names += (i ? ", " : "") + b.columns[i].first;
  for (size_t r = 0; r < b.rows.size(); ++r) {
    rows += r ? ", (" : "(";
    for (size_t i = 0; i < b.columns.size(); ++i) {
      const std::optional<std::string>& v = b.rows[r][i];
      const std::string& type = b.columns[i].second;
      const bool quoted = type.find("char") != std::string::npos || type.rfind("datetime", 0) == 0;
      // A bulk load gives a NULL the column's default unless it keeps nulls: DEFAULT does.
      const std::string null = b.keep_nulls ? "NULL" : "DEFAULT";
      rows += (i ? ", " : "") + (!v ? null : quoted ? Quoted(*v) : *v);
    }
    rows += ")";
  }
  return "INSERT INTO " + b.table + " (" + names + ") VALUES " + rows + "\n";
}

// A batch as the text an ODBC or tsql client runs.
std::string BatchText(const std::string& batch) {
  if (std::optional<BulkBatch> b = ParseBulkBatch(batch)) return BulkAsInsert(*b);
  std::optional<TransactionBatch> t = ParseTransactionBatch(batch);
  return t ? TransactionSql(*t) : batch;
}

// The call's text with its i-th `?` as @Pi, the names FreeTDS's driver gives its markers.
std::string NamedMarkers(const std::string& text) {
  std::string out;
  int n = 0;
  for (char c : text) out += c == '?' ? "@P" + std::to_string(++n) : std::string(1, c);
  return out;
}

std::string Quoted(const std::string& s) {
  std::string q = "N'";
  for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
  return q + "'";
}

// The same call written out as T-SQL, for a client that has no parameterised calls.
std::string AsExecuteSql(const CallBatch& call) {
  std::string decls, values;
  for (size_t i = 0; i < call.parameters.size(); ++i) {
    const Parameter& p = call.parameters[i];
    std::string name = "@P" + std::to_string(i + 1);
    decls += (i ? ", " : "") + name + " " + ParameterType(p.type)->declared;
    values += ", " + name + " = " + (!p.value ? "NULL" : p.type == "int" ? *p.value : Quoted(*p.value));
  }
  return "EXEC sp_executesql " + Quoted(NamedMarkers(call.text)) + ", " + Quoted(decls) + values + "\n";
}

// Messages both clients leave out: the database context notes of USE and login.
bool IsContextNote(int number) { return number == 5701 || number == 5703; }

// The driver cannot give a message's state, so the line has none.
std::string MessageLine(int number, int severity, int line, const std::string& text) {
  if (number == 0) return text;
  return "Msg " + std::to_string(number) + ", Level " + std::to_string(severity) + ", Line " +
         std::to_string(line) + ": " + text;
}


// The normalised text being built. The driver ranks one call's messages by class, so the
// messages between two results are not compared in arrival order: they are held and
// written sorted before the next result set or batch (row counts go out at once).
class Output {
 public:
  void Begin(const std::string& line) {  // a result set's header or a batch marker
    Flush();
    text_ += line + "\n";
  }
  void Row(const std::string& line) { text_ += line + "\n"; }
  void Count(const std::string& line) { text_ += line + "\n"; }
  void Message(const std::string& line) {
    // How long BACKUP and RESTORE took differs from run to run.
    static const std::regex timing(R"(in [0-9.]+ seconds \([0-9.]+ MB/sec\))");
    messages_.push_back(std::regex_replace(line, timing, "in T seconds (R MB/sec)"));
  }
  std::string Finish() {
    Flush();
    return text_;
  }

 private:
  void Flush() {
    std::sort(messages_.begin(), messages_.end());
    for (const std::string& m : messages_) text_ += m + "\n";
    messages_.clear();
  }
  std::string text_;
  std::vector<std::string> messages_;
};

int DiagField(SQLHSTMT stmt, SQLSMALLINT record, SQLSMALLINT field) {
  SQLINTEGER value = 0;  // the driver writes 2 or 4 bytes; the rest stays zero
  SQLGetDiagField(SQL_HANDLE_STMT, stmt, record, field, &value, sizeof value, nullptr);
  return static_cast<int>(value);
}

void AppendDiagnostics(SQLHSTMT stmt, Output& out) {
  SQLCHAR state[6], text[4096];
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  for (SQLSMALLINT i = 1;
       SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, i, state, &native, text, sizeof text, &length)); ++i) {
    std::string message = reinterpret_cast<char*>(text);
    if (message.rfind(kDriverPrefix, 0) != 0) {  // the driver's own complaint, not the server's
      out.Message("driver: " + std::string(reinterpret_cast<char*>(state)) + " " + message);
      continue;
    }
    if (IsContextNote(native)) continue;
    message.erase(0, std::string(kDriverPrefix).size());
    out.Message(MessageLine(native, DiagField(stmt, i, kDiagMessageState), DiagField(stmt, i, kDiagLine), message));
  }
}

}  // namespace

std::optional<FetchBatch> FetchBatchOf(const std::string& batch) { return ParseFetch(batch); }

int CancelAfter(const std::string& batch) {
  static const std::regex directive(R"((^|\n)-- cancel after ([0-9]+) result sets?\r?(\n|$))");
  std::smatch m;
  return std::regex_search(batch, m, directive) ? std::stoi(m[2].str()) : 0;
}

int CancelAfterRows(const std::string& batch) {
  static const std::regex directive(R"((^|\n)-- cancel after ([0-9]+) rows?\r?(\n|$))");
  std::smatch m;
  return std::regex_search(batch, m, directive) ? std::stoi(m[2].str()) : 0;
}

namespace {

bool IsBinary(SQLSMALLINT type) { return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY; }

// Returns true when it stopped at `row_limit` rows (0: no limit), the rest unread.
bool AppendResultSet(testing::OdbcSession& db, SQLSMALLINT columns, Output& out, int row_limit = 0) {
  SQLHSTMT stmt = db.stmt();
  std::vector<bool> binary;
  std::string header;
  for (SQLUSMALLINT i = 1; i <= columns; ++i) {
    SQLCHAR name[256] = "";
    SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeCol(stmt, i, name, sizeof name, &name_length, &type, &size, &digits, &nullable);
    header += (i > 1 ? "|" : "") + std::string(reinterpret_cast<char*>(name));
    binary.push_back(IsBinary(type));
  }
  out.Begin("[" + header + "]");
  SQLRETURN rc;
  while (SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
    std::string row;
    for (SQLUSMALLINT i = 1; i <= columns; ++i) {
      std::string value = db.Column(i);
      if (binary[i - 1] && value != "NULL") value = platform::LowerText(value);
      row += (i > 1 ? "|" : "") + value;
    }
    out.Row(row);
    if (--row_limit == 0) return true;
  }
  if (rc != SQL_NO_DATA) AppendDiagnostics(stmt, out);
  return false;
}

// Binds a call's values to its markers; the buffers live in `values` until the call ran.
void BindParameters(SQLHSTMT stmt, const CallBatch& call, std::vector<std::string>& values,
                    std::vector<SQLLEN>& lengths) {
  values.resize(call.parameters.size());
  lengths.resize(call.parameters.size());
  for (size_t i = 0; i < call.parameters.size(); ++i) {
    const Parameter& p = call.parameters[i];
    values[i] = p.value.value_or("");
    lengths[i] = p.value ? SQL_NTS : SQL_NULL_DATA;
    const ParameterBinding* b = ParameterType(p.type);
    SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, b->sql_type, b->size,
                     b->digits, values[i].data(), 0, &lengths[i]);
  }
}

// The header of the statement's result set, "[a|b]", and which of its columns are binary.
std::string ResultHeader(SQLHSTMT stmt, SQLSMALLINT columns, std::vector<bool>* binary) {
  std::string header;
  for (SQLUSMALLINT i = 1; i <= columns; ++i) {
    SQLCHAR name[256] = "";
    SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeCol(stmt, i, name, sizeof name, &name_length, &type, &size, &digits, &nullable);
    header += (i > 1 ? "|" : "") + std::string(reinterpret_cast<char*>(name));
    binary->push_back(IsBinary(type));
  }
  return "[" + header + "]";
}

// A fetch batch: the driver makes the query a server cursor (sp_cursoropen) when the
// statement's cursor type scrolls, and each SQLFetchScroll a fetch (sp_cursorfetch).
void RunFetchThroughOdbc(testing::OdbcSession& db, const FetchBatch& f, Output& out) {
  SQLHSTMT stmt = db.stmt();
  const SQLULEN type = f.cursor == "keyset" ? SQL_CURSOR_KEYSET_DRIVEN
                       : f.cursor == "static" ? SQL_CURSOR_STATIC
                                              : SQL_CURSOR_DYNAMIC;
  SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0);
  SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(f.text.c_str())), SQL_NTS);
  if (rc == SQL_SUCCESS_WITH_INFO || rc == SQL_ERROR) AppendDiagnostics(stmt, out);
  SQLSMALLINT columns = 0;
  if (SQL_SUCCEEDED(rc)) SQLNumResultCols(stmt, &columns);
  if (columns > 0) {
    std::vector<bool> binary;
    out.Begin(ResultHeader(stmt, columns, &binary));
    for (const auto& [direction, n] : f.steps) {
      const SQLSMALLINT orientation = direction == "next"    ? SQL_FETCH_NEXT
                                      : direction == "prior" ? SQL_FETCH_PRIOR
                                      : direction == "first" ? SQL_FETCH_FIRST
                                      : direction == "last"  ? SQL_FETCH_LAST
                                      : direction == "absolute" ? SQL_FETCH_ABSOLUTE
                                                                : SQL_FETCH_RELATIVE;
      rc = SQLFetchScroll(stmt, orientation, static_cast<SQLLEN>(n));
      if (rc == SQL_NO_DATA) {
        out.Row(kNoRowLine);
        continue;
      }
      if (rc == SQL_SUCCESS_WITH_INFO || rc == SQL_ERROR) AppendDiagnostics(stmt, out);
      if (!SQL_SUCCEEDED(rc)) break;
      std::string row;
      for (SQLUSMALLINT i = 1; i <= columns; ++i) {
        std::string value = db.Column(i);
        if (binary[i - 1] && value != "NULL") value = platform::LowerText(value);
        row += (i > 1 ? "|" : "") + value;
      }
      out.Row(row);
    }
  }
  SQLCloseCursor(stmt);
  SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
}

void RunBatchThroughOdbc(testing::OdbcSession& db, const std::string& batch, Output& out) {
  SQLHSTMT stmt = db.stmt();
  if (std::optional<FetchBatch> f = ParseFetch(batch)) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    RunFetchThroughOdbc(db, *f, out);
    return;
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  std::optional<CallBatch> call = ParseCallBatch(batch);
  std::vector<std::string> values;
  std::vector<SQLLEN> lengths;
  if (call) BindParameters(stmt, *call, values, lengths);
  const std::string text = call ? call->text : BatchText(batch);
  const int cancel_after = CancelAfter(text);
  const int cancel_after_rows = CancelAfterRows(text);
  int result_sets = 0;
  SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), SQL_NTS);
  for (int guard = 0; guard < 10000; ++guard) {
    if (rc == SQL_NO_DATA) {
      AppendDiagnostics(stmt, out);
      // A batch of statements without results ends here; its DONE may still have counted.
      return;
    }
    if (rc == SQL_SUCCESS_WITH_INFO || rc == SQL_ERROR) AppendDiagnostics(stmt, out);
    if (SQL_SUCCEEDED(rc)) {
      SQLSMALLINT columns = 0;
      SQLNumResultCols(stmt, &columns);
      if (columns > 0) {
        const bool stopped = AppendResultSet(db, columns, out, cancel_after_rows);
        if (++result_sets == cancel_after || stopped) {
          // The rest of the batch still runs on the server: the cancel is an attention.
          SQLCancel(stmt);
          out.Row(kCancelledLine);
          return;
        }
      } else {
        SQLLEN count = -1;
        SQLRowCount(stmt, &count);
        if (count >= 0) out.Count("(" + std::to_string(count) + (count == 1 ? " row" : " rows") + " affected)");
      }
    }
    rc = SQLMoreResults(stmt);
  }
  throw std::runtime_error("the driver kept reporting results");
}

// A JSON string: the batches go to the third client as JSON.
std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A plain batch as its text; a call as {"text": ..., "parameters": [{"type": ..., "value": ...}]}
// with the markers named @P1, @P2 and so on; a transaction request as
// {"transaction": "begin", "name": ..., "level": ...}.
std::string BatchJson(const std::string& batch) {
  if (std::optional<BulkBatch> b = ParseBulkBatch(batch)) {
    std::string json = "{\"bulk\": " + JsonString(b->table) + ", \"keepNulls\": " + (b->keep_nulls ? "true" : "false") +
                       ", \"columns\": [";
    for (size_t i = 0; i < b->columns.size(); ++i)
      json += std::string(i ? ", " : "") + "[" + JsonString(b->columns[i].first) + ", " + JsonString(b->columns[i].second) + "]";
    json += "], \"rows\": [";
    for (size_t r = 0; r < b->rows.size(); ++r) {
      json += r ? ", [" : "[";
      for (size_t i = 0; i < b->rows[r].size(); ++i)
        json += std::string(i ? ", " : "") + (b->rows[r][i] ? JsonString(*b->rows[r][i]) : "null");
      json += "]";
    }
    return json + "]}";
  }
  if (std::optional<FetchBatch> f = ParseFetch(batch)) {
    std::string json = "{\"cursor\": " + JsonString(f->cursor) + ", \"text\": " + JsonString(f->text) + ", \"steps\": [";
    for (size_t i = 0; i < f->steps.size(); ++i)
      json += std::string(i ? ", " : "") + "[" + JsonString(f->steps[i].first) + ", " + std::to_string(f->steps[i].second) + "]";
    return json + "]}";
  }
  if (std::optional<TransactionBatch> t = ParseTransactionBatch(batch))
    return "{\"transaction\": " + JsonString(t->kind) + ", \"name\": " + JsonString(t->name) +
           ", \"level\": " + JsonString(t->level) + "}";
  std::optional<CallBatch> call = ParseCallBatch(batch);
  if (!call) return JsonString(batch);
  std::string json = "{\"text\": " + JsonString(NamedMarkers(call->text)) + ", \"parameters\": [";
  for (size_t i = 0; i < call->parameters.size(); ++i) {
    const Parameter& p = call->parameters[i];
    json += std::string(i ? ", " : "") + "{\"type\": " + JsonString(p.type) +
            ", \"value\": " + (p.value ? JsonString(*p.value) : "null") + "}";
  }
  return json + "]}";
}

void WriteFile(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("cannot write " + path);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// Runs a shell command and gives its standard output.
std::string ReadCommand(const std::string& command, int* status) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  *status = ::pclose(pipe);
  return out;
}

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// tsql's text back into the normalised lines. tsql writes PRINT texts and column headers
// alike, but ends each result set with "(N rows affected)": the N + 1 plain lines before
// such a footer are the result set, the plain lines before those are messages.
std::string NormaliseTsql(const std::string& raw) {
  static const std::regex prompts(R"(^\r?(\d+> )*)");
  static const std::regex footer(R"(^\((\d+) rows? affected\)$)");
  static const std::regex return_status(R"(^\(return status = -?\d+\)$)");
  // tsql leaves out "Line 0" (an error of a procedure call before its first line).
  static const std::regex message(R"(^Msg (\d+) \(severity (\d+), state (\d+)\) from [^ ]+(, Procedure [^ ]+)?( Line (\d+))?:$)");
  std::vector<std::string> lines = Lines(raw);
  Output out;
  std::vector<std::string> plain;  // since the last footer, message or marker
  auto flush_messages = [&]() {
    for (const std::string& p : plain)
      if (!p.empty()) out.Message(p);
    plain.clear();
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = std::regex_replace(lines[i], prompts, "");
    std::smatch m;
    if (line.rfind("locale is ", 0) == 0 || line.rfind("locale charset is ", 0) == 0 ||
        line.rfind("using default charset ", 0) == 0 || std::regex_match(line, return_status))
      continue;
    if (line.rfind(kBatchMarker, 0) == 0) {
      flush_messages();
      out.Begin("-- batch " + line.substr(std::string(kBatchMarker).size()));
    } else if (std::regex_match(line, m, message) && i + 1 < lines.size()) {
      flush_messages();
      std::string text = Trim(lines[++i]);
      if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
      int number = std::stoi(m[1]);
      int line_number = m[6].matched ? std::stoi(m[6]) : 0;
      if (!IsContextNote(number)) out.Message(MessageLine(number, std::stoi(m[2]), line_number, text));
    } else if (std::regex_match(line, m, footer)) {
      size_t result_lines = std::stoul(m[1]) + 1;
      if (result_lines > plain.size()) throw std::runtime_error("tsql showed fewer rows than it counted: " + line);
      std::vector<std::string> result(plain.end() - static_cast<std::ptrdiff_t>(result_lines), plain.end());
      plain.resize(plain.size() - result_lines);
      flush_messages();
      for (size_t r = 0; r < result.size(); ++r) {
        std::replace(result[r].begin(), result[r].end(), '\t', '|');
        if (r == 0) out.Begin("[" + result[r] + "]");
        else out.Row(result[r]);
      }
    } else {
      plain.push_back(line);
    }
  }
  flush_messages();
  return out.Finish();
}

}  // namespace

std::vector<std::string> SplitBatches(const std::string& script) {
  std::vector<std::string> batches;
  std::string current;
  for (const std::string& line : Lines(script)) {
    if (platform::LowerText(Trim(line)) == "go") {
      if (!Trim(current).empty()) batches.push_back(current);
      current.clear();
    } else {
      current += line + "\n";
    }
  }
  if (!Trim(current).empty()) batches.push_back(current);
  return batches;
}

std::string RunThroughOdbc(const testing::StandinServer& server, const std::string& script) {
  testing::OdbcSession db(server.odbc_connection_string());
  if (!db.connected()) throw std::runtime_error("ODBC connection failed: " + db.error());
  Output out;
  std::vector<std::string> batches = SplitBatches(script);
  for (size_t i = 0; i < batches.size(); ++i) {
    out.Begin("-- batch " + std::to_string(i + 1));
    RunBatchThroughOdbc(db, batches[i], out);
  }
  return out.Finish();
}

std::string RunThroughTsql(const testing::StandinServer& server, const std::string& script) {
  // tsql cannot say where a batch's output begins, so each batch is preceded by one that
  // prints a marker. Unbuffered output keeps its messages (stderr) in order with rows.
  std::string input;
  std::vector<std::string> batches = SplitBatches(script);
  for (size_t i = 0; i < batches.size(); ++i) {
    std::optional<CallBatch> call = ParseCallBatch(batches[i]);
    input += "PRINT '" + std::string(kBatchMarker) + std::to_string(i + 1) + "'\ngo\n" +
             (call ? AsExecuteSql(*call) : BatchText(batches[i])) + "go\n";
  }
  input += "exit\n";
  std::string input_file = server.root() + "/conformance-input.sql";
  WriteFile(input_file, input);
  int status = 0;
  std::string raw =
      ReadCommand("stdbuf -o0 -e0 " + server.tsql_command() + " < " + ShellQuote(input_file) + " 2>&1", &status);
  return NormaliseTsql(raw);
}

std::string RunThroughTedious(const testing::StandinServer& server, const std::string& script,
                              const TediousClient& client) {
  // It encrypts the whole session, as the other two clients are configured to.
  std::string input = "{\"port\": " + std::to_string(server.port()) + ", \"encrypt\": true, \"batches\": [";
  std::vector<std::string> batches = SplitBatches(script);
  for (size_t i = 0; i < batches.size(); ++i) input += (i ? ", " : "") + BatchJson(batches[i]);
  input += "]}\n";
  std::string input_file = server.root() + "/conformance-input.json";
  WriteFile(input_file, input);
  // The password goes through the environment, not the command line.
  ::setenv("ARKWELL_CONFORMANCE_PASSWORD", server.sa_password().c_str(), 1);
  int status = 0;
  std::string out = ReadCommand("env NODE_PATH=" + ShellQuote(client.node_modules) + " node " +
                                    ShellQuote(client.script) + " " + ShellQuote(input_file),
                                &status);
  ::unsetenv("ARKWELL_CONFORMANCE_PASSWORD");
  if (status != 0) throw std::runtime_error("the tedious client failed (status " + std::to_string(status) + ")");
  return out;
}

std::string WithoutRowCounts(const std::string& expected) {
  static const std::regex count(R"(^\(\d+ rows? affected\)$)");
  std::string out;
  for (const std::string& line : Lines(expected))
    if (!std::regex_match(line, count)) out += line + "\n";
  return out;
}

std::string LineDiff(const std::string& expected, const std::string& actual) {
  std::vector<std::string> a = Lines(expected), b = Lines(actual);
  if (a == b) return "";
  // Longest common subsequence; scripts are small, so the table stays small.
  std::vector<std::vector<int>> lcs(a.size() + 1, std::vector<int>(b.size() + 1, 0));
  for (size_t i = a.size(); i-- > 0;)
    for (size_t j = b.size(); j-- > 0;)
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  std::string out;
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      out += "  " + a[i++] + "\n";
      ++j;
    } else if (j < b.size() && (i == a.size() || lcs[i][j + 1] >= lcs[i + 1][j])) {
      out += "+ " + b[j++] + "\n";
    } else {
      out += "- " + a[i++] + "\n";
    }
  }
  return out;
}

}  // namespace standin::conformance
