/*
 * Compares and changes case by plain arithmetic on ASCII letters. Every other byte, including
 * bytes of UTF-8 sequences, passes through unchanged, so results never depend on the locale.
 */
#include "platform/Text.h"

#include <algorithm>

namespace platform {
namespace {

char FoldLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char FoldUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldLower(x) == FoldLower(y); });
}

bool StartsWithText(std::string_view text, std::string_view prefix) {
  // The size check comes first, so the prefix is never compared with a shorter slice. "SELECT x"
  // starts with "select", but "sel" does not.
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

std::string UpperText(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), FoldUpper);
  return text;
}

std::string LowerText(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), FoldLower);
  return text;
}

}  // namespace platform
