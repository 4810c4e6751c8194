// A command's boundary: a failure it raised is told as it is, a callee's bare error as the
// command's, with what it works on, and neither ends the program.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "cli/commands/CommandResults.h"

namespace cli {
namespace {

template <class TError>
std::pair<int, std::string> Reported(const TError& Error) {
  std::ostringstream errors;
  int code = -1;
  try {
    throw Error;
  } catch (...) {
    code = ReportCaught("e2e", errors);
  }
  return {code, errors.str()};
}

TEST(ReportCaught, AFailureKeepsItsTextAndCodeAndABareErrorIsTheContextsFailure) {
  EXPECT_EQ(Reported(TFailure("e2e: no backup job named x")),
            std::make_pair(kExitFailed, std::string("arkwell: e2e: no backup job named x\n")));
  EXPECT_EQ(Reported(TFailure("--move takes LOGICAL=PATH: x", kExitUsage)),
            std::make_pair(kExitUsage, std::string("arkwell: --move takes LOGICAL=PATH: x\n")));
  EXPECT_EQ(Reported(std::runtime_error("the connection was lost")),
            std::make_pair(kExitFailed, std::string("arkwell: e2e: the connection was lost\n")));
  EXPECT_EQ(Reported(std::out_of_range("vector")), std::make_pair(kExitFailed, std::string("arkwell: e2e: vector\n")));
}

}  // namespace
}  // namespace cli
