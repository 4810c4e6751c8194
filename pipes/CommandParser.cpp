#include "pipes/CommandParser.h"

#include <cctype>

#include "platform/Text.h"

namespace pipes {
namespace {

constexpr int kMaxScanned = 10;  // the scan stops at the opening of a tenth parameter

enum class Arity { kAny, kExactly, kAtLeast };

struct VerbRule {
  const char* verb;
  TCommandId id;
  Arity arity;
  int count;
};

// Tried in this order, the first match decides: "Restore" comes after the verbs it is a
// prefix of.
constexpr VerbRule kVerbs[] = {
    {"GetVersion", ciGetVersion, Arity::kAny, 0},
    {"TestDir", ciTestDir, Arity::kAny, 0},
    {"GetDir", ciGetDir, Arity::kAny, 0},
    {"MakeDir", ciMakeDir, Arity::kExactly, 1},
    {"Backup", ciBackup, Arity::kExactly, 1},
    {"GetOptions", ciGetOptions, Arity::kAny, 0},
    {"SetOptions", ciSetOptions, Arity::kExactly, 1},
    {"GetTemplate", ciGetTemplate, Arity::kAny, 0},
    {"AddTemplate", ciAddTemplate, Arity::kExactly, 3},
    {"DeleteTemplate", ciDeleteTemplate, Arity::kExactly, 1},
    {"TestMail", ciTestMail, Arity::kExactly, 6},
    {"CurrentActivity", ciCurrentActivity, Arity::kAny, 0},
    {"GetBackupLog", ciGetBackupLog, Arity::kAny, 0},
    {"GetRestoreLog", ciGetRestoreLog, Arity::kAny, 0},
    {"RestoreFileList", ciRestoreFileList, Arity::kAtLeast, 1},
    {"RestoreHeader", ciRestoreHeader, Arity::kAtLeast, 1},
    {"Restore", ciRestore, Arity::kExactly, 1},
    {"Abort", ciAbort, Arity::kExactly, 1},
};

bool RuleHolds(const VerbRule& rule, int count) {
  switch (rule.arity) {
    case Arity::kAny: return true;
    case Arity::kExactly: return count == rule.count;
    case Arity::kAtLeast: return count >= rule.count;
  }
  return false;
}

// Fills params[1..] from the quoted parts of `text`; returns the number counted.
int ScanParameters(const std::string& text, TCommandParams& params) {
  const size_t n = text.size();
  int counter = 0;
  bool inside = false;
  bool opening = true;
  size_t j = 0;
  while (j < n && counter < kMaxScanned) {
    const char c = text[j];
    if (c == '#') {
      ++j;  // the next character is taken literally
    } else if (c == '"') {
      inside = !inside;
      if (inside) {
        ++counter;
        opening = true;
      } else {
        ++j;  // the character after a closing quote is passed over unread
      }
    }
    if (j < n && inside && !opening) params[static_cast<size_t>(counter)] += text[j];
    opening = false;
    ++j;
  }
  if (inside) --counter;  // an unterminated last parameter does not count
  return counter;
}

}  // namespace

bool MatchVerb(const std::string& text, const std::string& verb) { return platform::StartsWithText(text, verb); }

TCommandId ParseCommandText(const std::string& text, TCommandParams& params) {
  for (auto& param : params) param.clear();
  const int count = ScanParameters(text, params);
  for (const VerbRule& rule : kVerbs) {
    if (MatchVerb(text, rule.verb)) return RuleHolds(rule, count) ? rule.id : ciNone;
  }
  return ciNone;
}

std::string EscapeArgument(const std::string& value) {
  std::string escaped;
  escaped.reserve(value.size() + value.size() / 4);
  for (const char c : value) {
    if (c == '#') escaped += "##";
    else if (c == '"') escaped += "#\"";
    else if (c == '\'') escaped += "''";
    else escaped += c;
  }
  return escaped;
}

}  // namespace pipes
