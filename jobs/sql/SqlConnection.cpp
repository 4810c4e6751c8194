/*
 * Runs SQL Server batches through ODBC. SqlConnection holds one driver connection and runs each
 * batch on a new statement handle, collecting all its result sets, INFO messages and errors before
 * it returns; SqlQuery then walks that collected result. Before connecting, Open settles how the
 * server's certificate is judged: on a session tunnel, by a check before the driver connects, or
 * by the driver itself against settings put into the connection string. Every failure then becomes
 * one SqlError of kind Connect. RunBatch registers its statement under statementMutex_ so Cancel
 * and Shutdown can cancel it from another thread, and it classes the outcome as a lost connection,
 * a time-out, a cancel or a server error.
 */
#include "jobs/sql/SqlConnection.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "jobs/sql/ServerCertificate.h"
#include "jobs/sql/SessionEncryption.h"
#include "jobs/sql/SqlClientTexts.h"
#include "platform/Text.h"

namespace jobs {
namespace {

// Diagnostic fields of SQL Server drivers, not in the generic ODBC headers.
constexpr SQLSMALLINT kDiagSeverity = -1151;
constexpr SQLSMALLINT kDiagMessageState = -1150;
// The driver's number for "nothing listens at that address".
constexpr int kDriverNoServer = 20009;
// Its number for "Adaptive Server connection failed".
constexpr int kDriverConnectionFailed = 20002;

SQLHDBC Dbc(void* handle) { return static_cast<SQLHDBC>(handle); }
SQLHSTMT Stmt(void* handle) { return static_cast<SQLHSTMT>(handle); }

// One ODBC 3 environment for the whole process, made on the first call; the static local's
// initialisation is thread-safe. A failure stores the null handle, so every later call throws
// again without retrying.
SQLHENV Environment() {
  static SQLHENV env = [] {
    SQLHENV handle = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle)) ||
        !SQL_SUCCEEDED(SQLSetEnvAttr(handle, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)))
      return SQLHENV(SQL_NULL_HENV);
    return handle;
  }();
  if (env == SQL_NULL_HENV)
    throw SqlError(SqlError::Kind::Connect,
                   sqltexts::Fill(sqltexts::kOdbcUnavailable, {{"reason", "no environment handle"}}));
  return env;
}

// Drops the "[vendor][component]" prefixes that driver manager and driver put first.
std::string ServerText(std::string text) {
  // Strips leading bracketed groups in turn: "[a][b]Text\r\n" becomes "Text". A '[' with no ']'
  // stops the stripping and leaves the rest as it is.
  size_t at = 0;
  while (at < text.size() && text[at] == '[') {
    const size_t close = text.find(']', at);
    if (close == std::string::npos) break;
    at = close + 1;
  }
  text.erase(0, at);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Reads records 1, 2, … until SQLGetDiagRec stops succeeding after the last one. Texts longer than
// the 4096-byte buffer come back cut short by the driver.
std::vector<SqlMessage> ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
  std::vector<SqlMessage> records;
  for (SQLSMALLINT i = 1;; ++i) {
    // Five characters of SQLSTATE plus the terminating NUL.
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    std::vector<SQLCHAR> text(4096);
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRec(handleType, handle, i, state, &native, text.data(),
                                       static_cast<SQLSMALLINT>(text.size()), &length);
    if (!SQL_SUCCEEDED(rc)) break;
    SqlMessage m;
    m.sqlState = reinterpret_cast<const char*>(state);
    m.number = static_cast<int>(native);
    m.text = ServerText(reinterpret_cast<const char*>(text.data()));
    // Drivers that lack these fields may report success and leave the value alone.
    SQLINTEGER value = -1;
    SQLGetDiagField(handleType, handle, i, kDiagSeverity, &value, SQL_IS_INTEGER, nullptr);
    // Without a severity, warnings (class "01") count as 0 and everything else as 16. So "01000"
    // becomes an INFO message and "42S02" becomes an error in DiagnosticSink.
    m.severity = value >= 0 ? static_cast<int>(value) : (m.sqlState.rfind("01", 0) == 0 ? 0 : 16);
    value = -1;
    SQLGetDiagField(handleType, handle, i, kDiagMessageState, &value, SQL_IS_INTEGER, nullptr);
    m.state = value >= 0 ? static_cast<int>(value) : 0;
    records.push_back(std::move(m));
  }
  return records;
}

// The state under which the driver hands over the server's informational messages.
bool IsServerInfo(const SqlMessage& m) { return m.sqlState == "01000"; }
// Driver warnings such as truncation (01004) are no messages of the server.
bool IsDriverWarning(const SqlMessage& m) { return !IsServerInfo(m) && m.sqlState.rfind("01", 0) == 0; }
// The driver files some errors the server raised under connection states too (911, a
// database that does not exist, is 08004); below severity 20 they end only the statement.
bool IsStatementErrorOfServer(const SqlMessage& m) {
  // Server numbers sit outside the driver's range 20000–20099. For example, number 911 at severity
  // 16 is a statement error even when filed under 08004, while 20009 or a message with number 0
  // never is.
  return m.number > 0 && (m.number < 20000 || m.number >= 20100) && m.severity < 20;
}
bool IsLinkFailure(const SqlMessage& m) { return m.sqlState.rfind("08", 0) == 0 && !IsStatementErrorOfServer(m); }
// The TDS driver reports its own failures of the link (numbers 20000 to 20099, such as 20017
// "Unexpected EOF from the server" when the server dies) as warnings beside SQL_ERROR.
bool IsDriverLinkFailure(const SqlMessage& m) { return IsServerInfo(m) && m.number >= 20000 && m.number < 20100; }
// DiagnosticSink gives driver link failures this state so that IsLinkFailure matches them; their
// numbers are not server statement errors.
constexpr const char* kLinkFailureState = "08S01";

// Whether the driver knows the link to be gone; it may report only "Unknown error" for a
// statement sent to a server that has died.
bool ConnectionDead(void* dbc) {
  // A failed query of the attribute counts as a live link.
  SQLULEN dead = SQL_CD_FALSE;  // wider than the attribute: some drivers write a whole SQLULEN
  return SQL_SUCCEEDED(SQLGetConnectAttr(static_cast<SQLHDBC>(dbc), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
         dead == SQL_CD_TRUE;
}
bool IsCancel(const SqlMessage& m) { return m.sqlState == "HY008"; }
bool IsTimeout(const SqlMessage& m) { return m.sqlState == "HYT00" || m.sqlState == "HYT01"; }

// Texts are joined with CRLF; an empty list gives "".
std::string JoinTexts(const std::vector<SqlMessage>& messages) {
  std::string text;
  for (const SqlMessage& m : messages) {
    if (!text.empty()) text += "\r\n";
    text += m.text;
  }
  return text;
}

// Returns the first "Data Source" value as ParseConnectionString gives it, or "" when there is
// none; the key is compared exactly.
std::string DataSourceOf(const std::string& connectionText) {
  for (const auto& [key, value] : ParseConnectionString(connectionText))
    if (key == "Data Source") return value;
  return "";
}

// How long the tunnel waits for the driver to connect to it, which it does at once.
int LoginWaitMs(int connectionTimeoutSeconds) { return (connectionTimeoutSeconds > 0 ? connectionTimeoutSeconds : 15) * 1000; }

// What a checked connection was judged by, kept to explain the driver's refusal.
struct CertificateCheck {
  ServerAddress address;
  CertificatePolicy policy;
  // Left empty by Open's emplace and filled right after by VerifyServerCertificate; its
  // driverTrust decides whether the driver checks the certificate itself.
  AcceptedCertificate accepted;
};

// The driver's "connection failed" without any word of the server: a failed TLS
// handshake (the certificate refused by the driver's check) or a link that broke.
bool OnlyConnectionFailed(const std::vector<SqlMessage>& causes) {
  // For example, {20002, 0} is true, while {20002, 18456} is false because 18456 is a server's
  // word. An empty list is false.
  return std::any_of(causes.begin(), causes.end(), [](const SqlMessage& m) { return m.number == kDriverConnectionFailed; }) &&
         std::all_of(causes.begin(), causes.end(), [](const SqlMessage& m) { return m.number == 0 || m.number >= 20000; });
}

// C type to fetch a column as, from the type the driver describes.
SQLSMALLINT FetchTypeOf(SQLSMALLINT odbcType) {
  // Every integer type, bit included, comes as a signed 64-bit value. Types not listed, such as
  // decimal or dates, come as text.
  switch (odbcType) {
    case SQL_BIT: case SQL_TINYINT: case SQL_SMALLINT: case SQL_INTEGER: case SQL_BIGINT:
      return SQL_C_SBIGINT;
    case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE:
      return SQL_C_DOUBLE;
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY:
      return SQL_C_BINARY;
    default:
      return SQL_C_CHAR;
  }
}

// Reads the statement's diagnostics after `rc`: INFO messages go to `info` in order,
// errors to `errors`.
class DiagnosticSink {
 public:
  // Keeps references to `info` and `onInfo`, so both must outlive the sink; in RunBatch they are
  // the result's messages and the member callback.
  DiagnosticSink(SQLHSTMT statement, std::vector<SqlMessage>& info,
                 const std::function<void(const SqlMessage&)>& onInfo)
      : statement_(statement), info_(info), onInfo_(onInfo) {}

  void After(SQLRETURN rc) {
    // Only these two return codes carry diagnostics to read; SQL_SUCCESS and SQL_NO_DATA are
    // passed over.
    if (rc != SQL_SUCCESS_WITH_INFO && rc != SQL_ERROR) return;
    for (SqlMessage& m : ReadDiagnostics(SQL_HANDLE_STMT, statement_)) {
      if (IsDriverWarning(m)) continue;
      // Only next to SQL_ERROR does a driver link warning become an error under 08S01; otherwise
      // it is judged like any 01000 message.
      if (rc == SQL_ERROR && IsDriverLinkFailure(m)) {
        m.sqlState = kLinkFailureState;
        errors.push_back(std::move(m));
        continue;
      }
      // Server messages of severity 10 or less reach the callback and `info` in arrival order. A
      // 01000 message of higher severity counts as an error.
      if (IsServerInfo(m) && m.severity <= 10) {
        if (onInfo_) onInfo_(m);
        info_.push_back(std::move(m));
      } else {
        errors.push_back(std::move(m));
      }
    }
  }
  // Ordinary server errors do not stop the batch, so later result sets are still read; only a
  // broken link, a cancel or a time-out ends the reading.
  bool MustStop() const {
    return std::any_of(errors.begin(), errors.end(),
                       [](const SqlMessage& m) { return IsLinkFailure(m) || IsCancel(m) || IsTimeout(m); });
  }

  // Public so that RunBatch can count and classify the errors after each call.
  std::vector<SqlMessage> errors;

 private:
  SQLHSTMT statement_;
  std::vector<SqlMessage>& info_;
  const std::function<void(const SqlMessage&)>& onInfo_;
};

// One column value of the current row; false (and `rc` set) when the driver failed.
bool ReadValue(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT fetchType, SqlValue& value, SQLRETURN& rc) {
  // Fixed-size values come in one call. SQL NULL returns true and leaves `value` as it was.
  if (fetchType == SQL_C_SBIGINT || fetchType == SQL_C_DOUBLE) {
    SQLLEN indicator = 0;
    int64_t i = 0;
    double f = 0;
    rc = fetchType == SQL_C_SBIGINT ? SQLGetData(statement, column, fetchType, &i, sizeof i, &indicator)
                                    : SQLGetData(statement, column, fetchType, &f, sizeof f, &indicator);
    if (!SQL_SUCCEEDED(rc)) return false;
    if (indicator == SQL_NULL_DATA) return true;
    value.kind = fetchType == SQL_C_SBIGINT ? SqlValue::Kind::Int : SqlValue::Kind::Float;
    // Both fields are written; the one that does not match `kind` stays 0.
    value.i = i;
    value.f = f;
    return true;
  }
  // Character data needs one byte of each chunk for the NUL the driver appends; binary data needs
  // none.
  const SQLLEN terminator = fetchType == SQL_C_CHAR ? 1 : 0;
  char chunk[8192];
  std::string data;
  for (;;) {
    SQLLEN indicator = 0;
    // Repeated calls on the same column return its next pieces; SQL_NO_DATA follows the last one.
    rc = SQLGetData(statement, column, fetchType, chunk, sizeof chunk, &indicator);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) return false;
    if (indicator == SQL_NULL_DATA) return true;
    // A 20000-character text takes pieces of 8191, 8191 and 3618 bytes, because the indicator
    // gives the bytes still left before each call. Binary data takes pieces of 8192.
    const SQLLEN room = static_cast<SQLLEN>(sizeof chunk) - terminator;
    // SQL_NO_TOTAL means the length is unknown, so a full chunk is taken and reading goes on.
    const bool more = indicator == SQL_NO_TOTAL || indicator > room;
    data.append(chunk, static_cast<size_t>(more ? room : indicator));
    if (!more) break;
  }
  value.kind = fetchType == SQL_C_BINARY ? SqlValue::Kind::Binary : SqlValue::Kind::Text;
  value.s = std::move(data);
  return true;
}

// Ends when SQLFetch stops succeeding, which includes SQL_NO_DATA after the last row. It also ends
// when a value cannot be read, in which case that row is not added. Column names longer than the
// 1024-byte buffer come back cut short.
void ReadResultSet(SQLHSTMT statement, SQLSMALLINT columnCount, DiagnosticSink& diagnostics, SqlResultSet& set) {
  std::vector<SQLSMALLINT> fetchTypes;
  for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columnCount); ++c) {
    SQLCHAR name[1024] = {};
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    diagnostics.After(SQLDescribeCol(statement, c, name, sizeof name, &nameLength, &type, &size, &digits, &nullable));
    set.columns.push_back({reinterpret_cast<const char*>(name), type});
    fetchTypes.push_back(FetchTypeOf(type));
  }
  for (;;) {
    const SQLRETURN rc = SQLFetch(statement);
    diagnostics.After(rc);
    if (!SQL_SUCCEEDED(rc)) return;
    std::vector<SqlValue> row(fetchTypes.size());
    for (size_t c = 0; c < fetchTypes.size(); ++c) {
      SQLRETURN valueRc = SQL_SUCCESS;
      const bool ok = ReadValue(statement, static_cast<SQLUSMALLINT>(c + 1), fetchTypes[c], row[c], valueRc);
      diagnostics.After(valueRc);
      if (!ok) return;
    }
    set.rows.push_back(std::move(row));
  }
}

}  // namespace

// ---- SqlConnection ----

SqlConnection::SqlConnection() : portLookup_(DefaultInstancePortLookup()) {}

// ApplyConnection sets the connection string for a non-admin connection, along with its time-out.
SqlConnection::SqlConnection(const TConnectionProperties& properties) : SqlConnection() {
  ApplyConnection(properties, *this, false);
}

SqlConnection::~SqlConnection() { Close(); }

void SqlConnection::SetConnectionString(std::string connectionText) { connectionText_ = std::move(connectionText); }

// Does nothing while a connection is open. Otherwise it decides how the certificate is judged,
// builds the final ODBC string and only then allocates and connects the driver's handle.
void SqlConnection::Open() {
  if (dbc_ != nullptr) return;
  const std::string server = DataSourceOf(connectionText_);
  // Wraps every reason in kCannotConnect with the Data Source name.
  const auto fail = [&](const std::string& reason, const std::vector<SqlMessage>& errors = {}) {
    return SqlError(SqlError::Kind::Connect,
                    sqltexts::Fill(sqltexts::kCannotConnect, {{"server", server}, {"reason", reason}}),
                    errors);
  };
  std::string odbcText;
  std::optional<CertificateCheck> check;
  std::unique_ptr<platform::TdsTunnel> tunnel;
  try {
    odbcText = ToOdbcConnectionString(connectionText_, portLookup_);
    const CertificatePolicy policy = CertificatePolicyOf(connectionText_);
    const ServerAddress address = ResolveServerAddress(server, portLookup_);
    // A null trust skips the check before connecting; in the tunnel path it lets the tunnel take
    // any certificate.
    const std::shared_ptr<CertificateTrust> trust = CurrentCertificateTrust();
    if (NeedsSessionTunnel(policy.mode)) {
      // The certificate is judged on the tunnel's own connection; the driver checks nothing.
      tunnel = OpenCheckedSessionTunnel(server, address, policy, trust.get(), connectionTimeout_);
      // The ODBC string is rebuilt with what Serve returns, so the driver connects through the
      // tunnel. Serve waits the connection time-out, or 15 s when that is 0 (for example, 30 gives
      // 30000 ms).
      odbcText = ToOdbcConnectionString(connectionText_, portLookup_, "", tunnel->Serve(LoginWaitMs(connectionTimeout_)));
    } else if (trust) {
      // A check is kept only outside the tunnel path, so only those connections can have a driver
      // refusal explained below.
      check.emplace(CertificateCheck{address, policy, {}});
      check->accepted = VerifyServerCertificate(server, check->address, check->policy, *trust);
    }
    if (check && check->accepted.driverTrust) {
      // The driver checks the connection's certificate itself, against what was accepted.
      odbcText = ToOdbcConnectionString(
          connectionText_, portLookup_, DriverTrustSection(check->address, check->policy.mode, *check->accepted.driverTrust));
    }
  } catch (const SqlError& e) {
    throw fail(e.what());
  } catch (const std::runtime_error& e) {  // the tunnel cannot listen
    throw fail(e.what());
  }

  SQLHDBC dbc = SQL_NULL_HDBC;
  // Environment() runs outside the try, so its own SqlError reaches the caller without the server
  // name.
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, Environment(), &dbc)))
    throw fail(sqltexts::Fill(sqltexts::kOdbcUnavailable, {{"reason", "no connection handle"}}));
  // Zero or less leaves the driver's default login time-out in place.
  if (connectionTimeout_ > 0)
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(connectionTimeout_)), 0);
  const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(odbcText.data()), SQL_NTS, nullptr, 0,
                                        nullptr, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    std::vector<SqlMessage> records = ReadDiagnostics(SQL_HANDLE_DBC, dbc);
    // The handle is freed before the failure is classified, so every throw below leaves none
    // behind; a tunnel still held is destroyed with its unique_ptr.
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    // The driver's closing "Unable to connect to data source" adds nothing to the causes before it.
    std::vector<SqlMessage> causes;
    for (SqlMessage& m : records) {
      // For example, {20009 record, 08001 record with number 0} keeps only the first; a lone 08001
      // record is kept.
      if (m.sqlState == "08001" && m.number == 0 && records.size() > 1) continue;
      if (m.number == kDriverNoServer) {
        // Resolved again only to show the "host:port" where no server answered.
        const ServerAddress address = ResolveServerAddress(server, portLookup_);
        m.text = sqltexts::Fill(sqltexts::kNoServerAnswers,
                                {{"address", address.host + ":" + std::to_string(address.port)}});
      }
      causes.push_back(std::move(m));
    }
    // The driver says only that the connection failed when the certificate fails its check.
    if (check && check->accepted.driverTrust && OnlyConnectionFailed(causes)) {
      std::string why;
      try {
        why = ExplainDriverRefusal(server, check->address, check->policy, check->accepted);
      } catch (const SqlError& e) {
        why = e.what();
      }
      // An empty explanation falls through to the tunnel's failure or the driver's own texts.
      if (!why.empty()) throw fail(why, causes);
    }
    if (const std::string broken = tunnel ? tunnel->Failure() : ""; !broken.empty())
      throw fail(sqltexts::Fill(sqltexts::kSessionTunnelFailed, {{"reason", broken}}), causes);
    throw fail(JoinTexts(causes), causes);
  }
  // The handle and the tunnel are kept only after a successful connect.
  dbc_ = dbc;
  tunnel_ = std::move(tunnel);
  inTransaction_ = false;
}

void SqlConnection::Close() {
  if (dbc_ == nullptr) return;
  // Disconnect, then free; freeing the handle also frees any statements left on it.
  SQLDisconnect(Dbc(dbc_));
  SQLFreeHandle(SQL_HANDLE_DBC, Dbc(dbc_));
  dbc_ = nullptr;
  tunnel_.reset();  // after the driver let go of it
  inTransaction_ = false;
}

void SqlConnection::Cancel() {
  // Takes the same mutex as Release::Free, so the handle cannot be freed while SQLCancel uses it.
  // Without a running statement nothing happens.
  std::lock_guard lock(statementMutex_);
  if (activeStatement_ == nullptr) return;
  cancelRequested_ = true;
  SQLCancel(Stmt(activeStatement_));
}

void SqlConnection::Shutdown() {
  std::lock_guard lock(statementMutex_);
  // Set under the lock that RunBatch checks before running, so either that check refuses the batch
  // or this call sees its statement and cancels it.
  shutdown_ = true;
  if (activeStatement_ == nullptr) return;
  cancelRequested_ = true;
  SQLCancel(Stmt(activeStatement_));
}

void SqlConnection::StartTransaction() {
  Open();
  // Opens first when needed. With autocommit off, statements stay in one transaction until Commit
  // or Rollback.
  SQLSetConnectAttr(Dbc(dbc_), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  inTransaction_ = true;
}

void SqlConnection::Commit() { EndTransaction(true); }
void SqlConnection::Rollback() { EndTransaction(false); }

void SqlConnection::EndTransaction(bool commit) {
  // Does nothing without an open connection and a started transaction.
  if (dbc_ == nullptr || !inTransaction_) return;
  const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, Dbc(dbc_), commit ? SQL_COMMIT : SQL_ROLLBACK);
  // Diagnostics are read before setting autocommit, because that next call on the handle replaces
  // them.
  std::vector<SqlMessage> records = SQL_SUCCEEDED(rc) ? std::vector<SqlMessage>() : ReadDiagnostics(SQL_HANDLE_DBC, dbc_);
  SQLSetConnectAttr(Dbc(dbc_), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  // Autocommit comes back and the transaction counts as ended even when the commit or rollback
  // fails.
  inTransaction_ = false;
  if (!SQL_SUCCEEDED(rc)) throw SqlError(SqlError::Kind::Server, JoinTexts(records), records);
}

SqlConnection::BatchResult SqlConnection::RunBatch(const std::string& sql, int timeoutSeconds) {
  Open();
  SQLHSTMT statement = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, Dbc(dbc_), &statement))) {
    std::vector<SqlMessage> records = ReadDiagnostics(SQL_HANDLE_DBC, dbc_);
    Close();  // a connection that cannot make a statement is of no further use
    throw SqlError(SqlError::Kind::ConnectionLost,
                   sqltexts::Fill(sqltexts::kConnectionLost, {{"reason", JoinTexts(records)}}), records);
  }
  {
    std::lock_guard lock(statementMutex_);
    // Checked under the same lock as Shutdown: after Shutdown, each later batch fails as canceled
    // without being sent.
    if (shutdown_) {
      SQLFreeHandle(SQL_HANDLE_STMT, statement);
      throw SqlError(SqlError::Kind::Canceled, std::string(sqltexts::kStatementCanceled));
    }
    activeStatement_ = statement;
    // Reset for each batch, so a Cancel aimed at an earlier batch does not mark this one.
    cancelRequested_ = false;
  }
  // Unregisters the statement before freeing it, so that Cancel never sees a freed handle.
  // Freed before the connection closes: closing frees the connection's statements.
  struct Release {
    SqlConnection& owner;
    SQLHSTMT statement;
    // Safe to call twice: the lost-link path frees early and the destructor then does nothing.
    void Free() {
      if (statement == SQL_NULL_HSTMT) return;
      {
        std::lock_guard lock(owner.statementMutex_);
        owner.activeStatement_ = nullptr;
      }
      SQLFreeHandle(SQL_HANDLE_STMT, statement);
      statement = SQL_NULL_HSTMT;
    }
    ~Release() { Free(); }
  } release{*this, statement};

  // Zero or less sets no query time-out.
  if (timeoutSeconds > 0)
    SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(timeoutSeconds)), 0);

  BatchResult result;
  DiagnosticSink diagnostics(statement, result.messages, onInfo_);
  SQLRETURN rc = SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
  diagnostics.After(rc);
  // Each result is either a row set (columns > 0) or a count. rowsAffected keeps the last count
  // that is 0 or more; for example, "UPDATE …; SELECT …" gives the update's count and one result
  // set.
  while (!diagnostics.MustStop()) {
    // A failed statement has nothing to read, but SQLMoreResults can still step past it to the
    // rest of the batch.
    if (rc != SQL_NO_DATA && rc != SQL_ERROR) {
      SQLSMALLINT columns = 0;
      if (SQL_SUCCEEDED(SQLNumResultCols(statement, &columns)) && columns > 0) {
        ReadResultSet(statement, columns, diagnostics, result.resultSets.emplace_back());
      } else {
        SQLLEN count = -1;
        if (SQL_SUCCEEDED(SQLRowCount(statement, &count)) && count >= 0) result.rowsAffected = count;
      }
      if (diagnostics.MustStop()) break;
    }
    const size_t errorsBefore = diagnostics.errors.size();
    rc = SQLMoreResults(statement);
    diagnostics.After(rc);
    if (rc == SQL_NO_DATA) break;
    // SQL_ERROR with new errors is a statement that failed inside the batch, so reading goes on.
    // SQL_ERROR with none means nothing is left, and without this stop the loop would not end.
    if (rc == SQL_ERROR && diagnostics.errors.size() == errorsBefore) break;  // nothing more to read
  }

  bool canceled;
  {
    std::lock_guard lock(statementMutex_);
    // Read under the lock because Cancel and Shutdown write it from other threads.
    canceled = cancelRequested_;
  }
  std::vector<SqlMessage>& errors = diagnostics.errors;
  const auto has = [&](bool (*test)(const SqlMessage&)) { return std::any_of(errors.begin(), errors.end(), test); };
  // A dead link also counts when the driver reported only vague errors. The statement is
  // unregistered and freed before Close, so Cancel cannot reach a handle that Close freed.
  if (has(IsLinkFailure) || (!errors.empty() && ConnectionDead(dbc_))) {
    release.Free();
    Close();
    throw SqlError(SqlError::Kind::ConnectionLost,
                   sqltexts::Fill(sqltexts::kConnectionLost, {{"reason", JoinTexts(errors)}}), errors);
  }
  // The driver ends a timed-out statement by cancelling it, so a time-out may come with a
  // cancel of its own; only Cancel() makes it a cancel.
  if (!canceled && has(IsTimeout))
    throw SqlError(SqlError::Kind::TimedOut, std::string(sqltexts::kStatementTimedOut), errors);
  // A Cancel or Shutdown makes this a cancel even when the driver reported a time-out.
  if (canceled || has(IsCancel))
    throw SqlError(SqlError::Kind::Canceled, std::string(sqltexts::kStatementCanceled), errors);
  // Server errors of one or more statements become a single error after the whole batch is read.
  if (!errors.empty()) throw SqlError(SqlError::Kind::Server, JoinTexts(errors), errors);
  return result;
}

void ApplyConnection(const TConnectionProperties& properties, SqlConnection& connection, bool adminConnection) {
  // Closing first makes the new settings apply at the next Open.
  connection.Close();
  connection.SetConnectionString(BuildConnectionString(properties, adminConnection));
  connection.SetConnectionTimeout(properties.ConnectionTimeOut);
}

// ---- SqlQuery ----

void SqlQuery::Open() {
  // Drops the previous result. The cursor then stands on the first row of the first result set.
  Close();
  result_ = connection_->RunBatch(sql_, commandTimeout_);
  active_ = true;
}

// Keeps only the row count and messages; the result sets are dropped and the query is not active.
void SqlQuery::Execute() {
  Close();
  SqlConnection::BatchResult result = connection_->RunBatch(sql_, commandTimeout_);
  result_.rowsAffected = result.rowsAffected;
  result_.messages = std::move(result.messages);
}

void SqlQuery::Close() {
  active_ = false;
  result_ = {};
  resultSet_ = 0;
  row_ = 0;
}

const SqlResultSet* SqlQuery::Current() const {
  // Null when the batch gave no result set, so the readers below report 0 fields and Eof.
  return resultSet_ < result_.resultSets.size() ? &result_.resultSets[resultSet_] : nullptr;
}

int SqlQuery::FieldCount() const {
  const SqlResultSet* set = Current();
  return set ? static_cast<int>(set->columns.size()) : 0;
}

bool SqlQuery::Eof() const {
  const SqlResultSet* set = Current();
  // For example, a set of 3 rows is at Eof once row_ is 3.
  return set == nullptr || row_ >= set->rows.size();
}

void SqlQuery::Next() {
  // Stops at Eof, so extra calls do nothing.
  if (!Eof()) ++row_;
}

int SqlQuery::RecordCount() const {
  const SqlResultSet* set = Current();
  return set ? static_cast<int>(set->rows.size()) : 0;
}

// Compares with platform::SameText; when two columns share a name, the first one wins.
int SqlQuery::FieldIndex(std::string_view name) const {
  const SqlResultSet* set = Current();
  if (set == nullptr) return -1;
  for (size_t i = 0; i < set->columns.size(); ++i) {
    if (platform::SameText(set->columns[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

bool SqlQuery::HasField(std::string_view name) const { return FieldIndex(name) >= 0; }

SqlField SqlQuery::Field(int index) const {
  const SqlResultSet* set = Current();
  // The column is checked before the row, so a bad index is reported even on an empty set.
  if (set == nullptr || index < 0 || static_cast<size_t>(index) >= set->columns.size())
    throw SqlError(SqlError::Kind::Usage,
                   sqltexts::Fill(sqltexts::kFieldIndexOutOfRange, {{"index", std::to_string(index)}}));
  if (Eof()) throw SqlError(SqlError::Kind::Usage, std::string(sqltexts::kNoCurrentRow));
  return SqlField(set->columns[static_cast<size_t>(index)], set->rows[row_][static_cast<size_t>(index)]);
}

SqlField SqlQuery::FieldByName(std::string_view name) const {
  const int index = FieldIndex(name);
  if (index < 0) throw SqlError(SqlError::Kind::Usage, sqltexts::Fill(sqltexts::kNoSuchField, {{"field", name}}));
  return Field(index);
}

bool SqlQuery::NextResultSet() {
  // At the last set it returns false and leaves the cursor where it was; otherwise the cursor
  // moves to the next set's first row.
  if (resultSet_ + 1 >= result_.resultSets.size()) return false;
  ++resultSet_;
  row_ = 0;
  return true;
}

}  // namespace jobs
