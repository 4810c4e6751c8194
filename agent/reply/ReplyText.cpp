/*
 * ASCII upper-casing for case-blind filters, and counting of UTF-8 characters.
 */
#include "agent/reply/ReplyText.h"

#include <algorithm>
#include <cctype>

namespace agent {

std::string UpperCase(std::string Text) {
  for (char& c : Text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return Text;
}

int CharacterCount(const std::string& Text) {
  // Bytes of the form 10xxxxxx continue a character, so a two-byte "é" counts as 1.
  return static_cast<int>(
      std::count_if(Text.begin(), Text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace agent
