#pragma once
// Questions a command asks the user on the terminal before it does what cannot be undone.
// Single-threaded (one prompt at a time).
#include <string>

namespace cli {

// Whether Answer says yes: "y" or "yes", letter case and blanks around it aside.
bool IsYes(const std::string& Answer);

// Asks Question, followed by "? [y/N] ", on the terminal; true when the answer says yes.
// No answer (the input ended) is no.
// REQUIRES: standard input is a terminal (platform::IsTerminal(0)); without one nobody can
// be asked, and the caller refuses or goes on without asking.
bool Confirm(const std::string& Question);

}  // namespace cli
