// The command a certificate refusal names: pasted into a shell, it reaches the server's
// entry whatever its name holds.
#include <gtest/gtest.h>

#include "cli/ServerSession.h"

namespace cli {
namespace {

TEST(TrustCommand, ANameTheShellWouldSplitOrExpandIsQuoted) {
  const struct {
    const char* name;
    const char* word;
  } cases[] = {
      {"e2e", "e2e"},
      {"127.0.0.1,1433", "127.0.0.1,1433"},
      {"(local)\\TOURA", "'(local)\\TOURA'"},
      {"night shift", "'night shift'"},
      {"it's", "'it'\\''s'"},
      {"$HOME", "'$HOME'"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TrustCommand(c.name, "AB:CD"), std::string("arkwell servers trust ") + c.word + " --fingerprint AB:CD")
        << c.name;
}

}  // namespace
}  // namespace cli
