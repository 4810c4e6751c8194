// The option values the server commands read themselves: what each takes, and the text
// and exit code of what it refuses.
#include <gtest/gtest.h>

#include "cli/ArgumentParsing.h"
#include "cli/Failure.h"
#include "cli/Texts.h"
#include "jobs/util/DayNumber.h"

namespace cli {
namespace {

// The refusal Read gives, as the command prints it; empty when it takes the text.
template <class TRead>
std::string Refusal(TRead&& Read) {
  // Any TFailure must carry the usage exit code, and its message is returned. If Read throws
  // nothing, the empty string makes an expected-text comparison fail. Exceptions of other types
  // propagate out of Refusal and fail the test.
  try {
    Read();
  } catch (const TFailure& failure) {
    EXPECT_EQ(failure.ExitCode(), kExitUsage) << failure.what();
    return failure.what();
  }
  return "";
}

// This builds the expected value with the jobs day-number helpers. The EXPECT_TRUE also fails the
// test if the date itself is invalid.
double Day(int Year, int Month, int Date, int Hour = 0, int Minute = 0, int Second = 0) {
  double value = 0;
  EXPECT_TRUE(jobs::CivilToDayNumber(Year, Month, Date, &value));
  return value + jobs::TimeToDayFraction(Hour, Minute, Second);
}

// The unit index follows h, d, w, m as 0 to 3. The nine-digit count 999999999 is still taken.
TEST(ParseRetention, ACountAndAUnitLetterInTheJobsOrder) {
  const struct {
    const char* text;
    int count, unit;
  } cases[] = {{"12h", 12, 0}, {"7d", 7, 1}, {"2w", 2, 2}, {"3m", 3, 3}, {"999999999d", 999999999, 1}};
  for (const auto& c : cases) {
    const TRetention retention = ParseRetention(c.text);
    EXPECT_EQ(retention.Count, c.count) << c.text;
    EXPECT_EQ(retention.Unit, c.unit) << c.text;
  }
}

// Besides malformed forms, zero, a capital unit letter and an eleven-digit count are refused, all
// with the same kBadRetention text.
TEST(ParseRetention, AnythingElseIsRefusedWithTheFormsItTakes) {
  // Signs and blanks too: a count is digits only.
  for (const char* text : {"", "d", "7", "0d", "-7d", "+7d", " 7d", "7 d", "7d ", "7D", "7y", "7dd", "1.5d",
                           "99999999999d"})
    EXPECT_EQ(Refusal([&] { ParseRetention(text); }), texts::kBadRetention) << '"' << text << '"';
}

// Single-digit month, day and hour are accepted. Seconds are optional, and either a blank or 'T'
// may separate the date from the time.
TEST(ParseLocalTime, ADateWithOrWithoutATimeOfDay) {
  const struct {
    const char* text;
    double day;
  } cases[] = {
      {"2024-03-05", Day(2024, 3, 5)},
      {"2024-3-5", Day(2024, 3, 5)},
      {"2024-03-05 14:30", Day(2024, 3, 5, 14, 30)},
      {"2024-03-05 14:30:59", Day(2024, 3, 5, 14, 30, 59)},
      {"2024-03-05T07:08:09", Day(2024, 3, 5, 7, 8, 9)},
      {"2024-02-29 0:0:0", Day(2024, 2, 29)},
      {"2024-12-31 23:59:59", Day(2024, 12, 31, 23, 59, 59)},
  };
  for (const auto& c : cases) {
    const std::optional<double> day = ParseLocalTime(c.text);
    ASSERT_TRUE(day) << c.text;
    EXPECT_DOUBLE_EQ(*day, c.day) << c.text;
  }
}

// Each refused text yields an empty optional rather than a TFailure. Only LocalTimeOption turns a
// refused text into a refusal.
TEST(ParseLocalTime, NoTimeOfAnotherFormOrOutOfRange) {
  for (const char* text : {
           "", "2024", "2024-03", "24-03-05", "20240-03-05", "2024-003-05", "2024/03/05",  // the date's form
           "2023-02-29", "2024-13-01", "2024-04-31", "2024-00-10",                       // no such day
           "2024-03-05 ", "2024-03-05 14", "2024-03-05 14:", "2024-03-05 14:30:", "2024-03-05x14:30",
           "2024-03-05 24:00", "2024-03-05 12:60", "2024-03-05 12:00:60",  // out of range
           "2024-03-05 -1:00", "2024-03-05 +1:00", "2024-03-05  1:00",      // signs, blanks
           "2024-03-05T14:30:00Z", "2024-03-05 14:30:00+02:00", "2024-03-05 14:30:00.5",  // no local time
       })
    EXPECT_FALSE(ParseLocalTime(text)) << '"' << text << '"';
}

// An empty text means the option was not given and yields no time, not a refusal. A wrong text is
// refused with whichever message the caller passes, kBadSince or kBadStopAt.
TEST(LocalTimeOption, NotGivenIsNoTimeAndAWrongOneIsRefusedWithTheOptionsText) {
  EXPECT_FALSE(LocalTimeOption("", texts::kBadSince));
  EXPECT_EQ(LocalTimeOption("2024-03-05", texts::kBadSince), Day(2024, 3, 5));
  EXPECT_EQ(Refusal([] { LocalTimeOption("yesterday", texts::kBadSince); }), texts::kBadSince);
  EXPECT_EQ(Refusal([] { LocalTimeOption("2024-03-05Z", texts::kBadStopAt); }), texts::kBadStopAt);
}

// Only the first '=' splits the text, so later '=' signs and blanks stay in the logical name or
// path unchanged.
TEST(ParseMove, TheLogicalNameAndThePathSplitAtTheFirstEqualsSign) {
  const struct {
    const char* text;
    const char* logical;
    const char* path;
  } cases[] = {{"Sales=/data/sales.mdf", "Sales", "/data/sales.mdf"},
               {"Sales_log=/data/a=b/log.ldf", "Sales_log", "/data/a=b/log.ldf"},
               {"My Data=/srv/my data.ndf", "My Data", "/srv/my data.ndf"}};
  for (const auto& c : cases) {
    const TMove move = ParseMove(c.text);
    EXPECT_EQ(move.LogicalName, c.logical) << c.text;
    EXPECT_EQ(move.Path, c.path) << c.text;
  }
  // An empty logical name, an empty path or no '=' at all is refused. The message is kBadMove
  // followed by the text exactly as given.
  for (const char* text : {"", "Sales", "=/data/sales.mdf", "Sales=", "="})
    EXPECT_EQ(Refusal([&] { ParseMove(text); }), std::string(texts::kBadMove) + text) << '"' << text << '"';
}

// ParseMoves stops at the first bad entry, so "B" is named and "C" is never reached. An empty list
// yields no moves.
TEST(ParseMoves, TheFirstWrongOneIsNamed) {
  EXPECT_EQ(ParseMoves({"A=/a", "B=/b"}).size(), 2u);
  EXPECT_TRUE(ParseMoves({}).empty());
  EXPECT_EQ(Refusal([] { ParseMoves({"A=/a", "B", "C"}); }), std::string(texts::kBadMove) + "B");
}

}  // namespace
}  // namespace cli
