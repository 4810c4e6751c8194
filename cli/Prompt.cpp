/*
 * Reads one answer on the terminal and takes only a trimmed y or yes, in any letter case, as
 * consent.
 */
#include "cli/Prompt.h"

#include <optional>
#include <string_view>

#include "cli/Texts.h"
#include "platform/Terminal.h"
#include "platform/Text.h"

namespace cli {

bool IsYes(const std::string& Answer) {
  constexpr std::string_view kBlanks = " \t";
  const std::size_t first = Answer.find_first_not_of(kBlanks);
  if (first == std::string::npos) return false;
  // Trims spaces and tabs at both ends, so " Yes\t" is judged as "Yes".
  const std::string_view word = std::string_view(Answer).substr(first, Answer.find_last_not_of(kBlanks) + 1 - first);
  return platform::SameText(word, "y") || platform::SameText(word, "yes");
}

bool Confirm(const std::string& Question) {
  const std::optional<std::string> answer = platform::ReadTerminalLine(Question + texts::kConfirmEnd);
  // An input that ended gives no answer, which counts as no.
  return answer && IsYes(*answer);
}

}  // namespace cli
