/*
 * Turns a pipe name of backslash-separated parts into a Unix socket address. PipeSocketAddress
 * checks each part and joins them below RuntimeDir(). A name of one part becomes an abstract name,
 * which FittingAbstractName shortens to a digest when it is too long. A name of several parts
 * stays a socket file path and is refused when too long. FillSocketAddress then writes either form
 * into a sockaddr_un and gives the length for bind or connect.
 */
#include "platform/PipePath.h"

#include <sodium.h>

#include <cstddef>
#include <cstring>

#include "platform/Messages.h"
#include "platform/Paths.h"

namespace platform {
namespace {

constexpr const char* kAbstractPrefix = "arkwell:";
constexpr const char* kDigestPrefix = "arkwell#";
constexpr size_t kDigestBytes = 16;  // 128 bits: no two names of one machine meet

// Refusing empty parts also refuses a leading, trailing or doubled backslash; refusing "/" and NUL
// keeps each part one folder entry below the runtime folder.
bool IsSafePart(const std::string& part) {
  return !part.empty() && part != "." && part != ".." &&
         part.find('/') == std::string::npos && part.find('\0') == std::string::npos;
}

}  // namespace

std::string FittingAbstractName(const std::string& name) {
  if (name.size() <= kMaxSocketPath) return name;
  unsigned char digest[kDigestBytes];
  // Unkeyed generic hash with a 16-byte output; its 32 hex digits plus the 8-character prefix make
  // a 40-character name.
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(name.data()), name.size(),
                     nullptr, 0);
  char hex[2 * kDigestBytes + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return kDigestPrefix + std::string(hex);
}

bool PipeSocketAddress(const std::string& name, PipeAddress* address, std::string* error) {
  std::string result = RuntimeDir();
  size_t start = 0;
  bool folders = false;
  while (true) {
    const size_t end = name.find('\\', start);
    // With end at npos, substr takes the rest: "arkwell\Tag" yields "arkwell" then "Tag", giving
    // RuntimeDir() + "/arkwell/Tag".
    const std::string part = name.substr(start, end == std::string::npos ? end : end - start);
    if (!IsSafePart(part)) {
      if (error) *error = msg::kUnsafePipeName;
      return false;
    }
    result += "/" + part;
    if (end == std::string::npos) break;
    folders = true;
    start = end + 1;
  }
  if (!folders) {
    *address = PipeAddress{FittingAbstractName(kAbstractPrefix + result), true};
    return true;
  }
  if (result.size() > kMaxSocketPath) {
    if (error) *error = msg::kSocketPathTooLong + std::to_string(kMaxSocketPath) + msg::kSocketPathTooLongTail + result;
    return false;
  }
  *address = PipeAddress{result, false};
  return true;
}

socklen_t FillSocketAddress(const PipeAddress& address, sockaddr_un* out) {
  *out = sockaddr_un{};
  out->sun_family = AF_UNIX;
  // The path bytes are copied after the zero byte that marks an abstract name.
  const size_t skip = address.abstract ? 1 : 0;  // sun_path[0] = 0 marks an abstract name
  std::memcpy(out->sun_path + skip, address.path.data(), address.path.size());
  // An abstract name counts exactly its bytes, with no terminating zero; a file path includes its
  // terminating zero, which sockaddr_un{} already set.
  const size_t length = skip + address.path.size() + (address.abstract ? 0 : 1);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
}

}  // namespace platform
