// Bulk loads: INSERT BULK names the table and columns, the bulk-load message that follows
// brings the rows, inserted as one statement.

#include <algorithm>

#include "platform/Text.h"
#include "standin/sql/Messages.h"
#include "standin/sql/parse/Parser.h"
#include "standin/sql/session/SessionImpl.h"

namespace standin::sql {
namespace {

using platform::SameText;

bool Has(const std::vector<std::string>& words, const char* word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// "schema"."name" as TableSql gives it, in its two parts without quotes.
std::pair<std::string, std::string> SplitTableSql(const std::string& table_sql) {
  // Strips the outer quotes and turns each doubled quote into one, so "a""b" gives a"b.
  auto unquote = [](const std::string& part) {
    if (part.size() < 2 || part.front() != '"') return part;
    std::string out;
    for (size_t i = 1; i + 1 < part.size(); ++i) {
      out += part[i];
      if (part[i] == '"') ++i;
    }
    return out;
  };
  // For a quoted schema, the dot used is the one right after its closing quote, so dots inside the
  // quoted name are skipped.
  const size_t dot = table_sql.front() == '"' ? table_sql.find("\".", 1) + 1 : table_sql.find('.');
  return {unquote(table_sql.substr(0, dot)), unquote(table_sql.substr(dot + 1))};
}

}  // namespace

// Reads the column's default from SQLite's table info, matching the column name
// case-insensitively, and wraps it in parentheses; no row or no default gives NULL.
std::string SessionImpl::ColumnDefaultSql(const std::string& table_sql, const std::string& column) {
  const auto [schema, table] = SplitTableSql(table_sql);
  auto rows = db_->Query("SELECT dflt_value FROM pragma_table_info(?1, ?2) WHERE name = ?3 COLLATE NOCASE",
                         {Value::Text(table), Value::Text(schema), Value::Text(column)});
  // The default is SQL the table's own DDL holds.
  return rows.empty() || rows[0][0].is_null() ? "NULL" : "(" + rows[0][0].s + ")";
}

// Handles INSERT BULK: records the target, its columns and the options for the bulk-load message
// that follows; nothing is inserted yet.
void SessionImpl::RunInsertBulk(const Statement& s) {
  PendingBulkLoad p;
  p.table_sql = TableSql(s.target);
  const auto [schema, table] = SplitTableSql(p.table_sql);
  std::vector<BulkColumn> table_columns;
  // The ids of IDENTITY columns are the table's own, as SQLite numbers its INTEGER keys.
  for (const auto& row : db_->Query("SELECT name, type, pk, dflt_value IS NOT NULL FROM pragma_table_info(?1, ?2) ORDER BY cid",
                                    {Value::Text(table), Value::Text(schema)})) {
    BulkColumn c;
    c.name = row[0].s;
    TypeName type;
    // Declared types other than INTEGER are parsed so that values can be converted; INTEGER
    // columns carry no type, and their values go in as given.
    if (row[1].kind == Value::Kind::Text && row[1].s != "INTEGER" && ParseTypeName(row[1].s, &type)) c.type = type;
    // An INTEGER column that is part of the primary key is taken as the identity column.
    c.identity = row[1].kind == Value::Kind::Text && row[1].s == "INTEGER" && row[2].i > 0;
    c.has_default = row[3].i != 0;
    table_columns.push_back(std::move(c));
  }
  // Columns keep the order in which INSERT BULK lists them, which is the order of the values in
  // each row; an unknown name raises 207.
  for (const ColumnDef& d : s.column_defs) {
    auto found = std::find_if(table_columns.begin(), table_columns.end(), [&](const BulkColumn& c) { return SameText(c.name, d.name); });
    if (found == table_columns.end()) throw SqlError{207, 16, FormatMessage(kInvalidColumn, {d.name})};
    p.columns.push_back(*found);
  }
  p.keep_nulls = Has(s.words, "KEEP_NULLS");
  p.keep_identity = Has(s.words, "KEEPIDENTITY") || Has(s.words, "KEEP_IDENTITY");
  // A later INSERT BULK replaces one still pending.
  pending_bulk_ = std::move(p);
}

void SessionImpl::BulkLoad(const BulkLoadRequest& request, ResultSink& sink) {
  CancelScope cancel_scope{cancel_};
  Frame f{sink, "", false};
  InstallEvalOptions();
  try {
    // A bulk-load message with no INSERT BULK before it is refused with 4022.
    if (!pending_bulk_) throw SqlError{4022, 16, kBulkLoadNotExpected};
    // The pending load is taken and cleared at once, so it is used only once even if the load
    // fails.
    const PendingBulkLoad p = std::move(*pending_bulk_);
    pending_bulk_.reset();
    // The column counts must match, unless no rows came.
    if (request.columns.size() != p.columns.size() && !request.rows.empty())
      throw SqlError{4817, 16, kBulkLoadColumnCount};
    RefreshAttachments();
    const auto mark = ChangeMark();
    // A savepoint wraps the rows, so a failure undoes every row of this load and nothing done
    // before it.
    db_->Exec("SAVEPOINT arkwell_bulk");
    int64_t count = 0;
    try {
      for (const std::vector<Value>& row : request.rows) {
        if (cancel_) throw SqlError{0, 0, kQueryCanceled};
        std::string names, marks;
        std::vector<Value> values;
        for (size_t i = 0; i < p.columns.size(); ++i) {
          const BulkColumn& c = p.columns[i];
          // Without KEEPIDENTITY the table numbers its rows; without KEEP_NULLS a NULL
          // takes the column's default.
          if (c.identity && !p.keep_identity) continue;
          // For example, with a defaulted column and no KEEP_NULLS, a NULL is left out of the
          // INSERT so that the default applies.
          if (row[i].is_null() && c.has_default && !p.keep_nulls) continue;
          Value v = row[i];
          if (c.type) {
            try {
              v = ConvertForColumn(v, *c.type);
            } catch (const SqlError& e) {
              const std::string colid = std::to_string(i + 1);
              // A conversion error 8152 becomes 4815 and any other becomes 4816, each naming the
              // 1-based column.
              if (e.number == 8152) throw SqlError{4815, 16, FormatMessage(kBulkColumnLength, {colid})};
              throw SqlError{4816, 16, FormatMessage(kBulkColumnType, {colid})};
            }
          }
          values.push_back(std::move(v));
          names += (values.size() > 1 ? ", " : "") + QuoteIdent(c.name);
          marks += (values.size() > 1 ? ", ?" : "?") + std::to_string(values.size());
        }
        // When every column was skipped, the row goes in with DEFAULT VALUES.
        count += values.empty() ? Modify("INSERT INTO " + p.table_sql + " DEFAULT VALUES", {})
                                : Modify("INSERT INTO " + p.table_sql + " (" + names + ") VALUES (" + marks + ")", values);
      }
    } catch (...) {
      try {
        db_->Exec("ROLLBACK TO arkwell_bulk; RELEASE arkwell_bulk");
      } catch (const SqliteError&) {
      }
      // The session's change record is also put back to the mark taken before the load.
      RollBackToMark(mark);
      throw;
    }
    db_->Exec("RELEASE arkwell_bulk");
    // Outside a transaction the changes are flushed at once; inside one they wait for the commit.
    if (trancount_ == 0) FlushChanges();
    rowcount_ = count;
    SendDone(f, true, count);
  } catch (const SqlError& e) {
    if (trancount_ == 0) DiscardChanges();
    // A cancelled load reports no error and sends no done.
    if (cancel_) return;
    last_error_ = e.number;
    ReportError(e, 1, f);
    SendDone(f, false, 0, true);
  }
}

}  // namespace standin::sql
