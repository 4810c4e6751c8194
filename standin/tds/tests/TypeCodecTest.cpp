/*
 * Tests for the type codec. Most cases write a type and value with WriteTypeInfo and WriteValue
 * and read them back through ReadParameter, comparing them as text with Show. Others cover
 * ForClient's mapping of new date types for older clients, sql_variant keeping its base type,
 * DateTimeToWire's day and tick counts, numbers that overflow going out as NULL, and raw parameter
 * bytes that must decode or throw.
 */
#include <gtest/gtest.h>

#include "standin/tds/Protocol.h"
#include "standin/tds/TypeCodec.h"

namespace standin::tds {
namespace {

using sql::ColumnInfo;
using sql::SqlType;
using sql::Value;

ColumnInfo Col(SqlType t, int size = 0, int precision = 0, int scale = 0) {
  ColumnInfo c;
  c.type = t;
  c.size = size;
  c.precision = precision;
  c.scale = scale;
  return c;
}

// Binary values print only their size, so a failure message stays short even for megabyte
// payloads.
std::string Show(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null: return "NULL";
    case Value::Kind::Int: return "int " + std::to_string(v.i);
    case Value::Kind::Float: return "float " + std::to_string(v.f);
    case Value::Kind::Text: return "text " + v.s;
    case Value::Kind::Binary: return "binary of " + std::to_string(v.s.size());
  }
  return "";
}

// What goes out under a column type reads back, through the parameter reader, as the
// same value: the two directions share one layout per type.
TEST(TypeCodecTest, EveryTypeRoundTripsThroughTheWire) {
  struct Case {
    ColumnInfo column;
    Value sent;
    std::string expected;  // Show() of what reads back
  };
  // 70000 characters is more than a 16-bit length can count, so the max-length path must carry the
  // whole value.
  const std::string big(70000, 'x');
  // Some results differ from what was sent. Numeric 7.005 at scale 2 rounds to 7.01. Money is
  // padded to four decimals. A datetime at .999 rounds up to the next second. Text that is not a
  // date becomes NULL. VarChar(3) keeps "abc". A uniqueidentifier loses its braces and comes back
  // in upper case.
  const Case cases[] = {
      {Col(SqlType::Int), Value::Int(-2147483648LL), "int -2147483648"},
      {Col(SqlType::BigInt), Value::Int(INT64_MAX), "int 9223372036854775807"},
      {Col(SqlType::SmallInt), Value::Int(-32768), "int -32768"},
      {Col(SqlType::TinyInt), Value::Int(255), "int 255"},
      {Col(SqlType::Bit), Value::Int(1), "int 1"},
      {Col(SqlType::Float), Value::Float(0.5), "float 0.500000"},
      {Col(SqlType::Real), Value::Float(-2.25), "float -2.250000"},
      {Col(SqlType::Numeric, 0, 18, 4), Value::Text("-123.4500"), "text -123.4500"},
      {Col(SqlType::Numeric, 0, 10, 2), Value::Text("7.005"), "text 7.01"},  // rounds half up
      {Col(SqlType::Numeric, 0, 38, 0), Value::Text("99999999999999999999999999999999999999"),
       "text 99999999999999999999999999999999999999"},
      {Col(SqlType::Numeric, 0, 5, 2), Value::Text("0.00"), "text 0.00"},
      {Col(SqlType::Money), Value::Text("-922337203685477.5808"), "text -922337203685477.5808"},
      {Col(SqlType::Money), Value::Text("12.5"), "text 12.5000"},
      {Col(SqlType::DateTime), Value::Text("2024-02-29 23:59:59.997"), "text 2024-02-29 23:59:59.997"},
      {Col(SqlType::DateTime), Value::Text("1753-01-01 00:00:00.000"), "text 1753-01-01 00:00:00.000"},
      {Col(SqlType::DateTime), Value::Text("2001-05-06 07:08:09.999"), "text 2001-05-06 07:08:10.000"},
      {Col(SqlType::DateTime), Value::Text("not a date"), "NULL"},
      {Col(SqlType::SmallDateTime), Value::Text("2079-06-06 23:59:00.000"), "text 2079-06-06 23:59:00.000"},
      {Col(SqlType::Date), Value::Text("0001-01-01"), "text 0001-01-01"},
      {Col(SqlType::Date), Value::Text("9999-12-31"), "text 9999-12-31"},
      {Col(SqlType::Time, 0, 0, 3), Value::Text("23:59:59.999"), "text 23:59:59.999"},
      {Col(SqlType::Time, 0, 0, 0), Value::Text("00:00:01"), "text 00:00:01"},
      {Col(SqlType::DateTime2, 0, 0, 7), Value::Text("2008-08-10 13:14:15.1234567"), "text 2008-08-10 13:14:15.1234567"},
      {Col(SqlType::DateTimeOffset, 0, 0, 2), Value::Text("2008-08-10 01:14:15.12 +05:30"),
       "text 2008-08-10 01:14:15.12 +05:30"},  // the day before in UTC
      {Col(SqlType::DateTimeOffset, 0, 0, 0), Value::Text("2008-08-10 23:00:00 -02:00"), "text 2008-08-10 23:00:00 -02:00"},
      {Col(SqlType::Date), Value::Text("no day"), "NULL"},
      {Col(SqlType::VarChar, 10), Value::Text("caf\xC3\xA9"), "text caf\xC3\xA9"},
      {Col(SqlType::VarChar, 3), Value::Text("abcdef"), "text abc"},  // never beyond the column
      {Col(SqlType::Char, 4), Value::Text("ab  "), "text ab  "},
      {Col(SqlType::NVarChar, 20), Value::Text("\xE2\x82\xAC \xF0\x9F\x98\x80"), "text \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {Col(SqlType::NChar, 2), Value::Text("xy"), "text xy"},
      {Col(SqlType::NVarChar, sql::kMaxSize), Value::Text(big), "text " + big},
      {Col(SqlType::VarChar, sql::kMaxSize), Value::Text(""), "text "},
      {Col(SqlType::VarChar, sql::kMaxSize), Value::Null(), "NULL"},
      {Col(SqlType::VarBinary, 4), Value::Binary(std::string("\x00\x01\x02", 3)), "binary of 3"},
      {Col(SqlType::VarBinary, sql::kMaxSize), Value::Binary(std::string(3 << 20, '\x7F')), "binary of 3145728"},
      {Col(SqlType::Binary, 2), Value::Null(), "NULL"},
      {Col(SqlType::UniqueIdentifier), Value::Text("{01234567-89ab-CDEF-0123-456789ABCDEF}"),
       "text 01234567-89AB-CDEF-0123-456789ABCDEF"},
      {Col(SqlType::Int), Value::Null(), "NULL"},
      {Col(SqlType::SqlVariant), Value::Int(42), "int 42"},
      {Col(SqlType::SqlVariant), Value::Text("8.00.194"), "text 8.00.194"},
      {Col(SqlType::SqlVariant), Value::Null(), "NULL"},
  };
  for (const Case& c : cases) {
    WireWriter out;
    WriteTypeInfo(out, c.column);
    WriteValue(out, c.column, c.sent);
    WireReader in(out.buffer());
    ColumnInfo type;
    Value back;
    ASSERT_NO_THROW(ReadParameter(in, &type, &back)) << Show(c.sent);
    // at_end checks that the reader used exactly the bytes the writer produced, no more and no
    // fewer.
    EXPECT_TRUE(in.at_end()) << Show(c.sent);
    EXPECT_EQ(Show(back), c.expected) << Show(c.sent).substr(0, 60);
    EXPECT_EQ(type.type, c.column.type) << Show(c.sent).substr(0, 60);
  }
}

// Clients older than TDS 7.3 know no date, time, datetime2 or datetimeoffset: they get
// the text, as nvarchar long enough for it.
TEST(TypeCodecTest, OlderClientsGetTheNewDateTypesAsText) {
  constexpr uint32_t kTds72 = 0x72090002, kTds73 = 0x730B0003;
  struct Case {
    ColumnInfo column;
    int length;
  };
  // Each length is the longest text at that scale. Date is 10 characters and time at scale 0 is 8.
  // Time at scale 7 is 8 + 1 + 7 = 16. Datetime2 at scale 3 is 10 + 1 + 12 = 23. Datetimeoffset at
  // scale 7 is 10 + 1 + 16 + 1 + 6 = 34.
  const Case cases[] = {{Col(SqlType::Date), 10}, {Col(SqlType::Time, 0, 0, 0), 8}, {Col(SqlType::Time, 0, 0, 7), 16},
                        {Col(SqlType::DateTime2, 0, 0, 3), 23}, {Col(SqlType::DateTimeOffset, 0, 0, 7), 34}};
  for (const Case& c : cases) {
    ColumnInfo old = ForClient(c.column, kTds72);
    EXPECT_EQ(old.type, SqlType::NVarChar);
    EXPECT_EQ(old.size, c.length);
    EXPECT_EQ(ForClient(c.column, kTds73).type, c.column.type);
  }
  EXPECT_EQ(ForClient(Col(SqlType::SmallDateTime), kTds72).type, SqlType::SmallDateTime);  // an old type
}

// The value's variant_type picks the base type written inside the variant, and ReadParameter must
// restore it. Time and offset values come back with seven fractional digits, and a float 5 of base
// money comes back as "5.0000".
TEST(TypeCodecTest, VariantKeepsItsBaseType) {
  struct Case {
    SqlType base;
    Value value;
    std::string expected;  // Show() of what reads back
  };
  const Case cases[] = {
      {SqlType::DateTime, Value::Text("2020-01-02 03:04:05.000"), "text 2020-01-02 03:04:05.000"},
      {SqlType::Numeric, Value::Text("-12.345"), "text -12.345"},
      {SqlType::Money, Value::Float(5), "text 5.0000"},  // money stays a number inside the engine
      {SqlType::SmallDateTime, Value::Text("2020-01-02 03:04:00.000"), "text 2020-01-02 03:04:00.000"},
      {SqlType::Date, Value::Text("2020-01-02"), "text 2020-01-02"},
      {SqlType::Time, Value::Text("03:04:05.123"), "text 03:04:05.1230000"},
      {SqlType::DateTime2, Value::Text("2020-01-02 03:04:05.1234567"), "text 2020-01-02 03:04:05.1234567"},
      {SqlType::DateTimeOffset, Value::Text("2020-01-02 03:04:05 +02:00"), "text 2020-01-02 03:04:05.0000000 +02:00"},
  };
  for (const Case& c : cases) {
    Value v = c.value;
    v.variant_type = c.base;
    WireWriter out;
    WriteTypeInfo(out, Col(SqlType::SqlVariant));
    WriteValue(out, Col(SqlType::SqlVariant), v);
    WireReader in(out.buffer());
    ColumnInfo type;
    Value back;
    ReadParameter(in, &type, &back);
    ASSERT_TRUE(back.variant_type) << c.expected;
    EXPECT_EQ(*back.variant_type, c.base) << c.expected;
    EXPECT_EQ(Show(back), c.expected);
  }
}

TEST(TypeCodecTest, DateTimeWireValues) {
  // The outputs start with values the calls must overwrite, so a call that leaves them untouched
  // fails the test.
  int32_t days = -1;
  uint32_t ticks = 1;
  ASSERT_TRUE(DateTimeToWire("1900-01-01 00:00:00.000", &days, &ticks));
  EXPECT_EQ(days, 0);
  EXPECT_EQ(ticks, 0u);
  ASSERT_TRUE(DateTimeToWire("1900-01-02 00:00:01.000", &days, &ticks));
  EXPECT_EQ(days, 1);
  // Ticks run at 300 per second, so one second after midnight is 300. Days count from 1900-01-01,
  // so the day before it is -1, and a date with no time is accepted.
  EXPECT_EQ(ticks, 300u);
  ASSERT_TRUE(DateTimeToWire("1899-12-31", &days, &ticks));
  EXPECT_EQ(days, -1);
  EXPECT_FALSE(DateTimeToWire("2020-13-01 00:00:00", &days, &ticks));
}

TEST(TypeCodecTest, NumberBeyondItsPrecisionGoesOutAsNull) {
  WireWriter out;
  WriteValue(out, Col(SqlType::Numeric, 0, 38, 0), Value::Text(std::string(40, '9')));
  // Forty nines do not fit precision 38, so only a single zero byte goes out for the value.
  EXPECT_EQ(out.buffer(), std::string(1, '\0'));
}

// Newer date and time types arrive as their own types, in the engine's text of each.
TEST(TypeCodecTest, DateAndTimeParametersOfNewerTypes) {
  // The low n bytes of v, least significant first.
  auto le = [](uint64_t v, int n) {
    std::string b;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
    return b;
  };
  const uint32_t day = 737483;         // 2020-02-29, counted from 0001-01-01
  // 13 h is 46800000 ms, 14 min is 840000 ms and 15.123 s is 15123 ms, which sum to 47655123. At
  // scale 0 the same time is 47655 seconds.
  const uint64_t millis = 47655123;    // 13:14:15.123 at scale 3
  struct Case {
    std::string wire;
    SqlType type;
    std::string expected;
  };
  // Each length byte equals the bytes that follow it: 7 = 4 time + 3 date, and 9 adds a 2-byte
  // offset of 60 minutes, which turns 13:14 UTC into 14:14 local. A length of 0 reads as NULL.
  const Case cases[] = {
      {std::string("\x2A\x03\x07", 3) + le(millis, 4) + le(day, 3), SqlType::DateTime2, "2020-02-29 13:14:15.123"},
      {std::string("\x28\x03", 2) + le(day, 3), SqlType::Date, "2020-02-29"},
      {std::string("\x29\x00\x03", 3) + le(47655, 3), SqlType::Time, "13:14:15"},
      // UTC on the wire, local time with its offset in the text.
      {std::string("\x2B\x03\x09", 3) + le(millis, 4) + le(day, 3) + le(60, 2), SqlType::DateTimeOffset,
       "2020-02-29 14:14:15.123 +01:00"},
      {std::string("\x2A\x07\x00", 3), SqlType::DateTime2, "NULL"},
  };
  for (const Case& c : cases) {
    WireReader in(c.wire);
    ColumnInfo type;
    Value v;
    ASSERT_NO_THROW(ReadParameter(in, &type, &v)) << c.expected;
    EXPECT_EQ(type.type, c.type);
    EXPECT_EQ(Show(v), v.is_null() ? "NULL" : "text " + c.expected);
    EXPECT_TRUE(in.at_end());
  }
  // The date case counts 3652059 days, one past the last day, 9999-12-31.
  const std::string wrongs[] = {
      std::string("\x2A\x03\x05", 3) + le(0, 5),  // 5 bytes where scale 3 needs 7
      // a day after 9999-12-31: its ticks would overflow once the offset is applied
      std::string("\x2B\x03\x09", 3) + le(millis, 4) + le(0xF00000, 3) + le(60, 2),
      std::string("\x28\x03", 2) + le(3652059, 3),
  };
  for (const std::string& wire : wrongs) {
    WireReader in(wire);
    ColumnInfo type;
    Value v;
    EXPECT_THROW(ReadParameter(in, &type, &v), ProtocolError);
  }
}

TEST(TypeCodecTest, MalformedParametersThrow) {
  const std::string cases[] = {
      std::string("\x26\x04\x05", 3),                 // int of 5 bytes
      std::string("\x26\x04\x04\x01", 4),             // int cut short
      std::string("\xE7\x10\x00" "\x09\x04\xD0\x00\x34" "\x20\x00", 10),  // nvarchar longer than sent
      std::string("\xA7\xFF\xFF" "\x09\x04\xD0\x00\x34" "\x03\x00\x00\x00\x00\x00\x00\x00" "\x05\x00\x00\x00" "ab", 22),
      std::string("\x6C\x11\x40\x00\x05\x01\x00\x00\x00\x00", 10),   // precision 64
      std::string("\xF1\x00", 2),                     // xml: not supported
  };
  // Each malformed parameter must throw rather than return a value.
  for (const std::string& c : cases) {
    WireReader in(c);
    ColumnInfo type;
    Value v;
    EXPECT_THROW(ReadParameter(in, &type, &v), ProtocolError);
  }
}

}  // namespace
}  // namespace standin::tds
