#pragma once
// Helpers of the document tests: UTF-16 LE bytes of an ASCII text and back.
#include <string>

inline std::string Utf16Bytes(const std::string& Ascii) {
  std::string bytes = "\xFF\xFE";
  for (char c : Ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

// The ASCII text of UTF-16 LE bytes after their mark; '?' for other characters.
inline std::string AsciiOf(const std::string& Bytes) {
  std::string text;
  for (size_t i = 2; i + 1 < Bytes.size(); i += 2) text += Bytes[i + 1] == 0 ? Bytes[i] : '?';
  return text;
}
