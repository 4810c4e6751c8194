// FreeTDS's freebcp against the stand-in: it reads the table's columns, sends INSERT BULK,
// then the rows as a bulk-load message, as its bulk copy does with SQL Server.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "standin/testing/OdbcSession.h"
#include "standin/testing/StandinServer.h"

namespace standin::conformance {
namespace {

// stderr is merged into the captured text, so freebcp's error messages land in the returned string
// too. `status` is pclose's raw wait status, so zero means the command exited with zero.
std::string RunCommand(const std::string& command, int* status) {
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  *status = ::pclose(pipe);
  return out;
}

// Wraps `s` in single quotes for the shell; each embedded quote becomes '\'' (close, escaped
// quote, reopen). For example, it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class BulkCopyTest : public ::testing::Test {
 protected:
  // Writes a FreeTDS config into the server's root. It holds a "standin" entry pointing at this
  // server's port, with TDS 7.4, UTF-8 and required encryption. CopyIn selects it through
  // FREETDSCONF and -S standin.
  void SetUp() override {
    server_.Start();
    conf_ = server_.root() + "/freebcp.conf";
    std::ofstream(conf_) << "[global]\n\ttds version = 7.4\n\tclient charset = UTF-8\n\tencryption = require\n"
                         << "[standin]\n\thost = 127.0.0.1\n\tport = " << server_.port() << "\n";
  }
  // freebcp TABLE in FILE, character data with '|' between fields.
  std::string CopyIn(const std::string& table, const std::string& rows, int* status) {
    // The data file is rewritten on every call.
    const std::string data = server_.root() + "/rows.txt";
    std::ofstream(data) << rows;
    // -c sends character data, and -t '|' splits fields at '|'. Each row given here ends with a
    // newline.
    return RunCommand("env FREETDSCONF=" + Quote(conf_) + " freebcp " + table + " in " + Quote(data) +
                   " -c -t '|' -S standin -U sa -P " + Quote(server_.sa_password()),
               status);
  }
  testing::StandinServer server_;
  std::string conf_;
};

// Row 2 has an empty name, which arrives as NULL, and an empty note, which takes the column's
// default 'none'. Row 3's empty price arrives as NULL.
TEST_F(BulkCopyTest, RowsArriveWithTheirTypesAndNullsTakeTheDefault) {
  testing::OdbcSession db(server_.odbc_connection_string());
  ASSERT_TRUE(db.connected()) << db.error();
  ASSERT_TRUE(db.Execute("CREATE TABLE bcp_items (id int NOT NULL, name varchar(20) NULL, price decimal(8,2) NULL, "
                         "note varchar(10) NULL DEFAULT 'none')"))
      << db.error();
  int status = 0;
  std::string out = CopyIn("master..bcp_items", "1|apple|1.50|ripe\n2||12.25|\n3|plum||x\n", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("3 rows copied"), std::string::npos) << out;
  ASSERT_TRUE(db.Execute("SELECT id, name, price, note FROM bcp_items ORDER BY id")) << db.error();
  EXPECT_EQ(db.Rows(), (std::vector<std::string>{"1|apple|1.50|ripe", "2|NULL|12.25|none", "3|plum|NULL|x"}));
}

// Both rows use key 1. A count of zero afterwards shows that the whole load was rejected, not just
// the second row. The exit status is not checked here, only the server's message.
TEST_F(BulkCopyTest, ARowThatBreaksAConstraintFailsTheLoadWithTheServersError) {
  testing::OdbcSession db(server_.odbc_connection_string());
  ASSERT_TRUE(db.connected()) << db.error();
  ASSERT_TRUE(db.Execute("CREATE TABLE bcp_keys (id int NOT NULL PRIMARY KEY, name varchar(5) NULL)")) << db.error();
  int status = 0;
  std::string out = CopyIn("master..bcp_keys", "1|a\n1|b\n", &status);
  EXPECT_NE(out.find("Cannot insert duplicate key"), std::string::npos) << out;
  ASSERT_TRUE(db.Execute("SELECT COUNT(*) FROM bcp_keys")) << db.error();
  EXPECT_EQ(db.Rows(), (std::vector<std::string>{"0"}));
}

}  // namespace
}  // namespace standin::conformance
