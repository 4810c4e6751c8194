// The front end through the clients the system really uses: FreeTDS's ODBC driver
// (through unixODBC, in process and through isql) and FreeTDS's tsql.
#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <mutex>
#include <thread>

#include "standin/testing/OdbcSession.h"
#include "standin/tds/tests/integration/Fixture.h"

namespace standin::tds::testing {
namespace {

using Odbc = standin::testing::OdbcSession;


using RealClientsTest = FrontEndTest;

TEST_F(RealClientsTest, OdbcReadsEveryTypeAndItsNulls) {
  Odbc db(OdbcConnectionString());
  ASSERT_TRUE(db.connected()) << db.error();
  // The fake engine answers TYPES with one row holding a value of each type and a second row of
  // NULLs. Rows joins each row's columns with a bar.
  ASSERT_TRUE(db.Execute("TYPES")) << db.error();
  std::vector<std::string> rows = db.Rows();
  ASSERT_EQ(rows.size(), 2u);
  std::string hex;
  // 10000 copies of a two-character pair give a 20000-character column.
  for (int i = 0; i < 10000; ++i) hex += "5a";
  std::string expected = "-7|5000000000|-300|200|1|1.5|0.25|-12.3400|19.9900|2006-03-04 05:06:07.123|ab   |caf\xC3\xA9|xyz|"
                         "\xE2\x82\xAC" "uro|" + std::string(9000, 'v') + "|" + std::string(5000, 'n') + "|0102|dead|" +
                         hex + "|6F9619FF-8B86-D011-B42D-00C04FC964FF|8.00.2039";
  // Both rows are split into columns before the whole-row check, so a mismatch names its column
  // and shows only 80 characters instead of a row tens of kilobytes long.
  std::vector<std::string> got_columns, expected_columns;
  for (auto [from, into] : {std::pair{&rows[0], &got_columns}, std::pair{&expected, &expected_columns}}) {
    size_t start = 0;
    // Splitting on bars works only because no expected value contains one.
    for (size_t bar; (bar = from->find('|', start)) != std::string::npos; start = bar + 1) into->push_back(from->substr(start, bar - start));
    into->push_back(from->substr(start));
  }
  ASSERT_EQ(got_columns.size(), expected_columns.size());
  for (size_t i = 0; i < got_columns.size(); ++i) {
    EXPECT_EQ(got_columns[i].size(), expected_columns[i].size()) << "column " << i;
    EXPECT_EQ(got_columns[i].substr(0, 80), expected_columns[i].substr(0, 80)) << "column " << i;
  }
  EXPECT_EQ(rows[0], expected);
  std::string nulls;
  // 21 columns, one per value in the expected row. The first gets no leading bar.
  for (int i = 0; i < 21; ++i) nulls += i ? "|NULL" : "NULL";
  EXPECT_EQ(rows[1], nulls);
  SQLLEN count = 0;
  // The count is read after both rows have been fetched, and it must count both of them.
  SQLRowCount(db.stmt(), &count);
  EXPECT_EQ(count, 2);
}

TEST_F(RealClientsTest, OdbcWalksSeveralResultSetsAndRowCountsAndSeesErrors) {
  Odbc db(OdbcConnectionString());
  ASSERT_TRUE(db.connected()) << db.error();
  ASSERT_TRUE(db.Execute("MULTI")) << db.error();
  // MULTI gives two result sets and then a bare row count of 3. SQLMoreResults moves from one to
  // the next and returns SQL_NO_DATA after the last.
  EXPECT_EQ(db.Rows(), std::vector<std::string>{"1"});
  ASSERT_EQ(SQLMoreResults(db.stmt()), SQL_SUCCESS);
  EXPECT_EQ(db.Rows(), std::vector<std::string>{"two"});
  ASSERT_EQ(SQLMoreResults(db.stmt()), SQL_SUCCESS);
  SQLLEN count = 0;
  SQLRowCount(db.stmt(), &count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(SQLMoreResults(db.stmt()), SQL_NO_DATA);

  EXPECT_FALSE(db.Execute("ERROR"));
  // The native number 208 and the driver's prefixes are part of the text, so this checks the error
  // as FreeTDS formats it.
  EXPECT_NE(db.error().find("208 [FreeTDS][SQL Server]Invalid object name 'nowhere'."), std::string::npos) << db.error();
  ASSERT_TRUE(db.Execute("ROWS 3")) << db.error();  // still usable
  EXPECT_EQ(db.Rows().size(), 3u);
}

TEST_F(RealClientsTest, OdbcRefusesAWrongPasswordWith18456) {
  Odbc db(OdbcConnectionString("nope"));
  EXPECT_FALSE(db.connected());
  EXPECT_NE(db.error().find("18456"), std::string::npos) << db.error();
  EXPECT_NE(db.error().find("Login failed for user 'sa'."), std::string::npos) << db.error();
}

TEST_F(RealClientsTest, OdbcParametersArriveTypedAndPreparedStatementsRunAgain) {
  Odbc db(OdbcConnectionString());
  ASSERT_TRUE(db.connected()) << db.error();
  SQLINTEGER number = 41;
  char text[] = "h\xC3\xA9llo";
  // SQL_NTS tells the driver the text ends at its NUL. The length given for the integer is not
  // used for a fixed-size C type.
  SQLLEN text_length = SQL_NTS, number_length = 0;
  ASSERT_TRUE(db.Check(SQLBindParameter(db.stmt(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0,
                                        &number_length)));
  ASSERT_TRUE(db.Check(SQLBindParameter(db.stmt(), 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_WVARCHAR, 50, 0, text,
                                        sizeof text, &text_length)));
  ASSERT_TRUE(db.Check(SQLPrepare(db.stmt(), reinterpret_cast<SQLCHAR*>(const_cast<char*>("echo ?, ?")), SQL_NTS)));
  // Parameters are bound by address, so changing number between executions sends 41 and then 42
  // with no rebinding.
  for (int round = 0; round < 2; ++round) {
    number = 41 + round;
    ASSERT_TRUE(db.Check(SQLExecute(db.stmt()))) << db.error();
    EXPECT_EQ(db.Rows(), std::vector<std::string>{std::to_string(number) + "|h\xC3\xA9llo"});
    // Closing the cursor keeps the prepared statement and its bindings, so the next SQLExecute can
    // run it again.
    SQLFreeStmt(db.stmt(), SQL_CLOSE);
  }
  std::vector<sql::RpcRequest> rpcs = engine_.rpcs();
  ASSERT_EQ(rpcs.size(), 2u);
  for (const sql::RpcRequest& rpc : rpcs) {
    // Each execution reaches the engine as sp_executesql. Parameter 0 is the statement with its
    // markers renamed @P1 and @P2, and the bound values follow at positions 2 and 3.
    EXPECT_EQ(rpc.procedure, "sp_executesql");
    ASSERT_EQ(rpc.parameters.size(), 4u);
    EXPECT_EQ(rpc.parameters[0].value.s, "echo @P1, @P2");
    EXPECT_EQ(rpc.parameters[2].type.type, sql::SqlType::Int);
    EXPECT_EQ(rpc.parameters[3].value.s, "h\xC3\xA9llo");
  }
  EXPECT_EQ(rpcs[1].parameters[2].value.i, 42);
}

// What the driver really sends for each C type reaches the engine as the right type and
// value, and the echo comes back through the result set encoders.
TEST_F(RealClientsTest, OdbcParameterTypesReachTheEngine) {
  Odbc db(OdbcConnectionString());
  ASSERT_TRUE(db.connected()) << db.error();
  SQL_TIMESTAMP_STRUCT when{2020, 2, 29, 13, 14, 15, 123000000};
  char number[] = "-12.345";
  unsigned char bytes[] = {0x00, 0xFF, 0x10};
  double real = 2.5;
  SQLBIGINT big = -9000000000LL;
  unsigned char bit = 1;
  std::string long_text(10000, 'L');
  // One length per parameter. SQL_NTS marks the two NUL-terminated strings, 3 is the binary
  // buffer's size, and 0 fills the fixed-size types.
  SQLLEN lengths[] = {0, SQL_NTS, 3, 0, 0, 0, SQL_NTS};
  SQLHSTMT s = db.stmt();
  ASSERT_TRUE(db.Check(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &when,
                                        0, &lengths[0])));
  ASSERT_TRUE(db.Check(SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_NUMERIC, 10, 3, number, 0, &lengths[1])));
  ASSERT_TRUE(db.Check(SQLBindParameter(s, 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 10, 0, bytes, 3,
                                        &lengths[2])));
  ASSERT_TRUE(db.Check(SQLBindParameter(s, 4, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &real, 0, &lengths[3])));
  ASSERT_TRUE(db.Check(SQLBindParameter(s, 5, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &big, 0, &lengths[4])));
  ASSERT_TRUE(db.Check(SQLBindParameter(s, 6, SQL_PARAM_INPUT, SQL_C_BIT, SQL_BIT, 0, 0, &bit, 0, &lengths[5])));
  ASSERT_TRUE(db.Check(SQLBindParameter(s, 7, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_WLONGVARCHAR, long_text.size(), 0,
                                        long_text.data(), 0, &lengths[6])));
  ASSERT_TRUE(db.Execute("echo ?, ?, ?, ?, ?, ?, ?")) << db.error();
  std::vector<std::string> rows = db.Rows();
  ASSERT_EQ(rows.size(), 1u);
  // The driver sends the timestamp as datetime2(7), which comes back as that type.
  EXPECT_EQ(rows[0].substr(0, 64), "2020-02-29 13:14:15.1230000|-12.345|00ff10|2.5|-9000000000|1|LLL");
  EXPECT_EQ(rows[0].size(), std::string("2020-02-29 13:14:15.1230000|-12.345|00ff10|2.5|-9000000000|1|").size() + 10000);

  std::vector<sql::RpcRequest> rpcs = engine_.rpcs();
  ASSERT_EQ(rpcs.size(), 1u);
  const auto& p = rpcs[0].parameters;
  // Nine entries: the sp_executesql statement and the entry after it, then the seven bound values,
  // so bound parameter n is at index n+1.
  ASSERT_EQ(p.size(), 9u);
  using sql::SqlType;
  const std::pair<SqlType, std::string> expected[] = {
      {SqlType::DateTime2, "2020-02-29 13:14:15.1230000"}, {SqlType::Numeric, "-12.345"},
      {SqlType::VarBinary, std::string("\x00\xFF\x10", 3)}, {SqlType::Float, ""}, {SqlType::BigInt, ""},
      {SqlType::Bit, ""}, {SqlType::NVarChar, long_text}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(p[i + 2].type.type, expected[i].first) << "parameter " << i + 1;
    // Numeric types are listed with an empty string and are checked by value below: index 5 is the
    // double, 6 the bigint and 7 the bit.
    if (!expected[i].second.empty()) {
      EXPECT_EQ(p[i + 2].value.s, expected[i].second) << "parameter " << i + 1;
    }
  }
  EXPECT_EQ(p[5].value.f, 2.5);
  EXPECT_EQ(p[6].value.i, -9000000000LL);
  EXPECT_EQ(p[7].value.i, 1);
}

TEST_F(RealClientsTest, OdbcProcedureCallReturnsStatusAndOutputParameter) {
  Odbc db(OdbcConnectionString());
  ASSERT_TRUE(db.connected()) << db.error();
  SQLINTEGER status = 0, inout = 10;
  SQLLEN status_length = 0, inout_length = 0;
  ASSERT_TRUE(db.Check(SQLBindParameter(db.stmt(), 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &status, 0,
                                        &status_length)));
  ASSERT_TRUE(db.Check(SQLBindParameter(db.stmt(), 2, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &inout,
                                        0, &inout_length)));
  // In the call escape the first marker receives the return status, so only the second marker
  // becomes a parameter of the RPC.
  ASSERT_TRUE(db.Execute("{? = call echo_proc(?)}")) << db.error();
  // Output values are filled in only once every result of the call has been consumed, so the loop
  // drains them before the checks.
  while (SQLMoreResults(db.stmt()) == SQL_SUCCESS) {
  }
  EXPECT_EQ(status, 7);
  // 10 was sent in and 11 must come back through the input/output binding.
  EXPECT_EQ(inout, 11);
  std::vector<sql::RpcRequest> rpcs = engine_.rpcs();
  ASSERT_EQ(rpcs.size(), 1u);
  EXPECT_EQ(rpcs[0].procedure, "echo_proc");
  ASSERT_EQ(rpcs[0].parameters.size(), 1u);
  EXPECT_TRUE(rpcs[0].parameters[0].output);
}

TEST_F(RealClientsTest, OdbcCancelStopsARunningQueryAndTheConnectionLives) {
  Odbc db(OdbcConnectionString());
  ASSERT_TRUE(db.connected()) << db.error();
  // SQLCancel is called from a second thread while Execute blocks the test thread inside the
  // driver.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    SQLCancel(db.stmt());
  });
  auto start = std::chrono::steady_clock::now();
  bool ok = db.Execute("SLEEP 20000");
  canceller.join();
  // Returning well before the sleep could finish shows that the cancel stopped the batch rather
  // than waiting for it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(ok);
  // HY008 is the SQLSTATE ODBC uses for an operation that was cancelled.
  EXPECT_NE(db.error().find("HY008"), std::string::npos) << db.error();
  ASSERT_TRUE(db.Execute("ROWS 2")) << db.error();
  EXPECT_EQ(db.Rows().size(), 2u);
}

TEST_F(RealClientsTest, OdbcSendsABatchOfSeveralMegabytes) {
  Odbc db(OdbcConnectionString());
  ASSERT_TRUE(db.connected()) << db.error();
  // 6 MiB of text plus the six-character prefix is 6291462 characters. As UTF-16 on the wire that
  // is about 12 MiB, which is still under the fixture's 32 MiB limit and spans many packets.
  std::string batch = "LEN 0x" + std::string(6u << 20, 'A');
  ASSERT_TRUE(db.Execute(batch)) << db.error().substr(0, 200);
  EXPECT_EQ(db.Rows(), std::vector<std::string>{std::to_string(batch.size())});
}

TEST_F(RealClientsTest, FiftySessionsAtOnce) {
  std::atomic<int> good{0};
  std::mutex lock;
  // Only the first failure is kept, so the final message shows one cause instead of fifty.
  std::string firstError;  // guarded by lock
  std::vector<std::thread> threads;
  for (int t = 0; t < 50; ++t) {
    threads.emplace_back([&] {
      Odbc db(OdbcConnectionString());
      // Returns void, so `return fail()` both records the error and ends the thread.
      const auto fail = [&] {
        std::lock_guard hold(lock);
        if (firstError.empty()) firstError = db.error();
      };
      if (!db.connected()) return fail();
      for (int i = 0; i < 5; ++i) {
        if (!db.Execute("ROWS 200") || db.Rows().size() != 200) return fail();
      }
      ++good;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, 50) << firstError;
}

TEST_F(RealClientsTest, IsqlRunsQueriesThroughTheOdbcDriver) {
  // The full connection string is passed to isql on its command line, so isql does not look up a
  // data source. Each line of input is one statement.
  std::string out = Run("isql -b -v -k '" + OdbcConnectionString() + "'", "ROWS 3\nERROR\n");
  EXPECT_NE(out.find("row 3"), std::string::npos) << out;
  EXPECT_NE(out.find("Invalid object name 'nowhere'."), std::string::npos) << out;
}

TEST_F(RealClientsTest, TsqlRunsBatchesAndShowsMessages) {
  std::string out = Run("tsql -H 127.0.0.1 -p " + std::to_string(port_) + " -U sa -P '" + kFakePassword + "'",
                        "TYPES\ngo\nPRINT hello from the server\ngo\nERROR\ngo\nexit\n");
  EXPECT_NE(out.find("caf\xC3\xA9"), std::string::npos) << out;
  EXPECT_NE(out.find("6F9619FF-8B86-D011-B42D-00C04FC964FF"), std::string::npos) << out;
  EXPECT_NE(out.find("hello from the server"), std::string::npos) << out;
  EXPECT_NE(out.find("Invalid object name 'nowhere'."), std::string::npos) << out;
  // A login failure would stop everything after it, so its absence confirms the output above came
  // from a logged-in session.
  EXPECT_EQ(out.find("Login failed"), std::string::npos) << out;
}

}  // namespace
}  // namespace standin::tds::testing
