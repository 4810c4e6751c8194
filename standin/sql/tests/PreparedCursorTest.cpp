// The API cursor procedures the conformance cases do not call: a prepared cursor statement
// executed with its parameter, prepared and executed in one call, unprepared, and an API
// cursor given a name that WHERE CURRENT OF then reaches. Each handle and option comes
// back through the caller's OUTPUT variables.
#include "standin/sql/tests/SaSessionTest.h"

namespace standin::sql {
namespace {

using testing::RecordingSink;

class PreparedCursorTest : public testing::SaSessionTest {
 protected:
  void SetUp() override {
    SaSessionTest::SetUp();
    if (HasFatalFailure()) return;
    RecordingSink r = Run(
        "CREATE TABLE items (id int PRIMARY KEY, name varchar(10)) "
        "INSERT INTO items VALUES (1, 'one'), (2, 'two'), (3, 'three')");
    ASSERT_TRUE(r.Errors().empty()) << r.AllText();
  }
};

TEST_F(PreparedCursorTest, APreparedStatementOpensWithItsParameterUntilItIsUnprepared) {
  // STATIC with SCROLL_LOCKS asked: a static cursor cannot change rows, so READ_ONLY (1)
  // comes back; the executed cursor counts the two rows from id 2.
  RecordingSink r = Run(
      "DECLARE @p int, @c int, @scroll int = 8, @cc int = 2, @rows int "
      "EXEC sp_cursorprepare @p OUTPUT, N'@min int', N'SELECT name FROM items WHERE id >= @min ORDER BY id', 1, "
      "@scroll OUTPUT, @cc OUTPUT "
      "EXEC sp_cursorexecute @p, @c OUTPUT, @scroll OUTPUT, @cc OUTPUT, @rows OUTPUT, 2 "
      "EXEC sp_cursorfetch @c, 2, 0, 10 "
      "SELECT @p, @scroll, @cc, @rows, CASE WHEN @c > 0 THEN 'cursor' END "
      "EXEC sp_cursorclose @c "
      "EXEC sp_cursorunprepare @p "
      "EXEC sp_cursorexecute @p, @c OUTPUT");
  ASSERT_EQ(r.sets.size(), 3u) << r.AllText();  // the cursor's columns, the fetch, the SELECT
  ASSERT_EQ(r.sets[1].size(), 2u);
  EXPECT_EQ(r.Text(1, 0, 0), "two");
  EXPECT_EQ(r.Text(1, 1, 0), "three");
  EXPECT_NE(r.Text(2, 0, 0), "NULL");
  EXPECT_EQ(r.Text(2, 0, 1), "8");
  EXPECT_EQ(r.Text(2, 0, 2), "1");
  EXPECT_EQ(r.Text(2, 0, 3), "2");
  EXPECT_EQ(r.Text(2, 0, 4), "cursor");
  EXPECT_EQ(r.Errors(), std::vector<int>{16909}) << r.AllText();
}

TEST_F(PreparedCursorTest, APreparedAndExecutedCursorTakesANameThatWhereCurrentOfReaches) {
  RecordingSink r = Run(
      "DECLARE @p int, @c int, @scroll int = 1, @cc int = 4, @rows int "
      "EXEC sp_cursorprepexec @p OUTPUT, @c OUTPUT, N'@min int', N'SELECT id FROM items WHERE id >= @min ORDER BY id', "
      "@scroll OUTPUT, @cc OUTPUT, @rows OUTPUT, 3 "
      "EXEC sp_cursoroption @c, 2, 'named' "
      "EXEC sp_cursorfetch @c, 2, 0, 1 "
      "UPDATE items SET name = 'THREE' WHERE CURRENT OF named "
      "SELECT CASE WHEN @p > 0 AND @c > 0 THEN 'handles' END, @scroll, @cc, @rows "
      "EXEC sp_cursorclose @c "
      "SELECT name FROM items ORDER BY id");
  ASSERT_TRUE(r.Errors().empty()) << r.AllText();
  ASSERT_EQ(r.sets.size(), 4u) << r.AllText();  // the columns, the fetch, the handles, the table
  EXPECT_EQ(r.Text(1, 0, 0), "3");
  EXPECT_EQ(r.Text(2, 0, 0), "handles");
  EXPECT_EQ(r.Text(2, 0, 1), "1");  // KEYSET
  EXPECT_EQ(r.Text(2, 0, 2), "4");  // OPTIMISTIC
  EXPECT_EQ(r.Text(2, 0, 3), "1");
  EXPECT_EQ(r.Text(3, 0, 0), "one");
  EXPECT_EQ(r.Text(3, 1, 0), "two");
  EXPECT_EQ(r.Text(3, 2, 0), "THREE");
}

}  // namespace
}  // namespace standin::sql
