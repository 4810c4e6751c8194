// The answers a yes-or-no question takes as yes: only a y or a yes, however typed.
#include <gtest/gtest.h>

#include "cli/Prompt.h"

namespace cli {
namespace {

TEST(IsYes, AYOrAYesInAnyLetterCaseBetweenBlanks) {
  for (const char* answer : {"y", "yes", "Y", "YES", "Yes", " y", "yes ", "\tyes\t"})
    EXPECT_TRUE(IsYes(answer)) << '"' << answer << '"';
  for (const char* answer : {"", " ", "n", "no", "N", "ye", "yess", "y es", "yes please", "j", "1", "true"})
    EXPECT_FALSE(IsYes(answer)) << '"' << answer << '"';
}

}  // namespace
}  // namespace cli
