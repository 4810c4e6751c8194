#include "codec/Errors.h"

#include <cstdio>
#include <vector>

namespace codec {

std::string FormatMessage(const char* format, const std::string& arg) {
  const int n = std::snprintf(nullptr, 0, format, arg.c_str());
  std::vector<char> out(static_cast<std::size_t>(n) + 1);
  std::snprintf(out.data(), out.size(), format, arg.c_str());
  return std::string(out.data(), static_cast<std::size_t>(n));
}

std::string FormatMessage(const char* format, int arg) {
  const int n = std::snprintf(nullptr, 0, format, arg);
  std::vector<char> out(static_cast<std::size_t>(n) + 1);
  std::snprintf(out.data(), out.size(), format, arg);
  return std::string(out.data(), static_cast<std::size_t>(n));
}

}  // namespace codec
