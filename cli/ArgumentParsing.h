#pragma once
// The option values of the server commands that the command line's parser hands over as
// text: a retention ("7d"), a local time, a file move ("LOGICAL=PATH"). Each is read whole
// or refused with TFailure(the option's own text, kExitUsage), so a command checks them
// before it connects or asks anything. Pure functions; any thread.
#include <optional>
#include <string>
#include <vector>

namespace cli {

// How long older backups are kept, as the backup job holds it.
struct TRetention {
  int Count = 0;  // 1 or more
  int Unit = 0;   // 0 hours, 1 days, 2 weeks, 3 months
};

// "12h", "7d", "2w", "3m": digits, then one unit letter. Throws TFailure(kBadRetention).
TRetention ParseRetention(const std::string& Text);

// "YYYY-MM-DD[ HH:MM[:SS]]" ("T" may stand for the blank; month, day and the time's fields
// take one digit or two) as a day number of local time. nullopt when Text is anything
// else: a date that does not exist, a field out of range, a sign, text after it (a "Z"
// or an offset would make it no local time).
std::optional<double> ParseLocalTime(const std::string& Text);

// An option that takes a local time: nullopt when it was not given (empty), else its day
// number. Throws TFailure(Refusal) when Text is no local time.
std::optional<double> LocalTimeOption(const std::string& Text, const char* Refusal);

// A database file of a backup put elsewhere by a restore.
struct TMove {
  std::string LogicalName;
  std::string Path;
};

// "LOGICAL=PATH", split at the first "=" (a path may hold more). Throws TFailure(kBadMove
// and the text) when either side is empty.
TMove ParseMove(const std::string& Text);
std::vector<TMove> ParseMoves(const std::vector<std::string>& Texts);

}  // namespace cli
