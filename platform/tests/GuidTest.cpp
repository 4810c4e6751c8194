/*
 * Checks that new GUID strings are braced, upper case, version 4 with the standard variant and
 * distinct over 1000 draws, and that recognition accepts only the braced form, in either case.
 */
#include "platform/Guid.h"

#include <gtest/gtest.h>

#include <set>

TEST(Guid, NewGuidsAreBracedUpperCaseAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string guid = platform::NewGuidString();
    ASSERT_TRUE(platform::IsGuidString(guid)) << guid;
    for (char c : guid) ASSERT_FALSE(c >= 'a' && c <= 'z') << guid;
    ASSERT_EQ(guid[15], '4') << guid;  // a random GUID says so: version 4, standard variant
    // Index 20 is the first digit of the fourth group, where the standard variant allows only 8,
    // 9, A or B.
    ASSERT_NE(std::string("89AB").find(guid[20]), std::string::npos) << guid;
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(Guid, RecognisesOnlyTheBracedForm) {
  const struct { const char* text; bool ok; } cases[] = {
      {"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}", true},
      {"{3f2504e0-4f89-11d3-9a0c-0305e82c3301}", true},
      {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", false},
      {"{3F2504E0-4F89-11D3-9A0C-0305E82C330}", false},
      {"{3F2504E0+4F89-11D3-9A0C-0305E82C3301}", false},
      {"{3F2504E0-4F89-11D3-9A0C-0305E82C33G1}", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::IsGuidString(c.text), c.ok) << c.text;
}
