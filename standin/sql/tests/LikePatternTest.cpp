/*
 * Runs LikeMatch over a table of text, pattern and optional escape cases and compares each result
 * with the expected match. The cases cover % and _, bracket sets, ranges, negation, literal
 * brackets, escape characters, and letters that differ only in case or accent. A second test
 * checks that an escape longer than one character raises SqlError 506.
 */
#include "standin/sql/eval/LikePattern.h"

#include <gtest/gtest.h>

#include "standin/sql/eval/Values.h"

namespace standin::sql {
namespace {

struct LikeCase {
  const char* text;
  const char* pattern;
  const char* escape;  // nullptr: none
  bool matches;
};

TEST(LikePatternTest, PatternsMatchAsTheServerDoes) {
  // Inside brackets a lone ] or a trailing - is literal, and an unclosed [ is matched as plain
  // text. Bracketing % or _ makes it literal without needing an escape.
  const LikeCase cases[] = {
      {"abc", "abc", nullptr, true},       {"ABC", "abc", nullptr, true},        // case-insensitive
      {"abc", "a%", nullptr, true},        {"abc", "%c", nullptr, true},         {"abc", "%b%", nullptr, true},
      {"abc", "%d%", nullptr, false},      {"", "%", nullptr, true},             {"", "_", nullptr, false},
      {"abc", "a_c", nullptr, true},       {"ac", "a_c", nullptr, false},        {"aXbXc", "a%b%c", nullptr, true},
      {"b", "[abc]", nullptr, true},       {"d", "[abc]", nullptr, false},       {"B", "[a-c]", nullptr, true},
      {"x1", "x[0-9]", nullptr, true},     {"xa", "x[0-9]", nullptr, false},     {"b", "[^a]", nullptr, true},
      {"a", "[^a]", nullptr, false},       {"-", "[a-]", nullptr, true},         {"]", "[]]", nullptr, true},
      {"50%", "50[%]", nullptr, true},     {"501", "50[%]", nullptr, false},     {"a[b", "a[b", nullptr, true},
      {"50%", "50!%", "!", true},          {"501", "50!%", "!", false},          {"a_b", "a\\_b", "\\", true},
      {"axb", "a\\_b", "\\", false},       {"é", "É", nullptr, true},            {"ün", "_n", nullptr, true},
      {"msdb_backup.akb", "%[_]backup.akb", nullptr, true},
  };
  for (const LikeCase& c : cases) {
    // A null escape becomes an empty optional, which is how LikeMatch is told that there is no
    // escape character.
    std::optional<std::string> escape;
    if (c.escape) escape = c.escape;
    EXPECT_EQ(LikeMatch(c.text, c.pattern, escape), c.matches) << "'" << c.text << "' LIKE '" << c.pattern << "'";
  }
}

TEST(LikePatternTest, AnEscapeOfMoreThanOneCharacterIsRefused) {
  try {
    // If LikeMatch returns instead of throwing, FAIL marks the test as failed.
    LikeMatch("a", "a", std::string("!!"));
    FAIL() << "no error";
  } catch (const SqlError& e) {
    EXPECT_EQ(e.number, 506);
  }
}

}  // namespace
}  // namespace standin::sql
