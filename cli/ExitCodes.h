#pragma once
// What the program `arkwell` returns, as its manual page documents it.

namespace cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailed = 1;   // the operation ran and failed (a file, a password)
inline constexpr int kExitUsage = 2;    // the command line was wrong; nothing was done
inline constexpr int kExitStopped = 3;  // the operation was stopped before it ended

}  // namespace cli
