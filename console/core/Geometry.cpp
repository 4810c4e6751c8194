/*
 * Converts rectangles to and from a fixed text of four 8-character right-aligned integers, and
 * cuts a text down to a given width with a trailing "...". The width comes only from the caller's
 * measuring function, so nothing here needs a window.
 */
#include "console/core/Geometry.h"

#include <cctype>
#include <cstdio>

namespace console {
namespace {

// One 8-character field: blanks, then an optional minus and digits to its end.
bool ReadField(const std::string& Field, int* Value) {
  size_t i = Field.find_first_not_of(' ');
  // An all-blank field is malformed rather than zero, and so is a lone "-" below.
  if (i == std::string::npos) return false;
  bool negative = Field[i] == '-';
  if (negative) ++i;
  if (i == Field.size()) return false;
  long value = 0;
  for (; i < Field.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(Field[i]))) return false;
    value = value * 10 + (Field[i] - '0');
  }
  *Value = static_cast<int>(negative ? -value : value);
  return true;
}

}  // namespace

TRect StrToRect(const std::string& Text) {
  if (Text.size() != 32) return {};
  int v[4] = {};
  for (int i = 0; i < 4; ++i) {
    if (!ReadField(Text.substr(static_cast<size_t>(i) * 8, 8), &v[i])) return {};
  }
  if (v[2] < v[0] || v[3] < v[1]) return {};
  return {v[0], v[1], v[2], v[3]};
}

std::string RectToStr(const TRect& Rect) {
  char text[64];
  // A value needing more than 8 characters, such as -10000000, widens its field, and StrToRect
  // then refuses the longer text.
  std::snprintf(text, sizeof text, "%8d%8d%8d%8d", Rect.Left, Rect.Top, Rect.Right, Rect.Bottom);
  return text;
}

std::string ShortenTextToWidth(const std::string& Text, int MaxWidth, const std::function<int(const std::string&)>& Width) {
  if (Width(Text) < MaxWidth) return Text;
  std::string best;
  for (size_t end = 1; end <= Text.size(); ++end) {
    // UTF-8 continuation bytes have the form 10xxxxxx; skipping them keeps each cut before a lead
    // byte or at the end of the text.
    if (end < Text.size() && (static_cast<unsigned char>(Text[end]) & 0xC0) == 0x80) continue;  // inside a character
    const std::string prefix = Text.substr(0, end);
    // Stops at the first prefix that does not fit, so best holds the last one that did.
    if (Width(prefix + "...") >= MaxWidth) break;
    best = prefix;
  }
  return best.empty() ? std::string() : best + "...";
}

}  // namespace console
