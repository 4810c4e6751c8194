#pragma once
// Names compared and folded without regard to case: server, database, file, key and option
// names, keywords. Only the ASCII letters fold, the same in every locale; any other byte
// (UTF-8 sequences included) compares as it is. Pure functions, any thread.
#include <string>
#include <string_view>

namespace platform {

// True when a and b differ at most in the case of ASCII letters.
bool SameText(std::string_view a, std::string_view b);
// True when text begins with prefix, without regard to case as in SameText.
bool StartsWithText(std::string_view text, std::string_view prefix);
// The text with its ASCII letters in upper (lower) case.
std::string UpperText(std::string text);
std::string LowerText(std::string text);

}  // namespace platform
