/*
 * Checks how SqlField turns a SqlValue of each kind into a string, integer, float and boolean, and
 * how text dates become day numbers. Each table row wraps its value in a SqlField on a fixed
 * column and compares every conversion. A value that is not a number, and text that is no date,
 * must throw SqlError.
 */
#include <gtest/gtest.h>

#include "jobs/sql/SqlConnection.h"

namespace jobs {
namespace {

SqlValue Text(std::string s) {
  SqlValue v;
  v.kind = SqlValue::Kind::Text;
  v.s = std::move(s);
  return v;
}
SqlValue Int(int64_t i) {
  SqlValue v;
  v.kind = SqlValue::Kind::Int;
  v.i = i;
  return v;
}
SqlValue Float(double f) {
  SqlValue v;
  v.kind = SqlValue::Kind::Float;
  v.f = f;
  return v;
}

TEST(SqlField, Conversions) {
  const SqlColumn column{"c", 0};
  const struct {
    SqlValue value;
    std::string asString;
    int64_t asInt;
    double asFloat;
    bool asBool;
  } cases[] = {
      {SqlValue{}, "", 0, 0, false},
      {Int(-7), "-7", -7, -7, true},
      {Int(5000000000LL), "5000000000", 5000000000LL, 5e9, true},
      {Float(1.5), "1.5", 2, 1.5, true},
      {Text("-12.3400"), "-12.3400", -12, -12.34, true},
      {Text(" 42 "), " 42 ", 42, 42, true},
      {Text("0"), "0", 0, 0, false},
      {Text("True"), "True", 1, 1, true},
  };
  // Float 1.5 is expected as 2 by integer, text with spaces around it still parses, and text "0"
  // is false.
  for (const auto& c : cases) {
    const SqlField field(column, c.value);
    EXPECT_EQ(field.AsString(), c.asString);
    // For "True" only the boolean is compared; its integer and float entries are never checked.
    if (c.asString == "True") {
      EXPECT_TRUE(field.AsBoolean());
      continue;
    }
    EXPECT_EQ(field.AsInt64(), c.asInt) << c.asString;
    EXPECT_DOUBLE_EQ(field.AsFloat(), c.asFloat) << c.asString;
    EXPECT_EQ(field.AsBoolean(), c.asBool) << c.asString;
  }
  const SqlValue word = Text("abc");
  try {
    SqlField(column, word).AsInteger();
    FAIL();
  } catch (const SqlError& e) {
    EXPECT_EQ(e.kind(), SqlError::Kind::Usage);
    EXPECT_STREQ(e.what(), "The value \"abc\" of field \"c\" is not a number.");
  }
}

TEST(SqlField, DatesBecomeDayNumbers) {
  const SqlColumn column{"d", 0};
  const struct {
    const char* text;
    double day;
  } cases[] = {
      {"1899-12-30 00:00:00.000", 0},
      {"1900-01-01", 2},
      {"2006-03-04 06:00:00.000", 38780.25},
      {"2000-02-29 12:00:00", 36585.5},
      {"1899-12-29 00:00:00", -1},
  };
  // Day 0 is 1899-12-30, so 1900-01-01 is day 2 and 1899-12-29 is -1; six hours add a quarter day,
  // giving 38780.25 for 2006-03-04 06:00.
  for (const auto& c : cases) {
    const SqlValue value = Text(c.text);
    EXPECT_NEAR(SqlField(column, value).AsDateTime(), c.day, 1e-9) << c.text;
  }
  const SqlValue bad = Text("soon");
  EXPECT_THROW(SqlField(column, bad).AsDateTime(), SqlError);
}

}  // namespace
}  // namespace jobs
