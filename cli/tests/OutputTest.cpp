// The table the command line prints: one row a record, whatever its values hold.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/Output.h"

namespace cli {
namespace {

TEST(PrintTable, LineEndsAndTabsInsideAValueBecomeOneSpaceEach) {
  const struct {
    const char* value;
    const char* shown;
  } cases[] = {
      {"Backing up Sample (full database) to\r\n/tmp/Sample.akb\r\n", "Backing up Sample (full database) to /tmp/Sample.akb"},
      {"a\t\tb", "a b"},
      {"a \r\nb", "a b"},
      {"\r\nfirst", "first"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    PrintTable(out, {TRecord().Add("message", c.value).Add("ok", true)}, false);
    EXPECT_EQ(out.str(), std::string(c.shown) + "\tyes\n") << c.value;
  }
}

}  // namespace
}  // namespace cli
