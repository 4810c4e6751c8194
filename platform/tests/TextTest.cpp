#include "platform/Text.h"

#include <gtest/gtest.h>

namespace {

struct Pair {
  const char* a;
  const char* b;
  bool same;
};

TEST(Text, SameTextFoldsOnlyAsciiLetters) {
  const Pair cases[] = {
      {"", "", true},
      {"Master", "MASTER", true},
      {"(local)", "(LOCAL)", true},
      {"Sales", "Sales_EU", false},   // a prefix is no match
      {"Sales_EU", "Sales", false},
      {"a[", "A{", false},            // '[' and '{' are 32 apart but no letters
      {"@", "`", false},
      {"Stra\xC3\x9F" "e", "STRA\xC3\x9F" "E", true},  // UTF-8 bytes stay as they are
      {"\xC3\xA9", "\xC3\x89", false},                  // é and É: not ASCII, not folded
  };
  for (const Pair& c : cases) {
    EXPECT_EQ(platform::SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(platform::SameText(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

TEST(Text, StartsWithTextAndFolding) {
  EXPECT_TRUE(platform::StartsWithText("TCP:host,1433", "tcp:"));
  EXPECT_TRUE(platform::StartsWithText("abc", ""));
  EXPECT_FALSE(platform::StartsWithText("tc", "tcp:"));
  EXPECT_FALSE(platform::StartsWithText("np:host", "tcp:"));
  EXPECT_EQ(platform::UpperText("Sales_eu-1\xC3\xA9"), "SALES_EU-1\xC3\xA9");
  EXPECT_EQ(platform::LowerText("Sales_EU-1\xC3\x89"), "sales_eu-1\xC3\x89");
}

}  // namespace
