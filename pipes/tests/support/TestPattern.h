#pragma once
// A reply text for the pipe tests that uses every character but zero, so that a lost,
// doubled or reordered piece shows.
#include <string>

namespace pipes::test_support {

inline std::string Pattern(size_t length) {
  std::string text(length, ' ');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(1 + (i * 7 + i / 255) % 255);
  return text;
}

}  // namespace pipes::test_support
