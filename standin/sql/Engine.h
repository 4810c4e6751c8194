#pragma once
// The seam between the stand-in's TDS front end and its T-SQL engine.
//
// The front end (standin/tds) turns packets into calls of Session and turns what the
// session reports to its ResultSink into tokens. The engine (standin/sql) parses and runs
// T-SQL and knows nothing of the wire. Both sides may add members; none is changed.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace standin::agent {
class AgentClock;
}

namespace standin::sql {

// Column types the stand-in sends. Sizes are in characters for text, bytes for binary.
enum class SqlType {
  Int, BigInt, SmallInt, TinyInt, Bit, Float, Real, Numeric, Money, DateTime,
  Char, VarChar, NChar, NVarChar, Binary, VarBinary, UniqueIdentifier, SqlVariant,
  SmallDateTime, Date, Time, DateTime2, DateTimeOffset,  // `scale`: digits of a second's fraction
};

constexpr int kMaxSize = -1;  // size of varchar(max), nvarchar(max), varbinary(max)

// The collation 8-bit text travels under: its locale, comparison style and sort order as a
// client reads them, and the code page of its bytes. The default is the server's.
struct TextCollation {
  uint32_t lcid = 0x0409;
  uint8_t style = 0x0D;  // ignore case 0x1, ignore kana 0x4, ignore width 0x8
  uint8_t sort_id = 52;
  int code_page = 1252;
};

struct ColumnInfo {
  std::string name;
  SqlType type = SqlType::Int;
  int size = 0;       // text: characters; binary: bytes; kMaxSize for (max)
  int precision = 0;  // numeric
  int scale = 0;      // numeric; time, datetime2, datetimeoffset: 0 to 7
  bool nullable = true;
  bool updatable = false;  // a column of a server cursor that can change its rows
  TextCollation collation{};  // char and varchar
};

// One value. The engine guarantees that a value sent under a column has the kind that
// the column's type implies, or is Null:
//   Int, BigInt, SmallInt, TinyInt, Bit      -> Int
//   Float, Real                               -> Float
//   Numeric, Money                            -> Text, a plain decimal "-123.4500"
//   DateTime, SmallDateTime                   -> Text "YYYY-MM-DD HH:MM:SS.mmm"
//   Date, Time, DateTime2, DateTimeOffset     -> Text "YYYY-MM-DD", "HH:MM:SS.fffffff",
//                                                "YYYY-MM-DD HH:MM:SS.fffffff [+-]hh:mm"
//                                                (`scale` digits, none and no point for 0)
//   Char, VarChar, NChar, NVarChar            -> Text, UTF-8
//   Binary, VarBinary                         -> Binary
//   UniqueIdentifier                          -> Text "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"
//   SqlVariant                                -> any kind; the base type follows from
//                                                `variant_type` when set, else the kind
struct Value {
  enum class Kind { Null, Int, Float, Text, Binary };
  Kind kind = Kind::Null;
  int64_t i = 0;
  double f = 0;
  std::string s;  // Text (UTF-8) or Binary (raw bytes)
  std::optional<SqlType> variant_type;

  static Value Null() { return {}; }
  static Value Int(int64_t v) { Value x; x.kind = Kind::Int; x.i = v; return x; }
  static Value Float(double v) { Value x; x.kind = Kind::Float; x.f = v; return x; }
  static Value Text(std::string v) { Value x; x.kind = Kind::Text; x.s = std::move(v); return x; }
  static Value Binary(std::string v) { Value x; x.kind = Kind::Binary; x.s = std::move(v); return x; }
  bool is_null() const { return kind == Kind::Null; }
};

// An INFO (severity 0 to 10) or ERROR (11 and above) message, as SQL Server sends it.
struct ServerMessage {
  int number = 0;
  int state = 1;
  int severity = 0;
  std::string text;
  std::string procedure;  // empty outside a procedure
  int line = 1;
  // Sent to the client at once with what came before it, not held until the batch ends
  // (RAISERROR ... WITH NOWAIT, the progress messages of BACKUP ... WITH STATS).
  bool send_now = false;
};

// What one statement ended with; the front end makes a DONE/DONEPROC/DONEINPROC token.
struct DoneInfo {
  bool has_count = false;  // a row count belongs to the statement
  int64_t count = 0;
  bool error = false;      // the statement raised an error
  bool in_procedure = false;
};

// Receives everything a batch or RPC produces, in order. Called only on the thread
// that runs Session::ExecuteBatch / ExecuteRpc.
class ResultSink {
 public:
  virtual ~ResultSink() = default;
  virtual void BeginResultSet(const std::vector<ColumnInfo>& columns) = 0;
  virtual void Row(const std::vector<Value>& values) = 0;
  virtual void EndResultSet() = 0;
  virtual void Message(const ServerMessage& message) = 0;
  virtual void Done(const DoneInfo& done) = 0;
  virtual void ReturnStatus(int32_t status) = 0;
  virtual void OutputParameter(const std::string& name, const ColumnInfo& type, const Value& value) = 0;
  // USE, or a login's default database.
  virtual void DatabaseChanged(const std::string& old_name, const std::string& new_name) = 0;
  // The session's transaction count went from 0 to 1 (began) or back to 0 (ended).
  virtual void TransactionChanged(bool began, bool committed) = 0;
  // SET LANGUAGE changed the session's language.
  virtual void LanguageChanged(const std::string& /*old_name*/, const std::string& /*new_name*/) {}
};

// One parameter of an RPC request, or of sp_executesql.
struct RpcParameter {
  std::string name;  // "@x", or empty for a positional parameter
  ColumnInfo type;
  Value value;
  bool output = false;
};

struct RpcRequest {
  std::string procedure;  // well-known ids are mapped to names by the front end ("sp_executesql")
  std::vector<RpcParameter> parameters;
};

// The rows of a bulk load (TDS packet type 7), for the table INSERT BULK named just before.
struct BulkLoadRequest {
  std::vector<ColumnInfo> columns;  // names and nullability as the client described them
  std::vector<std::vector<Value>> rows;
};

// One client session. Created by Engine::Login; used by one connection thread.
class Session {
 public:
  virtual ~Session() = default;
  virtual int spid() const = 0;
  virtual std::string current_database() const = 0;
  // Runs a whole batch. Errors are reported to the sink, never thrown.
  virtual void ExecuteBatch(const std::string& utf8_text, ResultSink& sink) = 0;
  virtual void ExecuteRpc(const RpcRequest& request, ResultSink& sink) = 0;
  // The columns a query's first result set would have, as a result set without rows to
  // `sink` (sp_prepare's RETURN_METADATA option); nothing for text that is not a query. The
  // text does not run, and its errors wait for its execution. `params` declares its
  // parameters as sp_executesql's do. The default, for test doubles, describes nothing.
  virtual void DescribeResult(const std::string& /*statement*/, const std::string& /*params*/, ResultSink& /*sink*/) {}
  // Thread-safe: asks the running batch to stop at its next check (an attention).
  // The batch then returns without reporting an error for the cancel itself.
  virtual void Cancel() = 0;
  // True when the last ExecuteBatch ended at a cancel with part of the batch not run; false
  // when every statement ran, even if a cancel came meanwhile (one that came too late).
  virtual bool BatchCutShort() const { return false; }
  // A pooled client asks for a fresh session before its next request: temp tables go,
  // SET options and the database return to those of the login, and an open transaction
  // is rolled back unless `keep_transaction`. Changes are reported to `sink`. The default
  // is for sessions that keep no state (test doubles).
  virtual void ResetConnection(bool /*keep_transaction*/, ResultSink& /*sink*/) {}
  // The session's language, as the login's reply names it.
  virtual std::string language() const { return "us_english"; }
  // Inserts the rows of a bulk load into the table of the INSERT BULK that came before it;
  // errors go to the sink. The default is for sessions without bulk loads (test doubles).
  virtual void BulkLoad(const BulkLoadRequest& /*request*/, ResultSink& /*sink*/) {}
  // How the front end ends this session when another one ends it (ALTER DATABASE ... WITH
  // ROLLBACK IMMEDIATE): `end` closes the connection, from any thread, until the session is
  // destroyed. Set once after login; the default is for sessions nobody else ends.
  virtual void SetEndHandler(std::function<void()> /*end*/) {}
};

struct LoginRequest {
  std::string user;
  std::string password;
  std::string database;  // empty: the login's default
  std::string application;
  std::string host;
  uint32_t client_process_id = 0;  // HOST_ID: the client's process, as its login says
  bool odbc = false;      // the login's ODBC flag: the session starts with the ANSI options on
  std::string language{};  // empty: the login's default
  // The connection's two ends ("127.0.0.1", port), for sys.dm_exec_connections; empty and
  // 0 for a session of the server's own.
  std::string client_address{};
  int client_port = 0;
  std::string local_address{};
  int local_port = 0;
  bool encrypted = false;  // TLS covers the whole session, not only the login
};

// The server: databases, logins, the catalogs. Thread-safe; one per process.
class Engine {
 public:
  virtual ~Engine() = default;
  // Returns a session, or nullptr with `error` set (18456 "Login failed for user '%s'.",
  // or 4060 for a database that cannot be opened).
  virtual std::unique_ptr<Session> Login(const LoginRequest& request, ServerMessage* error) = 0;
  virtual std::string server_name() const = 0;     // @@SERVERNAME: machine, or machine\instance
  virtual std::string product_version() const = 0; // "9.00.1399.06" and the like
};

struct EngineSettings {
  std::string data_dir;        // database files, msdb, master state
  std::string instance_name = "MSSQLSERVER";
  std::string machine_name;    // empty: the host name
  std::string sa_password;     // required; never built in
  std::string product_version = "9.00.1399.06";
  int device_open_timeout_ms = 10000;  // how long BACKUP/RESTORE wait for a virtual device set
  std::string binn_dir;        // where registered extended procedure libraries are; empty: <data_dir>/Binn
  // SQL Server Agent: the clock its schedules are read by (empty: the machine's local
  // time; tests set their own), how often it looks at them, and whether it starts with
  // the server as the service does.
  std::shared_ptr<const standin::agent::AgentClock> agent_clock;
  int agent_tick_ms = 1000;
  bool start_agent = true;
  // Tests only: a file of whole seconds the engine's clock runs ahead of the machine's, read
  // at each reading (EngineClock.h). Empty, as a server is normally started: the clock is
  // left as it is.
  std::string clock_offset_file;
};

// Opens (or creates on first use) the server state under settings.data_dir.
// Throws std::runtime_error with a readable text when the folder cannot be used.
std::unique_ptr<Engine> CreateEngine(const EngineSettings& settings);

}  // namespace standin::sql
