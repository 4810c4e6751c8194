#pragma once
// The agent's command verbs: a command text is a verb followed by double-quoted
// parameters ("Backup \"0A1B...\""). Within and outside quotes "#" takes the next
// character literally. Pure functions; any thread.
#include <array>
#include <cstdint>
#include <string>

namespace pipes {

enum TCommandId : uint8_t {
  ciNone = 0,
  ciGetVersion = 1,
  ciGetDir = 5,
  ciTestDir = 6,
  ciMakeDir = 7,
  ciBackup = 8,
  ciRestore = 9,
  ciGetOptions = 11,
  ciSetOptions = 12,
  ciGetTemplate = 13,
  ciAddTemplate = 14,
  ciDeleteTemplate = 15,
  ciTestMail = 16,
  ciGetBackupLog = 17,
  ciGetRestoreLog = 18,
  ciCurrentActivity = 19,
  ciRestoreFileList = 20,
  ciRestoreHeader = 21,
  ciAbort = 22,  // Abort "<job>": a user's stop of the Backup or Restore job of that name
};

// Parameters 1 to 10 of a command; index 0 is not used. At most 9 are ever filled.
using TCommandParams = std::array<std::string, 11>;

// True when `text` begins with `verb`, compared without regard to case.
bool MatchVerb(const std::string& text, const std::string& verb);

// Splits the quoted parameters of `text` into `params` (emptied first) and returns the
// verb's id, or ciNone when no verb matches or the count of parameters breaks the verb's
// rule. Never throws for any text.
TCommandId ParseCommandText(const std::string& text, TCommandParams& params);

// A value made ready to stand between the double quotes of a command argument:
// "#" doubled, a double quote written as "#" and the quote, a single quote doubled
// (the whole command travels inside a T-SQL string literal).
std::string EscapeArgument(const std::string& value);

}  // namespace pipes
