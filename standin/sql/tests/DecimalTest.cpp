/*
 * Tests the Decimal type: parsing plain decimal text and writing it back with its scale, building
 * values from integers and doubles, rescaling with rounding or truncation, precision checks, exact
 * arithmetic with cut division and remainder, and comparing by value whatever the scale. The
 * helper D parses operands that must be valid, so each test can build them inline.
 */
#include <gtest/gtest.h>

#include "standin/sql/eval/Decimal.h"

namespace standin::sql {
namespace {

// Uses EXPECT rather than ASSERT so a failed parse is reported and the test goes on, with a
// default Decimal returned in place of the value.
Decimal D(const char* text) {
  std::optional<Decimal> d = Decimal::Parse(text);
  EXPECT_TRUE(d) << text;
  return d.value_or(Decimal());
}

TEST(DecimalTest, ParsesOnlyPlainDecimalsAndWritesTheirScale) {
  const struct {
    const char* in;
    // Null marks text Parse must refuse. Otherwise this is the expected ToText: its scale is the
    // count of digits typed after the point, leading zeros, blanks and a plus sign are dropped,
    // and -0.00 is written without its sign.
    const char* out;  // nullptr: refused
  } cases[] = {
      {"1.50", "1.50"}, {" -0012.3 ", "-12.3"}, {"+.5", "0.5"}, {"5.", "5"}, {"-0.00", "0.00"},
      {"0", "0"}, {"99999999999999999999999999999999999999", "99999999999999999999999999999999999999"},
      {"", nullptr}, {".", nullptr}, {"1e5", nullptr}, {"1.2.3", nullptr}, {"- 1", nullptr}, {"0x10", nullptr},
  };
  for (const auto& c : cases) {
    std::optional<Decimal> d = Decimal::Parse(c.in);
    if (!c.out) {
      EXPECT_FALSE(d) << c.in;
      continue;
    }
    ASSERT_TRUE(d) << c.in;
    EXPECT_EQ(d->ToText(), c.out) << c.in;
  }
  // INT64_MIN is the one int64 whose magnitude does not fit in an int64, so this checks that
  // FromInt keeps it exact.
  EXPECT_EQ(Decimal::FromInt(INT64_MIN).ToText(), "-9223372036854775808");
  // The expected text is 0.1, not the long binary expansion of the double.
  EXPECT_EQ(Decimal::FromDouble(0.1).ToText(), "0.1");
  EXPECT_EQ(Decimal::FromDouble(-1.5e20).ToText(), "-150000000000000000000");
  EXPECT_EQ(Decimal::FromDouble(2.5e-7).ToText(), "0.00000025");
}

TEST(DecimalTest, RescalingRoundsHalfAwayFromZeroOrCuts) {
  // Half away from zero: 9.995 carries into a new integer digit, giving 10.00 at scale 2, and the
  // negative value mirrors it.
  EXPECT_EQ(D("9.995").Rescaled(2).ToText(), "10.00");
  EXPECT_EQ(D("-9.995").Rescaled(2).ToText(), "-10.00");
  EXPECT_EQ(D("1.994").Rescaled(2).ToText(), "1.99");
  EXPECT_EQ(D("-0.004").Rescaled(2).ToText(), "0.00");  // no negative zero
  EXPECT_EQ(D("9.999").Rescaled(0, Decimal::Rounding::Truncate).ToText(), "9");
  EXPECT_EQ(D("1.5").Rescaled(4).ToText(), "1.5000");
  EXPECT_TRUE(D("999.99").FitsPrecision(5));
  // 999.995 rounds to 1000.00, six digits, which no longer fit precision 5, while 999.99 does.
  EXPECT_FALSE(D("999.995").Rescaled(2).FitsPrecision(5));
  // A value below the int64 range gives nullopt; -9223372036854775808.9 truncates toward zero to
  // exactly INT64_MIN.
  EXPECT_EQ(D("-12345678901234567890.5").TruncatedInt(), std::nullopt);
  EXPECT_EQ(D("-9223372036854775808.9").TruncatedInt(), INT64_MIN);
}

TEST(DecimalTest, ArithmeticIsExactAndDivisionCuts) {
  EXPECT_EQ((D("0.1") + D("0.2")).ToText(), "0.3");
  EXPECT_EQ((D("1.05") - D("2.1")).ToText(), "-1.05");
  EXPECT_EQ((D("-1234567890123456789.5") * D("2")).ToText(), "-2469135780246913579.0");
  // The quotient is cut at the given scale, so 2/3 gives 0.666666 rather than ending in 7.
  // Dividing by a zero of any scale gives no value.
  EXPECT_EQ(Decimal::Divide(D("2"), D("3"), 6)->ToText(), "0.666666");
  EXPECT_EQ(Decimal::Divide(D("-1"), D("0.003"), 2)->ToText(), "-333.33");
  EXPECT_EQ(Decimal::Divide(D("0"), D("7"), 3)->ToText(), "0.000");
  EXPECT_FALSE(Decimal::Divide(D("1"), D("0.00"), 2));
  // The remainder takes the sign of the dividend: -10.5 by 3 is -1.5, and 10.5 by -3 is 1.5.
  EXPECT_EQ(Decimal::Remainder(D("-10.5"), D("3"))->ToText(), "-1.5");
  EXPECT_EQ(Decimal::Remainder(D("10.5"), D("-3"))->ToText(), "1.5");
  EXPECT_FALSE(Decimal::Remainder(D("1"), D("0")));
}

// Trailing zeros and the sign of zero do not change the order, and the last case needs 30 digits
// to see its difference.
TEST(DecimalTest, ComparesByValueWhateverTheScale) {
  EXPECT_EQ(Compare(D("1.5"), D("1.500")), 0);
  EXPECT_LT(Compare(D("9.99"), D("10")), 0);
  EXPECT_LT(Compare(D("-10"), D("-9.99")), 0);
  EXPECT_EQ(Compare(D("-0.0"), D("0")), 0);
  EXPECT_GT(Compare(D("12345678901234567890.0000000001"), D("12345678901234567890")), 0);
}

}  // namespace
}  // namespace standin::sql
