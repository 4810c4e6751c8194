#include "standin/testing/OdbcSession.h"

#include <cstring>

namespace standin::testing {

namespace {

SQLCHAR* Text(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

}  // namespace

OdbcSession::OdbcSession(const std::string& connection_string) {
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
  SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
  SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, Text(connection_string), SQL_NTS, nullptr, 0, nullptr,
                                  SQL_DRIVER_NOPROMPT);
  connected_ = SQL_SUCCEEDED(rc);
  if (!connected_) {
    error_ = Diagnostics(SQL_HANDLE_DBC, dbc_);
    return;
  }
  SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_);
}

OdbcSession::~OdbcSession() {
  if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
  if (connected_) SQLDisconnect(dbc_);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

bool OdbcSession::Execute(const std::string& sql) {
  SQLFreeStmt(stmt_, SQL_CLOSE);
  return Check(SQLExecDirect(stmt_, Text(sql), SQL_NTS));
}

bool OdbcSession::Check(SQLRETURN rc) {
  if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return true;
  error_ = Diagnostics(SQL_HANDLE_STMT, stmt_);
  return false;
}

std::vector<std::string> OdbcSession::Rows() {
  SQLSMALLINT columns = 0;
  SQLNumResultCols(stmt_, &columns);
  std::vector<std::string> rows;
  while (SQL_SUCCEEDED(SQLFetch(stmt_))) {
    std::string row;
    for (SQLUSMALLINT i = 1; i <= columns; ++i) {
      if (i > 1) row += "|";
      row += Column(i);
    }
    rows.push_back(row);
  }
  return rows;
}

std::string OdbcSession::Column(SQLUSMALLINT column) {
  std::string value;
  char buffer[4096];
  SQLLEN indicator = 0;
  for (;;) {
    SQLRETURN rc = SQLGetData(stmt_, column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) return "ERROR " + Diagnostics(SQL_HANDLE_STMT, stmt_);
    if (indicator == SQL_NULL_DATA) return "NULL";
    // A cut chunk holds what fitted, which for binary shown as hex may be one short.
    value.append(buffer, rc == SQL_SUCCESS ? static_cast<size_t>(indicator) : std::strlen(buffer));
    if (rc == SQL_SUCCESS) break;
    // FreeTDS's driver reports a sql_variant as cut though the whole value fitted, and gives
    // it again on every call: a value shorter than the buffer is complete.
    if (indicator != SQL_NO_TOTAL && indicator >= 0 && static_cast<size_t>(indicator) < sizeof buffer) break;
  }
  return value;
}

std::vector<std::vector<std::string>> OdbcSession::AllResultSets() {
  std::vector<std::vector<std::string>> sets;
  do {
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt_, &columns);
    if (columns > 0) sets.push_back(Rows());
  } while (SQL_SUCCEEDED(SQLMoreResults(stmt_)));
  return sets;
}

std::string OdbcSession::Diagnostics(SQLSMALLINT handle_type, SQLHANDLE handle) {
  std::string all;
  SQLCHAR state[6], text[1024];
  SQLINTEGER native;
  SQLSMALLINT length;
  for (SQLSMALLINT i = 1;
       SQL_SUCCEEDED(SQLGetDiagRec(handle_type, handle, i, state, &native, text, sizeof text, &length)); ++i) {
    all += std::string(reinterpret_cast<char*>(state)) + " " + std::to_string(native) + " " +
           reinterpret_cast<char*>(text) + "\n";
  }
  return all;
}

}  // namespace standin::testing
