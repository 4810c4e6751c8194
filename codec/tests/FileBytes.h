#pragma once
// A whole file as bytes and back, for the codec's tests that look at files byte by byte.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace codec {

// The file's bytes; none when it cannot be read.
inline std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the file's content with `bytes`.
inline void PutBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace codec
