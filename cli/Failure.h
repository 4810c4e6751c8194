#pragma once
// A command that cannot go on: the exit code and the text for standard error, which names
// the cause (and the file, when one is at fault).
#include <stdexcept>
#include <string>

#include "cli/ExitCodes.h"

namespace cli {

class TFailure : public std::runtime_error {
 public:
  explicit TFailure(const std::string& Message, int ExitCode = kExitFailed)
      : std::runtime_error(Message), FExitCode(ExitCode) {}
  int ExitCode() const { return FExitCode; }

 private:
  int FExitCode;
};

}  // namespace cli
