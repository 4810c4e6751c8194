#include <gtest/gtest.h>

#include "standin/sql/eval/Collation.h"
#include "standin/sql/eval/Values.h"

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

// The case-sensitive rules order as the insensitive ones and break their ties by case, a
// small letter first; the Cyrillic collations fold Cyrillic capitals, the server's does not.
TEST(CollationTest, CaseSensitiveAndCyrillicRulesDifferOnlyWhereTheyShould) {
  struct Case {
    const char* a;
    const char* b;
    int sensitive;
    int insensitive_cyrillic;
    int server;
  };
  const Case cases[] = {
      {"abc", "ABC", -1, 0, 0},   {"Abc", "ABC", -1, 0, 0},   {"abc", "abd", -1, -1, -1},
      {"b", "ABC", 1, 1, 1},      {"abc ", "abc", 0, 0, 0},
      {"\xD0\xB4\xD0\xB0", "\xD0\x94\xD0\x90", -1, 0, 1},   // small and capital DE A
      {"\xD1\x91", "\xD0\x81", -1, 0, 1},                   // small and capital IO
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(CompareTextCaseSensitive(c.a, c.b, true)), c.sensitive) << c.a << " vs " << c.b;
    EXPECT_EQ(Sign(CompareTextCaseSensitive(c.b, c.a, true)), -c.sensitive) << c.b << " vs " << c.a;
    EXPECT_EQ(Sign(CompareText(c.a, c.b, true)), c.insensitive_cyrillic) << c.a << " vs " << c.b;
    EXPECT_EQ(Sign(CompareText(c.a, c.b)), c.server) << c.a << " vs " << c.b;
  }
}

TEST(CollationTest, ColumnCollationsAreKnownByNameOrRefused) {
  EXPECT_EQ(ColumnCollation(""), kCollationName);
  EXPECT_EQ(ColumnCollation("database_default"), kCollationName);
  EXPECT_EQ(ColumnCollation("sql_latin1_general_cp1_ci_as"), kCollationName);
  EXPECT_EQ(ColumnCollation("latin1_general_cs_as"), "Latin1_General_CS_AS");
  EXPECT_EQ(WireCollation("Cyrillic_General_CI_AS").code_page, 1251);
  EXPECT_EQ(WireCollation("").code_page, 1252);
  EXPECT_THROW(ColumnCollation("Klingon_CI_AS"), SqlError);
}

}  // namespace
}  // namespace standin::sql
