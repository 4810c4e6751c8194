// Any command text: the parser must neither fail nor fill a tenth parameter, and the
// text, escaped as a sender escapes it, must come back unchanged as the one parameter.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pipes/CommandParser.h"

namespace {

// What the agent receives: SQL Server undoes the doubled single quotes of the literal.
std::string AsReceivedFromSql(const std::string& literal) {
  std::string text;
  for (size_t i = 0; i < literal.size(); ++i) {
    text += literal[i];
    if (literal[i] == '\'') ++i;
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  pipes::TCommandParams params;
  pipes::ParseCommandText(text, params);
  if (!params[10].empty()) __builtin_trap();

  const std::string command = "MakeDir \"" + pipes::EscapeArgument(text) + "\"";
  if (pipes::ParseCommandText(AsReceivedFromSql(command), params) != pipes::ciMakeDir ||
      params[1] != text)
    __builtin_trap();
  return 0;
}
