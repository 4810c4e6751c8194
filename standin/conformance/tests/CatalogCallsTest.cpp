// The catalog and describe calls of FreeTDS's ODBC driver against the stand-in:
// SQLGetTypeInfo (sp_datatype_info_100), SQLProcedureColumns (sp_sproc_columns), SQLTables
// with an empty type list, and SQLNumResultCols after SQLPrepare (sp_prepare asking for the
// result's metadata), which must describe a query without running anything.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>
#include <vector>

#include "standin/testing/OdbcSession.h"
#include "standin/testing/StandinServer.h"

namespace standin::conformance {
namespace {

// Casts away const because the ODBC calls take SQLCHAR*; every use here passes SQL_NTS, so the
// string is read up to its terminator.
SQLCHAR* Text(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }

class CatalogCallsTest : public ::testing::Test {
 protected:
  // One server and one set of objects are shared by every test of the suite. An ASSERT failing
  // here leaves only this function early.
  static void SetUpTestSuite() {
    server_ = new testing::StandinServer();
    server_->Start();
    testing::OdbcSession setup(server_->odbc_connection_string());
    ASSERT_TRUE(setup.connected()) << setup.error();
    ASSERT_TRUE(setup.Execute("CREATE TABLE cat_rows (id int NOT NULL, name varchar(10))")) << setup.error();
    ASSERT_TRUE(setup.Execute("CREATE PROCEDURE cat_proc @id int, @name nvarchar(5) OUTPUT AS SELECT @id AS id"))
        << setup.error();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // Each test gets a fresh connection to the shared server.
  void SetUp() override {
    db_ = std::make_unique<testing::OdbcSession>(server_->odbc_connection_string());
    ASSERT_TRUE(db_->connected()) << db_->error();
  }
  // The rows of a result set, each column's text joined by '|', of the chosen columns.
  std::vector<std::string> Columns(std::initializer_list<SQLUSMALLINT> columns) {
    // Fetches until SQLFetch stops succeeding, reading only the listed 1-based columns. Closing
    // the cursor afterwards frees the statement for the next catalog call.
    std::vector<std::string> rows;
    while (SQL_SUCCEEDED(SQLFetch(db_->stmt()))) {
      std::string row;
      for (SQLUSMALLINT c : columns) row += (row.empty() ? "" : "|") + db_->Column(c);
      rows.push_back(row);
    }
    SQLCloseCursor(db_->stmt());
    return rows;
  }
  // SQL_CLOSE drops any cursor left on the statement before it is prepared again. If
  // SQLNumResultCols fails, `count` stays -1.
  SQLSMALLINT PreparedColumns(const char* sql) {
    SQLFreeStmt(db_->stmt(), SQL_CLOSE);
    EXPECT_TRUE(db_->Check(SQLPrepare(db_->stmt(), Text(sql), SQL_NTS))) << db_->error();
    SQLSMALLINT count = -1;
    EXPECT_TRUE(db_->Check(SQLNumResultCols(db_->stmt(), &count))) << db_->error();
    return count;
  }
  static testing::StandinServer* server_;
  std::unique_ptr<testing::OdbcSession> db_;
};

testing::StandinServer* CatalogCallsTest::server_ = nullptr;

TEST_F(CatalogCallsTest, GetTypeInfoListsTheTypesOfOneOdbcTypeOrAll) {
  // The columns are TYPE_NAME, DATA_TYPE, COLUMN_SIZE, NULLABLE and AUTO_UNIQUE_VALUE. The
  // identity variant differs from plain int only in being not nullable and auto-unique.
  ASSERT_TRUE(db_->Check(SQLGetTypeInfo(db_->stmt(), SQL_INTEGER))) << db_->error();
  EXPECT_EQ(Columns({1, 2, 3, 7, 12}), (std::vector<std::string>{"int|4|10|1|0", "int identity|4|10|0|1"}));
  ASSERT_TRUE(db_->Check(SQLGetTypeInfo(db_->stmt(), SQL_TYPE_TIMESTAMP))) << db_->error();
  // TYPE_NAME, COLUMN_SIZE, MINIMUM_SCALE and MAXIMUM_SCALE. For example, datetime2 is 27
  // characters wide with a scale from 0 to 7.
  EXPECT_EQ(Columns({1, 3, 14, 15}), (std::vector<std::string>{"datetime2|27|0|7", "datetime|23|3|3",
                                                               "smalldatetime|16|0|0"}));
  ASSERT_TRUE(db_->Check(SQLGetTypeInfo(db_->stmt(), SQL_ALL_TYPES))) << db_->error();
  std::vector<std::string> all = Columns({1});
  EXPECT_EQ(all.size(), 36u);
  EXPECT_EQ(all.front(), "datetimeoffset");
}

TEST_F(CatalogCallsTest, ProcedureColumnsListTheReturnValueThenEachParameter) {
  // The columns are PROCEDURE_NAME, COLUMN_NAME, COLUMN_TYPE, DATA_TYPE, TYPE_NAME, COLUMN_SIZE
  // and ORDINAL_POSITION. Names carry ";1". The return value has type 5 (SQL_RETURN_VALUE) and
  // ordinal 0, @id is input (1), and the OUTPUT @name is input-output (2) with data type -9,
  // SQL_WVARCHAR.
  ASSERT_TRUE(db_->Check(SQLProcedureColumns(db_->stmt(), nullptr, 0, nullptr, 0, Text("cat_proc"), SQL_NTS, nullptr, 0)))
      << db_->error();
  EXPECT_EQ(Columns({3, 4, 5, 6, 7, 8, 18}), (std::vector<std::string>{"cat_proc;1|@RETURN_VALUE|5|4|int|10|0",
                                                                      "cat_proc;1|@id|1|4|int|10|1",
                                                                      "cat_proc;1|@name|2|-9|nvarchar|5|2"}));
  // Both the procedure and the column are LIKE patterns; only @name matches @n%.
  ASSERT_TRUE(db_->Check(SQLProcedureColumns(db_->stmt(), nullptr, 0, nullptr, 0, Text("cat_%"), SQL_NTS, Text("@n%"),
                                             SQL_NTS)))
      << db_->error();
  EXPECT_EQ(Columns({4}), std::vector<std::string>{"@name"});
}

TEST_F(CatalogCallsTest, TablesWithAnEmptyTypeListListEveryType) {
  ASSERT_TRUE(db_->Check(SQLTables(db_->stmt(), nullptr, 0, nullptr, 0, Text("cat_rows"), SQL_NTS, Text(""), SQL_NTS)))
      << db_->error();
  EXPECT_EQ(Columns({3, 4}), std::vector<std::string>{"cat_rows|TABLE"});
}

TEST_F(CatalogCallsTest, APreparedQueryIsDescribedAndOtherStatementsAreNotRun) {
  // The parameter marker is left unbound; describing the result does not need its value.
  EXPECT_EQ(PreparedColumns("SELECT id, name, id + 1 AS next FROM cat_rows WHERE id = ?"), 3);
  SQLCHAR name[32] = "";
  SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  // Column 2 is `name`, varchar(10), so it is described as SQL_VARCHAR with size 10.
  ASSERT_TRUE(db_->Check(SQLDescribeCol(db_->stmt(), 2, name, sizeof name, &name_length, &type, &size, &digits, &nullable)))
      << db_->error();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name)), "name");
  EXPECT_EQ(type, SQL_VARCHAR);
  EXPECT_EQ(size, 10u);

  // A statement that changes something has no result to describe, and preparing it does nothing.
  EXPECT_EQ(PreparedColumns("INSERT INTO cat_rows VALUES (1, 'one')"), 0);
  EXPECT_EQ(PreparedColumns("CREATE TABLE cat_made (x int)"), 0);
  // The prepared statement is closed before Execute reuses the statement handle.
  SQLFreeStmt(db_->stmt(), SQL_CLOSE);
  // An empty table and a NULL OBJECT_ID show that neither prepared statement ran.
  ASSERT_TRUE(db_->Execute("SELECT COUNT(*) FROM cat_rows")) << db_->error();
  EXPECT_EQ(db_->Rows(), std::vector<std::string>{"0"});
  ASSERT_TRUE(db_->Execute("SELECT OBJECT_ID('cat_made')")) << db_->error();
  EXPECT_EQ(db_->Rows(), std::vector<std::string>{"NULL"});

  // The prepared query runs as described.
  EXPECT_EQ(PreparedColumns("SELECT id FROM cat_rows"), 1);
  // Executing the prepared query needs no parameter. Because the earlier INSERT never ran, it
  // returns no rows.
  ASSERT_TRUE(db_->Check(SQLExecute(db_->stmt()))) << db_->error();
  EXPECT_EQ(db_->Rows(), std::vector<std::string>{});
}

}  // namespace
}  // namespace standin::conformance
