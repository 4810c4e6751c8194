// An XML table reply as a result set: columns, values, the row of NULLs, the column limit,
// the failures, and the reply's date texts.
#include <gtest/gtest.h>

#include "xproc/TableResult.h"
#include "xproc/tests/SrvCall.h"

namespace xproc {
namespace {

using standin::sql::ColumnInfo;
using test::SqlType;
using test::SrvCall;
using test::Value;

// Wraps the given Field and Record elements in the Table, Structure and Data layout that
// SendTableResult reads.
std::string Table(const std::string& fields, const std::string& records) {
  return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Table>\n  <Structure>" + fields +
         "</Structure>\n  <Data>" + records + "</Data>\n</Table>";
}

class TableResultTest : public ::testing::Test {
 protected:
  // Finishes the call after sending so the sink holds the completed result set before the test
  // inspects it; returns the row count that SendTableResult reported.
  int Send(const std::string& reply) {
    const int rows = SendTableResult(&call_.proc, reply);
    call_.proc.Finish();
    return rows;
  }
  const standin::ods::test::RecordingSink& sink() const { return call_.sink; }

  // Each test gets a fresh call without parameters.
  SrvCall call_{{}};
};

// Type names match regardless of case (INT, DateTime). A char field becomes a varchar of its Size,
// or 8000 without one. Record elements are matched by name, so their order inside a Record does
// not matter, and a missing element leaves its value empty or NULL.
TEST_F(TableResultTest, FieldsBecomeTypedColumnsAndRecordsRows) {
  const std::string reply = Table(
      "<Field Name=\"id\" Type=\"INT\"/><Field Name=\"name\" Type=\"char\" Size=\"5\"/>"
      "<Field Name=\"blob\" Type=\"binary\"/><Field Name=\"date\" Type=\"DateTime\"/>"
      "<Field Name=\"info\" Type=\"char\"/>",
      "<Record><id>42</id><name>abcdefgh</name><blob>zz</blob><date>2008-01-15T13:45:10.123Z</date>"
      "<info>  spaced  </info></Record>"
      "<Record><id></id><name>h\xC3\xA9llo</name><date></date></Record>"
      "<Record><info>x</info><id>-7</id><date>2008-01-15</date><name>ab</name></Record>");
  EXPECT_EQ(Send(reply), 3);
  ASSERT_EQ(sink().sets.size(), 1u);
  const auto& set = sink().sets[0];
  ASSERT_EQ(set.columns.size(), 4u);  // the binary field is not described
  struct Column { const char* name; SqlType type; int size; };
  const Column columns[] = {{"id", SqlType::Int, 4}, {"name", SqlType::VarChar, 5},
                            {"date", SqlType::DateTime, 8}, {"info", SqlType::VarChar, 8000}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(set.columns[i].name, columns[i].name);
    EXPECT_EQ(set.columns[i].type, columns[i].type);
    EXPECT_EQ(set.columns[i].size, columns[i].size);
  }
  ASSERT_EQ(set.rows.size(), 3u);
  EXPECT_EQ(set.rows[0][0].i, 42);
  // "abcdefgh" is cut to the declared size of 5 bytes.
  EXPECT_EQ(set.rows[0][1].s, "abcde");
  // Dates come back as text in the form yyyy-mm-dd hh:mm:ss.mmm, with the T and Z dropped.
  EXPECT_EQ(set.rows[0][2].s, "2008-01-15 13:45:10.123");
  EXPECT_EQ(set.rows[0][3].s, "  spaced  ");
  EXPECT_EQ(set.rows[1][0].i, 0);                             // empty int text
  EXPECT_EQ(set.rows[1][1].s, "h\xC3\xA9ll");                 // five bytes: the cut keeps "é" whole
  EXPECT_EQ(set.rows[1][2].s, "1899-12-30 00:00:00.000");     // empty date
  EXPECT_TRUE(set.rows[1][3].is_null());                      // missing char element: no text
  EXPECT_EQ(set.rows[2][0].i, -7);
  EXPECT_EQ(set.rows[2][2].s, "2008-01-15 00:00:00.000");
  EXPECT_EQ(set.rows[2][3].s, "x");
}

// With no Record elements the result is one row in which every column is NULL, and SendTableResult
// counts it as one row.
TEST_F(TableResultTest, AnEmptyDataGivesExactlyOneRowOfNulls) {
  EXPECT_EQ(Send(Table("<Field Name=\"id\" Type=\"char\"/><Field Name=\"n\" Type=\"int\"/>"
                       "<Field Name=\"d\" Type=\"datetime\"/>",
                       "")),
            1);
  ASSERT_EQ(sink().sets.size(), 1u);
  ASSERT_EQ(sink().sets[0].rows.size(), 1u);
  for (const auto& value : sink().sets[0].rows[0]) EXPECT_TRUE(value.is_null());
}

// All 25 fields are described, but only c1 to c20 become columns, and each row keeps only those
// twenty values.
TEST_F(TableResultTest, OnlyTheFirstTwentyFieldsAreColumns) {
  std::string fields, record;
  for (int i = 1; i <= 25; ++i) {
    fields += "<Field Name=\"c" + std::to_string(i) + "\" Type=\"int\"/>";
    record += "<c" + std::to_string(i) + ">" + std::to_string(i) + "</c" + std::to_string(i) + ">";
  }
  EXPECT_EQ(Send(Table(fields, "<Record>" + record + "</Record>")), 1);
  ASSERT_EQ(sink().sets[0].columns.size(), 20u);
  EXPECT_EQ(sink().sets[0].columns[19].name, "c20");
  EXPECT_EQ(sink().sets[0].rows[0][19].i, 20);
}

// A document that is not XML, or that lacks Structure or Data, throws before any row. A bad value
// throws at its own record. In the integer case record 1 is already sent, record 2 fails and
// record 3 is never reached. 4294967296 is 2^32, one past any 32-bit range.
TEST_F(TableResultTest, BrokenRepliesFailAndRowsSentBeforeStay) {
  struct Case { const char* name; std::string reply; size_t rowsSent; };
  const Case cases[] = {
      {"not XML", "Invalid command or parameters.", 0},
      {"no Structure", "<Table><Data/></Table>", 0},
      {"no Data", "<Table><Structure><Field Name=\"a\" Type=\"int\"/></Structure></Table>", 0},
      {"not an integer", Table("<Field Name=\"a\" Type=\"int\"/>",
                               "<Record><a>1</a></Record><Record><a>2x</a></Record><Record><a>3</a></Record>"),
       1},
      {"beyond 32 bits", Table("<Field Name=\"a\" Type=\"int\"/>", "<Record><a>4294967296</a></Record>"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SrvCall call({});
    EXPECT_THROW(SendTableResult(&call.proc, c.reply), ETableResultError);
    call.proc.Finish();
    // A failure before the columns are described leaves no result set, which counts here as zero
    // rows.
    const size_t rows = call.sink.sets.empty() ? 0 : call.sink.sets[0].rows.size();
    EXPECT_EQ(rows, c.rowsSent);
  }
}

// dtdays counts days from 1900-01-01, so -2 is the 1899-12-30 shown for an empty date. dttime
// counts 1/300-second ticks since midnight, rounded. For example, 13:45:10.123 is 49510.123 s, and
// ×300 gives 14853036.9, so 14853037. In the same way 23:59:59.999 gives 25919999.7, which rounds
// to a full day and moves into the next date. Unreadable seconds count as zero. Invalid or
// out-of-range dates and times give -2 days and 0 ticks.
TEST(ReplyDateTimeTest, DateTextsAreReadByPosition) {
  struct Case { const char* text; DBINT days; ULONG ticks; };
  const Case cases[] = {
      {"2008-01-15T13:45:10.123Z", 39460, 14853037},
      {"2008-01-15", 39460, 0},
      {"2008-01-15T13:45", 39460, 0},                       // 16 characters: the date alone
      {"2008-01-15T13:45:xx.yyyZ", 39460, (13 * 3600 + 45 * 60) * 300},
      {"2000-02-29T00:00:00.000Z", 36583, 0},
      {"1999-12-31T23:59:59.999Z", 36524, 0},               // rounds into the next day
      {"", -2, 0},
      {"garbage", -2, 0},
      {"2001-02-29", -2, 0},
      {"2008-13-01", -2, 0},
      {"2008-01-15T24:00:00.000Z", -2, 0},
      {"2008-01-15T23:60:00.000Z", -2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const DBDATETIME value = ReplyDateTime(c.text);
    EXPECT_EQ(value.dtdays, c.days);
    EXPECT_EQ(value.dttime, c.ticks);
  }
}

// CutText keeps at most the given number of bytes and backs off to the start of any UTF-8 sequence
// that would not fit whole. For "a" followed by a three-byte character, a limit of 3 keeps only
// "a", and a limit of 4 keeps both.
TEST(CutTextTest, ACutNeverSplitsACharacter) {
  EXPECT_EQ(CutText("abc", 5), "abc");
  EXPECT_EQ(CutText("abcdef", 3), "abc");
  EXPECT_EQ(CutText("a\xE2\x82\xAC" "b", 3), "a");
  EXPECT_EQ(CutText("a\xE2\x82\xAC" "b", 4), "a\xE2\x82\xAC");
}

}  // namespace
}  // namespace xproc
