#pragma once
// Small measuring rules of the console's grids, without a window. Pure functions.
#include <functional>
#include <string>

namespace console {

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TRect&) const = default;
};

// Four decimal numbers of 8 characters each, right-aligned with blanks (the "%8d%8d%8d%8d"
// form): Left, Top, Right, Bottom. An empty or malformed text, Right below Left or Bottom
// below Top give (0, 0, 0, 0).
TRect StrToRect(const std::string& Text);
// The form StrToRect reads.
std::string RectToStr(const TRect& Rect);

// Text itself when Width(Text) is below MaxWidth; otherwise the longest prefix whose width
// with "..." stays below MaxWidth, followed by "..."; empty when not even one character
// fits. Prefixes never split a UTF-8 character.
std::string ShortenTextToWidth(const std::string& Text, int MaxWidth, const std::function<int(const std::string&)>& Width);

}  // namespace console
