#pragma once
// One ODBC connection for tests, through unixODBC and the driver its connection text
// names (normally FreeTDS's, see StandinServer::odbc_connection_string):
//
//   standin::testing::OdbcSession db(sql.odbc_connection_string());
//   ASSERT_TRUE(db.connected()) << db.error();
//   ASSERT_TRUE(db.Execute("SELECT name FROM master.dbo.sysdatabases")) << db.error();
//   std::vector<std::string> rows = db.Rows();   // "a|b|NULL" per row
//
// A failed call keeps the driver's diagnostics in error(), one "STATE native text" line
// each. One thread uses a session; SQLCancel(stmt()) from another thread is allowed.
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

namespace standin::testing {

class OdbcSession {
 public:
  explicit OdbcSession(const std::string& connection_string);
  ~OdbcSession();
  OdbcSession(const OdbcSession&) = delete;
  OdbcSession& operator=(const OdbcSession&) = delete;

  bool connected() const { return connected_; }
  const std::string& error() const { return error_; }
  SQLHDBC dbc() const { return dbc_; }
  SQLHSTMT stmt() const { return stmt_; }

  // Closes the previous result and runs `sql` directly; false with error() set.
  bool Execute(const std::string& sql);
  // Records the diagnostics of a failed statement call; true when `rc` succeeded.
  bool Check(SQLRETURN rc);
  // The rows of the current result set: columns as text joined by '|', "NULL" for nulls.
  std::vector<std::string> Rows();
  std::string Column(SQLUSMALLINT column);
  // Every remaining result set of the statement, rows as Rows() gives them.
  std::vector<std::vector<std::string>> AllResultSets();

  static std::string Diagnostics(SQLSMALLINT handle_type, SQLHANDLE handle);

 private:
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT stmt_ = nullptr;
  bool connected_ = false;
  std::string error_;
};

}  // namespace standin::testing
