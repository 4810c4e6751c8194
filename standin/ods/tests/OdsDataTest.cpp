// Conversions between ODS byte layouts, text and engine values (srv_convert and the
// parameter and column paths share them).
#include <gtest/gtest.h>

#include <cstring>

#include "ods/srv.h"
#include "standin/ods/OdsData.h"

namespace standin::ods {
namespace {

// Copies the value's in-memory bytes in host order, so expectations match the native layout that
// srv_convert reads and writes.
template <typename T>
std::string Bytes(T v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

struct ConvertCase {
  const char* name;
  int src_type;
  std::string src;
  int dest_type;
  // The destination capacity passed to srv_convert.
  int dest_len;
  int expected_len;      // -1: the conversion fails
  std::string expected;  // the bytes written
};

TEST(SrvConvert, TableOfConversions) {
  // One day at a time from day 0 (1900-01-01, as 1899-12-30 parsing to -2 shows) and ticks of
  // 1/300 s: 36524 days is 2000-01-01, and 300*3600 + 150 ticks is 01:00:00.500.
  DBDATETIME when{36524, 300 * 3600 + 150};
  std::vector<ConvertCase> cases{
      {"int to char", SRVINT4, Bytes<int32_t>(-42), SRVCHAR, 10, 3, "-42"},
      {"char to int", SRVCHAR, " 1234 ", SRVINT4, 4, 4, Bytes<int32_t>(1234)},
      {"char to int, not a number", SRVCHAR, "12a", SRVINT4, 4, -1, ""},
      {"char to tinyint overflow", SRVCHAR, "256", SRVINT1, 1, -1, ""},
      {"char to smallint", SRVCHAR, "-32768", SRVINT2, 2, 2, Bytes<int16_t>(-32768)},
      {"char to binary reads hex", SRVCHAR, "0x0aFf", SRVBINARY, 10, 2, "\x0a\xff"},
      {"char to binary without 0x", SRVCHAR, "abc", SRVBIGVARBINARY, 10, 2, "\x0a\xbc"},
      {"binary to char writes hex", SRVBINARY, "\x01\xab", SRVCHAR, 10, 4, "01ab"},
      {"char does not fit", SRVCHAR, "abcdef", SRVCHAR, 3, -1, ""},
      {"char to datetime, XML form", SRVCHAR, "2000-01-01T01:00:00.500Z", SRVDATETIME, 8, 8, Bytes(when)},
      {"char to datetime, date only", SRVCHAR, "2000-01-01", SRVDATETIME, 8, 8, Bytes(DBDATETIME{36524, 0})},
      {"char to datetime, bad month", SRVCHAR, "2000-13-01", SRVDATETIME, 8, -1, ""},
      {"datetime to char", SRVDATETIME, Bytes(when), SRVCHAR, 30, 23, "2000-01-01 01:00:00.500"},
      {"int to float", SRVINT4, Bytes<int32_t>(3), SRVFLT8, 8, 8, Bytes<double>(3.0)},
      {"float to char", SRVFLT8, Bytes<double>(1.5), SRVCHAR, 10, 3, "1.5"},
      {"char to money", SRVCHAR, "-1.23456", SRVMONEY, 8, 8, Bytes(DBMONEY{-1, static_cast<ULONG>(-12346)})},
      {"money to char", SRVMONEY, Bytes(DBMONEY{0, 15000}), SRVCHAR, 20, 6, "1.5000"},
      {"int to bit", SRVINT4, Bytes<int32_t>(9), SRVBIT, 1, 1, "\x01"},
      {"int to intn of 8", SRVINT4, Bytes<int32_t>(-1), SRVINTN, 8, 8, Bytes<int64_t>(-1)},
      {"unknown type", 200, "x", SRVCHAR, 10, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char dest[64];
    // The 0x55 filler means any byte srv_convert writes beyond its returned length goes unchecked
    // but cannot pass for an expected value.
    std::memset(dest, 0x55, sizeof dest);
    std::string src = c.src;
    int len = srv_convert(nullptr, c.src_type, src.data(), static_cast<DBINT>(src.size()), c.dest_type, dest,
                          c.dest_len);
    EXPECT_EQ(len, c.expected_len);
    // Failing cases return -1 and zero-length results have no bytes to compare, so only positive
    // lengths are checked.
    if (len > 0) {
      EXPECT_EQ(std::string(dest, static_cast<size_t>(len)), c.expected);
    }
  }
}

TEST(SrvConvert, NullTerminationAndNull) {
  char dest[16];
  std::memset(dest, 'x', sizeof dest);
  char src[] = "abc";
  // SRV_NULLTERM makes the source length its strlen (3), and a destination length of -1 asks for a
  // terminating zero, which EXPECT_STREQ relies on.
  EXPECT_EQ(srv_convert(nullptr, SRVCHAR, src, SRV_NULLTERM, SRVCHAR, dest, -1), 3);
  EXPECT_STREQ(dest, "abc");
  // A source length of 0 stands for a NULL value, which converts to 0 bytes rather than failing.
  EXPECT_EQ(srv_convert(nullptr, SRVCHAR, src, 0, SRVINT4, dest, 4), 0);  // NULL in, nothing out
  EXPECT_EQ(srv_convert(nullptr, SRVCHAR, src, 3, SRVINT4, nullptr, 4), -1);
}

// Ticks of 1/300 s cannot hold every millisecond, so these texts use values that survive a round
// trip: .997 is 299 ticks, which formats back as .997.
TEST(OdsData, DateTimeTextRoundTripsAtItsPrecision) {
  for (const char* text : {"1753-01-01 00:00:00.000", "1899-12-30 00:00:00.000", "2008-02-29 23:59:59.997",
                           "2024-07-15 12:34:56.123"}) {
    SCOPED_TRACE(text);
    auto d = ParseDateTime(text);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(FormatDateTime(d->days, d->ticks), text);
  }
  EXPECT_EQ(ParseDateTime("1899-12-30")->days, -2);
  // Rejected in turn: empty text, February 29 of a non-leap year, a year before 1753, hour 24, and
  // trailing characters.
  for (const char* bad : {"", "2001-02-29", "1600-01-01", "2000-01-01 24:00", "2000-01-01 10:00junk"})
    EXPECT_FALSE(ParseDateTime(bad).has_value()) << bad;
}

TEST(OdsData, Utf16RoundTripWithSurrogatePairs) {
  std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
  std::string utf16 = Utf8ToUtf16Le(text);
  // The 2-, 3- and 4-byte UTF-8 characters become one, one and two UTF-16 units, so the four
  // characters make 5 units, or 10 bytes.
  EXPECT_EQ(utf16.size(), 2u * 5);
  EXPECT_EQ(Utf16LeToUtf8(utf16), text);
  // An unpaired high surrogate decodes to U+FFFD instead of failing.
  EXPECT_EQ(Utf16LeToUtf8(std::string("\x00\xD8", 2)), "\xEF\xBF\xBD");  // a lone surrogate
}

TEST(OdsData, ParameterTypesAsExtendedProceduresSeeThem) {
  struct Case { sql::SqlType type; int size; int ods_type; uint32_t max_len; };
  // Maximum lengths are in bytes, so NVarChar(4000) reports 8000, and kMaxSize reports 0x7FFFFFFF;
  // fixed-size ints, datetime and bit map to their nullable N types.
  for (const Case& c : {Case{sql::SqlType::VarChar, 8000, SRVBIGVARCHAR, 8000},
                        Case{sql::SqlType::Char, 10, SRVBIGCHAR, 10},
                        Case{sql::SqlType::NVarChar, 4000, SRVNVARCHAR, 8000},
                        Case{sql::SqlType::VarChar, sql::kMaxSize, SRVBIGVARCHAR, 0x7FFFFFFF},
                        Case{sql::SqlType::Binary, 16, SRVBIGBINARY, 16},
                        Case{sql::SqlType::Int, 4, SRVINTN, 4},
                        Case{sql::SqlType::BigInt, 8, SRVINTN, 8},
                        Case{sql::SqlType::DateTime, 8, SRVDATETIMN, 8},
                        Case{sql::SqlType::Bit, 1, SRVBITN, 1}}) {
    sql::ColumnInfo info;
    info.type = c.type;
    info.size = c.size;
    EXPECT_EQ(OdsTypeOf(info), c.ods_type) << static_cast<int>(c.type);
    EXPECT_EQ(OdsMaxLength(info), c.max_len) << static_cast<int>(c.type);
  }
}

TEST(OdsData, NumericAndMoneyValuesKeepTheirDigits) {
  // Length -1 lets WriteDatum choose the size; reading it back must keep the scale, trailing zeros
  // included.
  auto bytes = WriteDatum(Datum::Decimal("-123.4500"), SRVNUMERICN, -1);
  ASSERT_TRUE(bytes.has_value());
  auto back = ReadDatum(SRVNUMERICN, bytes->data(), static_cast<int>(bytes->size()));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->s, "-123.4500");
  // The smallest money value, INT64_MIN ten-thousandths, checks that the 64-bit split into two
  // 32-bit halves survives the sign.
  auto money = WriteDatum(Datum::Decimal("-922337203685477.5808"), SRVMONEY, -1);
  ASSERT_TRUE(money.has_value());
  EXPECT_EQ(ReadDatum(SRVMONEY, money->data(), 8)->s, "-922337203685477.5808");
}

}  // namespace
}  // namespace standin::ods
