#pragma once
// Small text rules shared by the reply writers and the report: ASCII upper case for the
// case-blind filters, and lengths counted in characters of UTF-8 text. Pure; any thread.
#include <string>

namespace agent {

std::string UpperCase(std::string Text);
// Characters of UTF-8 text (continuation bytes not counted).
int CharacterCount(const std::string& Text);

}  // namespace agent
