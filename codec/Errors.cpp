/*
 * Formats one printf argument into a buffer sized as the format plus the string's length, or plus
 * 16 characters for an int.
 */
#include "codec/Errors.h"

#include <cstdio>
#include <vector>

namespace codec {

std::string FormatMessage(const char* format, const std::string& arg) {
  std::vector<char> out(std::string(format).size() + arg.size() + 1);
  std::snprintf(out.data(), out.size(), format, arg.c_str());
  return out.data();
}

std::string FormatMessage(const char* format, int arg) {
  std::vector<char> out(std::string(format).size() + 16);
  std::snprintf(out.data(), out.size(), format, arg);
  return out.data();
}

}  // namespace codec
