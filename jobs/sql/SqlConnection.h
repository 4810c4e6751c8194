#pragma once
// The SQL Server client: one connection, the statements run on it, and their results.
//
// A SqlConnection is described by a connection text of BuildConnectionString and opens on
// first use; a Mandatory or Strict one runs through its own encrypted tunnel
// (SessionEncryption.h), which lives as long as the connection is open. A SqlQuery runs one batch on a connection and holds everything the batch
// returned: its result sets (read in full before Open/Execute returns), its row count and
// its INFO messages in the order sent. Every server error of severity above 10 raises
// SqlError carrying the server's text, also when rows arrived before it; the batch is read
// to its end first, so the connection is ready for the next statement.
//
// Threads: a connection and its queries are used by one thread at a time. Cancel and
// Shutdown may be called from any thread while a statement runs.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/sql/ConnectionProperties.h"
#include "jobs/sql/OdbcConnectionText.h"
#include "jobs/sql/SqlError.h"

namespace platform {
class TdsTunnel;
}

namespace jobs {

// One value of a result set.
struct SqlValue {
  enum class Kind { Null, Int, Float, Text, Binary };
  Kind kind = Kind::Null;
  int64_t i = 0;
  double f = 0;
  std::string s;  // Text (UTF-8; numbers of exact decimal types and dates as text) or Binary
};

struct SqlColumn {
  std::string name;
  int odbcType = 0;  // SQL_INTEGER, SQL_VARCHAR, ... as the driver describes it
};

struct SqlResultSet {
  std::vector<SqlColumn> columns;
  std::vector<std::vector<SqlValue>> rows;
};

// A field of the current row: a view that lives as long as its query's results.
class SqlField {
 public:
  SqlField(const SqlColumn& column, const SqlValue& value) : column_(&column), value_(&value) {}
  const std::string& Name() const { return column_->name; }
  const SqlValue& Value() const { return *value_; }
  bool IsNull() const { return value_->kind == SqlValue::Kind::Null; }
  // Null reads as "", 0, 0.0, false and day 0.
  std::string AsString() const;
  int AsInteger() const;
  int64_t AsInt64() const;
  double AsFloat() const;
  bool AsBoolean() const;
  // Day number counted from 30 December 1899; text "YYYY-MM-DD[ HH:MM:SS[.fff]]".
  double AsDateTime() const;

 private:
  const SqlColumn* column_;
  const SqlValue* value_;
};

class SqlConnection {
 public:
  SqlConnection();
  // Applies the record as ApplyConnection does (not the administrator connection).
  explicit SqlConnection(const TConnectionProperties& properties);
  ~SqlConnection();
  SqlConnection(const SqlConnection&) = delete;
  SqlConnection& operator=(const SqlConnection&) = delete;

  // Connection settings take effect at the next Open.
  void SetConnectionString(std::string connectionText);
  const std::string& ConnectionString() const { return connectionText_; }
  void SetConnectionTimeout(int seconds) { connectionTimeout_ = seconds; }
  int ConnectionTimeout() const { return connectionTimeout_; }
  // How a local instance name becomes a port; DefaultInstancePortLookup() unless set.
  void SetInstancePortLookup(InstancePortLookup lookup) { portLookup_ = std::move(lookup); }
  // Called on the statement's thread for every INFO message, in the order sent.
  void SetInfoMessageHandler(std::function<void(const SqlMessage&)> handler) { onInfo_ = std::move(handler); }

  // Throws SqlError(Connect) with the reason. Does nothing when connected.
  void Open();
  void Close();
  bool Connected() const { return dbc_ != nullptr; }

  // Thread-safe: ends the running statement, which then raises SqlError(Canceled).
  // Does nothing when no statement runs.
  void Cancel();
  // Thread-safe: cancels the running statement and refuses every later one on this
  // connection (SqlError(Canceled)). For owners that are about to destroy the connection.
  void Shutdown();

  // Transactions of this connection; Commit and Rollback end the one StartTransaction began.
  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const { return inTransaction_; }

  // The complete outcome of one batch; the way SqlQuery runs its statement.
  struct BatchResult {
    std::vector<SqlResultSet> resultSets;
    int64_t rowsAffected = -1;  // of the last statement that reported a count
    std::vector<SqlMessage> messages;
  };
  BatchResult RunBatch(const std::string& sql, int timeoutSeconds);

 private:
  void EndTransaction(bool commit);

  std::string connectionText_;
  int connectionTimeout_ = 0;
  InstancePortLookup portLookup_;
  std::function<void(const SqlMessage&)> onInfo_;
  void* dbc_ = nullptr;  // SQLHDBC
  std::unique_ptr<platform::TdsTunnel> tunnel_;  // of an open Mandatory or Strict connection
  bool inTransaction_ = false;

  std::mutex statementMutex_;  // guards activeStatement_ and shutdown_
  void* activeStatement_ = nullptr;  // SQLHSTMT of the running batch
  bool cancelRequested_ = false;     // Cancel reached the running batch
  bool shutdown_ = false;
};

// Closes the connection and sets its connection text and time-out from the record.
void ApplyConnection(const TConnectionProperties& properties, SqlConnection& connection, bool adminConnection);

class SqlQuery {
 public:
  explicit SqlQuery(SqlConnection& connection) : connection_(&connection) {}

  SqlConnection& Connection() const { return *connection_; }
  void SetSQL(std::string text) { sql_ = std::move(text); }
  const std::string& SQL() const { return sql_; }
  // Seconds; 0 waits without limit.
  void SetCommandTimeout(int seconds) { commandTimeout_ = seconds; }
  int CommandTimeout() const { return commandTimeout_; }

  // Runs the statement and moves to the first row of its first result set (a batch
  // without one leaves no fields and Eof true). Throws SqlError.
  void Open();
  // Runs the statement; its result sets are read and dropped.
  void Execute();
  // Drops the results.
  void Close();
  bool Active() const { return active_; }

  // The current result set.
  int FieldCount() const;
  bool Eof() const;
  void First() { row_ = 0; }
  void Next();
  int RecordCount() const;
  // Throws SqlError(Usage) for an unknown field or when there is no current row.
  SqlField Field(int index) const;
  SqlField FieldByName(std::string_view name) const;  // without regard to case
  // Whether the current result set has a field of that name (without regard to case).
  bool HasField(std::string_view name) const;

  int ResultSetCount() const { return static_cast<int>(result_.resultSets.size()); }
  // Moves to the next result set; false when there is none (the current one stays).
  bool NextResultSet();

  int64_t RowsAffected() const { return result_.rowsAffected; }
  const std::vector<SqlMessage>& Messages() const { return result_.messages; }

 private:
  const SqlResultSet* Current() const;
  int FieldIndex(std::string_view name) const;  // -1 when unknown

  SqlConnection* connection_;
  std::string sql_;
  int commandTimeout_ = 0;
  bool active_ = false;
  SqlConnection::BatchResult result_;
  size_t resultSet_ = 0;
  size_t row_ = 0;
};

}  // namespace jobs
