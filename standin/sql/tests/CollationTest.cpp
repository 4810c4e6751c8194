#include <gtest/gtest.h>

#include "standin/sql/eval/Collation.h"

namespace standin::sql {
namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(CollationTest, CaseAndTrailingBlanksDoNotCountAndPunctuationSortsFirst) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"abc", "ABC", 0},      {"abc  ", "abc", 0},    {" abc", "abc", -1},  // leading blanks count
      {"a", "B", -1},         {"_x", "1", -1},        {"9", "a", -1},
      {"ab", "abc", -1},      {"", "   ", 0},         {"\xC3\xA9", "\xC3\x89", 0},  // é and É
      {"e", "\xC3\xA9", -1},  {"z", "\xC3\xA9", -1},  // accents count, after the plain letters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(CompareText(c.a, c.b)), c.order) << "'" << c.a << "' vs '" << c.b << "'";
    EXPECT_EQ(Sign(CompareText(c.b, c.a)), -c.order) << "'" << c.b << "' vs '" << c.a << "'";
  }
}

}  // namespace
}  // namespace standin::sql
