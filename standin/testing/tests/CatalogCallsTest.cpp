// ODBC's catalog calls (SQLTables, SQLColumns) through FreeTDS's driver against the real
// process: the driver sends sp_tables and sp_columns and reads their result sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "standin/testing/OdbcSession.h"
#include "standin/testing/StandinServer.h"

namespace standin::testing {
namespace {

SQLCHAR* Text(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }

std::vector<std::string> ColumnNames(SQLHSTMT stmt, SQLSMALLINT count) {
  std::vector<std::string> names;
  for (SQLUSMALLINT i = 1; i <= count; ++i) {
    SQLCHAR name[128];
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeCol(stmt, i, name, sizeof name, &length, &type, &size, &digits, &nullable);
    names.emplace_back(reinterpret_cast<char*>(name), static_cast<size_t>(length));
  }
  return names;
}

TEST(CatalogCallsTest, SqlTablesAndSqlColumnsListTheDatabasesObjects) {
  StandinServer server;
  server.Start();
  OdbcSession db(server.odbc_connection_string());
  ASSERT_TRUE(db.connected()) << db.error();
  ASSERT_TRUE(db.Execute("CREATE DATABASE cc_db")) << db.error();
  ASSERT_TRUE(db.Execute("USE cc_db CREATE TABLE cc_t (id int IDENTITY PRIMARY KEY, name nvarchar(20) NOT NULL, at datetime)"))
      << db.error();
  ASSERT_TRUE(db.Execute("CREATE VIEW cc_v AS SELECT id FROM cc_t")) << db.error();

  SQLFreeStmt(db.stmt(), SQL_CLOSE);
  ASSERT_TRUE(db.Check(SQLTables(db.stmt(), nullptr, 0, nullptr, 0, Text("cc%"), SQL_NTS, nullptr, 0))) << db.error();
  const std::vector<std::string> table_columns = ColumnNames(db.stmt(), 5);
  EXPECT_EQ(table_columns, (std::vector<std::string>{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}));
  EXPECT_EQ(db.Rows(), (std::vector<std::string>{"cc_db|dbo|cc_t|TABLE|NULL", "cc_db|dbo|cc_v|VIEW|NULL"}));

  SQLFreeStmt(db.stmt(), SQL_CLOSE);
  ASSERT_TRUE(db.Check(SQLTables(db.stmt(), nullptr, 0, nullptr, 0, Text("cc%"), SQL_NTS, Text("'VIEW'"), SQL_NTS)))
      << db.error();
  EXPECT_EQ(db.Rows(), (std::vector<std::string>{"cc_db|dbo|cc_v|VIEW|NULL"}));

  // Every catalog: a tool's list of databases.
  SQLFreeStmt(db.stmt(), SQL_CLOSE);
  ASSERT_TRUE(db.Check(SQLTables(db.stmt(), Text(SQL_ALL_CATALOGS), SQL_NTS, Text(""), SQL_NTS, Text(""), SQL_NTS, nullptr, 0)))
      << db.error();
  std::vector<std::string> catalogs = db.Rows();
  EXPECT_NE(std::find(catalogs.begin(), catalogs.end(), "cc_db|NULL|NULL|NULL|NULL"), catalogs.end());
  EXPECT_NE(std::find(catalogs.begin(), catalogs.end(), "master|NULL|NULL|NULL|NULL"), catalogs.end());

  SQLFreeStmt(db.stmt(), SQL_CLOSE);
  ASSERT_TRUE(db.Check(SQLColumns(db.stmt(), nullptr, 0, nullptr, 0, Text("cc_t"), SQL_NTS, nullptr, 0))) << db.error();
  const std::vector<std::string> names = ColumnNames(db.stmt(), 6);
  EXPECT_EQ(names, (std::vector<std::string>{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME"}));
  std::vector<std::string> rows = db.Rows();
  ASSERT_EQ(rows.size(), 3u);
  // TABLE_CAT|TABLE_SCHEM|TABLE_NAME|COLUMN_NAME|DATA_TYPE|TYPE_NAME|COLUMN_SIZE|BUFFER_LENGTH|DECIMAL_DIGITS|...
  EXPECT_EQ(rows[0].substr(0, rows[0].find("|NULL")), "cc_db|dbo|cc_t|id|4|int identity|10|4|0|10|0");
  EXPECT_EQ(rows[1].substr(0, 40), "cc_db|dbo|cc_t|name|-9|nvarchar|20|40|NU");
  EXPECT_EQ(rows[2].substr(0, 35), "cc_db|dbo|cc_t|at|93|datetime|23|16");
}

}  // namespace
}  // namespace standin::testing
