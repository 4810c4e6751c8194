/*
 * Tests for the request parsers. Each test builds message bytes with WireWriter, with the same
 * codec the server uses for parameters, and feeds them to ParseRpc, ParseTransactionRequest or
 * ParseSqlBatch. Malformed messages must throw ProtocolError rather than return partial results.
 */
#include <gtest/gtest.h>

#include "standin/tds/Protocol.h"
#include "standin/tds/Requests.h"
#include "standin/tds/TypeCodec.h"
#include "standin/tds/Wire.h"

namespace standin::tds {
namespace {

// An ALL_HEADERS block whose total length of 4 covers only its own length field, so it holds no
// headers.
void NoHeaders(WireWriter& w) { w.U32(4); }

// Name, status byte (1 marks output), then type info and value written by the codec under test.
// The parser therefore reads the same layout the server writes.
void IntParameter(WireWriter& w, const std::string& name, int32_t v, bool output) {
  w.BVarChar(name);
  w.U8(output ? 1 : 0);
  sql::ColumnInfo c;
  c.type = sql::SqlType::Int;
  WriteTypeInfo(w, c);
  WriteValue(w, c, sql::Value::Int(v));
}

TEST(RequestsTest, RpcByIdAndByNameInOneMessage) {
  WireWriter w;
  NoHeaders(w);
  // A 0xFFFF name length announces a well-known procedure id in place of a name. The 0xFF byte
  // further down starts a second procedure in the same message.
  w.U16(0xFFFF);
  w.U16(kSpPrepExec);
  w.U16(0);
  IntParameter(w, "", 0, true);
  w.U8(0xFF);  // next procedure
  w.UsVarChar("dbo.my_proc");
  w.U16(0);
  IntParameter(w, "@a", 5, false);
  IntParameter(w, "@b", -1, true);
  std::vector<sql::RpcRequest> rpcs = ParseRpc(w.buffer());
  ASSERT_EQ(rpcs.size(), 2u);
  EXPECT_EQ(rpcs[0].procedure, "sp_prepexec");
  ASSERT_EQ(rpcs[0].parameters.size(), 1u);
  EXPECT_TRUE(rpcs[0].parameters[0].output);
  EXPECT_EQ(rpcs[1].procedure, "dbo.my_proc");
  ASSERT_EQ(rpcs[1].parameters.size(), 2u);
  EXPECT_EQ(rpcs[1].parameters[0].name, "@a");
  EXPECT_EQ(rpcs[1].parameters[0].value.i, 5);
  EXPECT_EQ(rpcs[1].parameters[1].value.i, -1);
  EXPECT_TRUE(rpcs[1].parameters[1].output);
}

TEST(RequestsTest, EveryWellKnownIdHasItsName) {
  EXPECT_STREQ(ProcedureName(kSpExecuteSql), "sp_executesql");
  EXPECT_STREQ(ProcedureName(kSpPrepare), "sp_prepare");
  EXPECT_STREQ(ProcedureName(kSpExecute), "sp_execute");
  EXPECT_STREQ(ProcedureName(kSpUnprepare), "sp_unprepare");
  EXPECT_STREQ(ProcedureName(kSpCursorOpen), "sp_cursoropen");
  // Ids outside the known set, such as 0 and 16, give nullptr rather than a name.
  EXPECT_EQ(ProcedureName(0), nullptr);
  EXPECT_EQ(ProcedureName(16), nullptr);
}

TEST(RequestsTest, TransactionRequestsBecomeTheirStatements) {
  struct Case {
    uint16_t type;
    uint8_t flags;
    const char* sql;
  };
  const Case cases[] = {
      {5, 0, "BEGIN TRANSACTION"},
      {7, 0, "COMMIT TRANSACTION"},
      {8, 0, "ROLLBACK TRANSACTION"},
      {7, 1, "COMMIT TRANSACTION; BEGIN TRANSACTION"},
  };
  for (const Case& c : cases) {
    WireWriter w;
    NoHeaders(w);
    w.U16(c.type);
    // BEGIN (type 5) carries an isolation level before the name. The other types carry a flag byte
    // after it, and COMMIT with flag 1 chains a new BEGIN.
    if (c.type == 5) w.U8(0);  // isolation level
    w.BVarChar("");
    if (c.type != 5) w.U8(c.flags);
    EXPECT_EQ(ParseTransactionRequest(w.buffer()), c.sql);
  }
  WireWriter dtc;
  NoHeaders(dtc);
  // A request type of 0 is not offered, so it must throw.
  dtc.U16(0);  // DTC address: not offered
  EXPECT_THROW(ParseTransactionRequest(dtc.buffer()), ProtocolError);
}

// Names come with a length in bytes; levels and names reach the statements, bracketed.
TEST(RequestsTest, TransactionNamesLevelsAndSavepoints) {
  auto name = [](WireWriter& w, const std::string& ascii) {
    // The length byte counts bytes, so "work" is sent as 8.
    w.U8(static_cast<uint8_t>(ascii.size() * 2));
    w.Utf16(ascii);
  };
  struct Case {
    uint16_t type;
    uint8_t level;
    std::string name;
    bool chained;
    const char* sql;
  };
  // Levels 2, 4 and 5 map to READ COMMITTED, SERIALIZABLE and SNAPSHOT. A "]" inside a name is
  // doubled within the brackets, so "a]b" becomes [a]]b].
  const Case cases[] = {
      {5, 2, "work", false, "SET TRANSACTION ISOLATION LEVEL READ COMMITTED; BEGIN TRANSACTION [work]"},
      {5, 5, "a]b", false, "SET TRANSACTION ISOLATION LEVEL SNAPSHOT; BEGIN TRANSACTION [a]]b]"},
      {9, 0, "sp1", false, "SAVE TRANSACTION [sp1]"},
      {8, 0, "sp1", false, "ROLLBACK TRANSACTION [sp1]"},
      {7, 4, "", true, "COMMIT TRANSACTION; SET TRANSACTION ISOLATION LEVEL SERIALIZABLE; BEGIN TRANSACTION [next]"},
  };
  for (const Case& c : cases) {
    WireWriter w;
    NoHeaders(w);
    w.U16(c.type);
    if (c.type == 5) w.U8(c.level);
    name(w, c.name);
    if (c.chained) {
      w.U8(1);
      w.U8(c.level);
      name(w, "next");
    }
    EXPECT_EQ(ParseTransactionRequest(w.buffer()), c.sql);
  }
  // odd announces 3 name bytes, which cannot be UTF-16. bad_level asks for level 9. Both must
  // throw.
  WireWriter odd;
  NoHeaders(odd);
  odd.U16(9);
  odd.U8(3);
  odd.Bytes("abc");
  WireWriter bad_level;
  NoHeaders(bad_level);
  bad_level.U16(5);
  bad_level.U8(9);
  bad_level.U8(0);
  for (WireWriter* w : {&odd, &bad_level}) EXPECT_THROW(ParseTransactionRequest(w->buffer()), ProtocolError);
}

TEST(RequestsTest, MalformedRequestsThrow) {
  WireWriter unknown_id;
  NoHeaders(unknown_id);
  unknown_id.U16(0xFFFF);
  unknown_id.U16(99);
  unknown_id.U16(0);
  WireWriter long_name;
  NoHeaders(long_name);
  long_name.U16(500);  // 500 characters announced, none there
  const std::string cases[] = {
      unknown_id.buffer(),
      long_name.buffer(),
      std::string("\x04\x00\x00\x00", 4),          // no procedure at all
      std::string("\xFF\xFF\x00\x00\x00\x00", 6),  // ALL_HEADERS beyond the message
      std::string("\x0A\x00\x00\x00\x03\x00\x00\x00\x00\x00", 10),  // header shorter than its own length field
  };
  for (const std::string& c : cases) EXPECT_THROW(ParseRpc(c), ProtocolError);
  // The text after the 4-byte headers must be whole UTF-16 code units. Three bytes throw, while
  // six bytes give "SEL".
  EXPECT_THROW(ParseSqlBatch(std::string("\x04\x00\x00\x00" "abc", 7)), ProtocolError);  // odd text
  EXPECT_EQ(ParseSqlBatch(std::string("\x04\x00\x00\x00" "S\0E\0L\0", 10)), "SEL");
}

}  // namespace
}  // namespace standin::tds
