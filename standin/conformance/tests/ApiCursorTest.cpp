// The API cursors of FreeTDS's ODBC driver against the stand-in: a keyset cursor that can
// change rows makes SQLSetPos send sp_cursor for the row of the fetch buffer.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <string>
#include <vector>

#include "standin/testing/OdbcSession.h"
#include "standin/testing/StandinServer.h"

namespace standin::conformance {
namespace {

// Two connections to the same server: `setup` creates the rows and reads them back at the end, so
// the final check sees what the server holds, not what sits in the cursor's fetch buffer.
TEST(ApiCursorTest, SetPosChangesAndDeletesTheFetchedRowThroughTheCursor) {
  testing::StandinServer server;
  server.Start();
  testing::OdbcSession setup(server.odbc_connection_string());
  ASSERT_TRUE(setup.connected()) << setup.error();
  ASSERT_TRUE(setup.Execute("CREATE TABLE api_rows (id int PRIMARY KEY, name varchar(10))")) << setup.error();
  ASSERT_TRUE(setup.Execute("INSERT INTO api_rows VALUES (1, 'one'), (2, 'two'), (3, 'three')")) << setup.error();

  testing::OdbcSession db(server.odbc_connection_string());
  ASSERT_TRUE(db.connected()) << db.error();
  SQLHSTMT stmt = db.stmt();
  // Cursor type and concurrency are set on the statement before SQLExecDirect opens the cursor;
  // lock concurrency is what makes the keyset cursor one that can change rows. The return values
  // of these two calls are not checked.
  SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0);
  SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_LOCK), 0);
  SQLINTEGER id = 0;
  // Eleven bytes: the ten characters of varchar(10) plus the terminating zero.
  SQLCHAR name[11] = "";
  SQLLEN id_length = 0, name_length = 0;
  // Bound columns work both ways: each fetch writes the current row into `id` and `name`, and
  // SQLSetPos with SQL_UPDATE reads the bound buffers back, so whatever is in them at that moment
  // is what gets sent.
  ASSERT_TRUE(db.Check(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &id_length))) << db.error();
  ASSERT_TRUE(db.Check(SQLBindCol(stmt, 2, SQL_C_CHAR, name, sizeof name, &name_length))) << db.error();
  ASSERT_TRUE(db.Check(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(
                                               "SELECT id, name FROM api_rows ORDER BY id")),
                                     SQL_NTS)))
      << db.error();

  // Row 2 of ids 1, 2, 3 in id order is id 2.
  ASSERT_TRUE(db.Check(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 2))) << db.error();
  EXPECT_EQ(id, 2);
  // The new value is written straight into the bound buffer. SQL_NTS then tells the driver to
  // measure it by its terminator rather than by the length the fetch left in `name_length`.
  std::snprintf(reinterpret_cast<char*>(name), sizeof name, "TWO");
  name_length = SQL_NTS;
  // Row 1 of the rowset is the only row, because the rowset size was left at one.
  // SQL_LOCK_NO_CHANGE asks for no change to the row's lock state.
  ASSERT_TRUE(db.Check(SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE))) << db.error();
  ASSERT_TRUE(db.Check(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 3))) << db.error();
  EXPECT_EQ(id, 3);
  // This deletes id 3, the row that the previous absolute fetch placed in the buffer.
  ASSERT_TRUE(db.Check(SQLSetPos(stmt, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE))) << db.error();
  // Going back to the first row refills the buffer from the cursor. Id 1 must still read "one", so
  // the update touched only the row it was aimed at.
  ASSERT_TRUE(db.Check(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0))) << db.error();
  EXPECT_EQ(id, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name)), "one");
  // The cursor is closed before the other connection reads the table.
  SQLCloseCursor(stmt);

  ASSERT_TRUE(setup.Execute("SELECT id, name FROM api_rows ORDER BY id")) << setup.error();
  // The expected rows show both changes: id 2 renamed and id 3 gone.
  EXPECT_EQ(setup.Rows(), (std::vector<std::string>{"1|one", "2|TWO"}));
}

// sp_cursor as a client calls it: UPDATE and DELETE of a row of the fetch buffer, named
// column values, INSERT; a read-only cursor refuses them.
TEST(ApiCursorTest, SpCursorChangesRowsOfTheFetchBuffer) {
  testing::StandinServer server;
  server.Start();
  testing::OdbcSession db(server.odbc_connection_string());
  ASSERT_TRUE(db.connected()) << db.error();
  ASSERT_TRUE(db.Execute("CREATE TABLE api_changes (id int PRIMARY KEY, name varchar(10))")) << db.error();
  ASSERT_TRUE(db.Execute("INSERT INTO api_changes VALUES (1, 'one'), (2, 'two'), (3, 'three')")) << db.error();
  // Traced through the expected rows below: the fetch puts ids 1 and 2 into the buffer. The call
  // naming buffer row 2 with @name sets id 2's name, the call on buffer row 1 deletes id 1, and
  // the last call inserts a new row from the named values alone.
  ASSERT_TRUE(db.Execute(
      "SET NOCOUNT ON DECLARE @c int, @scroll int = 1, @cc int = 2, @rows int "
      "EXEC sp_cursoropen @c OUTPUT, N'SELECT id, name FROM api_changes ORDER BY id', @scroll OUTPUT, @cc OUTPUT, @rows OUTPUT "
      "EXEC sp_cursorfetch @c, 2, 0, 2 "
      "EXEC sp_cursor @c, 1, 2, N'', @name = 'TWO' "
      "EXEC sp_cursor @c, 2, 1, N'' "
      "EXEC sp_cursor @c, 4, 0, N'', @id = 4, @name = 'four' "
      "EXEC sp_cursorclose @c"))
      << db.error();
  // The batch's result sets are read off before the next statement runs on the same connection.
  db.AllResultSets();
  ASSERT_TRUE(db.Execute("SELECT id, name FROM api_changes ORDER BY id")) << db.error();
  EXPECT_EQ(db.Rows(), (std::vector<std::string>{"2|TWO", "3|three", "4|four"}));

  // A static cursor is read only: the change is refused and the row stays.
  ASSERT_TRUE(db.Execute(
      "SET NOCOUNT ON DECLARE @c int, @scroll int = 8, @cc int = 2, @rows int "
      "EXEC sp_cursoropen @c OUTPUT, N'SELECT id FROM api_changes ORDER BY id', @scroll OUTPUT, @cc OUTPUT, @rows OUTPUT "
      "SELECT @cc AS ccopt "
      "EXEC sp_cursorfetch @c, 2, 0, 1 "
      "EXEC sp_cursor @c, 2, 1, N''"))
      << db.error();
  std::vector<std::vector<std::string>> sets = db.AllResultSets();
  ASSERT_GE(sets.size(), 2u);
  EXPECT_EQ(sets[1], (std::vector<std::string>{"1"}));  // READ_ONLY, whatever was asked
  // The count stays at three: the delete through the read-only cursor was refused.
  ASSERT_TRUE(db.Execute("SELECT COUNT(*) FROM api_changes")) << db.error();
  EXPECT_EQ(db.Rows(), (std::vector<std::string>{"3"}));
}

// A dynamic cursor fetched a rowset of two at a time in every direction the driver has:
// it reaches an absolute row by FIRST without rows, then RELATIVE, and SQLSetPos changes a
// row of the rowset.
TEST(ApiCursorTest, DynamicCursorScrollsInRowsetsAndChangesARowOfOne) {
  testing::StandinServer server;
  server.Start();
  testing::OdbcSession setup(server.odbc_connection_string());
  ASSERT_TRUE(setup.connected()) << setup.error();
  ASSERT_TRUE(setup.Execute("CREATE TABLE api_scroll (id int PRIMARY KEY, name varchar(10))")) << setup.error();
  ASSERT_TRUE(setup.Execute("INSERT INTO api_scroll VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e')"))
      << setup.error();

  testing::OdbcSession db(server.odbc_connection_string());
  ASSERT_TRUE(db.connected()) << db.error();
  SQLHSTMT stmt = db.stmt();
  // A dynamic cursor with lock concurrency, fetched two rows at a time.
  SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_DYNAMIC), 0);
  SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_LOCK), 0);
  SQLULEN fetched = 0;
  // With a rowset size of two, each fetch fills up to two elements of the column arrays. `fetched`
  // receives how many were actually filled, which is one when the last rowset is short.
  SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0);
  SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  // Column-wise binding: `name` is stepped by sizeof name[0], which is eleven bytes per row, and
  // each row has its own length slot.
  SQLINTEGER id[2] = {};
  SQLCHAR name[2][11] = {};
  SQLLEN id_length[2] = {}, name_length[2] = {};
  ASSERT_TRUE(db.Check(SQLBindCol(stmt, 1, SQL_C_SLONG, id, 0, id_length))) << db.error();
  ASSERT_TRUE(db.Check(SQLBindCol(stmt, 2, SQL_C_CHAR, name, sizeof name[0], name_length))) << db.error();
  ASSERT_TRUE(db.Check(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(
                                               "SELECT id, name FROM api_scroll ORDER BY id")),
                                     SQL_NTS)))
      << db.error();
  // Each step gives the ids it must bring, starting before the first row. NEXT gives 1 2, NEXT
  // gives 3 4, and PRIOR steps back to 1 2. LAST gives the final two, 4 5. ABSOLUTE 3 starts at id
  // 3. RELATIVE -1 moves one back from that start, giving 2 3. FIRST gives 1 2 again, and ABSOLUTE
  // 5 leaves only one row.
  struct Fetch {
    SQLSMALLINT orientation;
    SQLLEN offset;
    std::string rows;
  } fetches[] = {
      {SQL_FETCH_NEXT, 0, "1 2"},     {SQL_FETCH_NEXT, 0, "3 4"},     {SQL_FETCH_PRIOR, 0, "1 2"},
      {SQL_FETCH_LAST, 0, "4 5"},     {SQL_FETCH_ABSOLUTE, 3, "3 4"}, {SQL_FETCH_RELATIVE, -1, "2 3"},
      {SQL_FETCH_FIRST, 0, "1 2"},    {SQL_FETCH_ABSOLUTE, 5, "5"},
  };
  for (const Fetch& f : fetches) {
    ASSERT_TRUE(db.Check(SQLFetchScroll(stmt, f.orientation, f.offset))) << f.orientation << " " << db.error();
    std::string rows;
    // Only the first `fetched` entries are read, so a short rowset does not show a stale second
    // element left over from the fetch before.
    for (SQLULEN i = 0; i < fetched; ++i) rows += (i ? " " : "") + std::to_string(id[i]);
    EXPECT_EQ(rows, f.rows) << "orientation " << f.orientation << " offset " << f.offset;
  }
  // The rowset is set back to one, so that SQLSetPos row 1 is exactly the row fetched at absolute
  // position 2, which is id 2.
  SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
  ASSERT_TRUE(db.Check(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 2))) << db.error();
  std::snprintf(reinterpret_cast<char*>(name[0]), sizeof name[0], "B");
  name_length[0] = SQL_NTS;
  ASSERT_TRUE(db.Check(SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE))) << db.error();
  SQLCloseCursor(stmt);
  // The other connection reads the names to show that only id 2 changed.
  ASSERT_TRUE(setup.Execute("SELECT name FROM api_scroll ORDER BY id")) << setup.error();
  EXPECT_EQ(setup.Rows(), (std::vector<std::string>{"a", "B", "c", "d", "e"}));
}

}  // namespace
}  // namespace standin::conformance
