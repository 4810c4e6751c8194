#include "platform/PipePath.h"

#include <cstddef>
#include <cstring>

#include "platform/Paths.h"

namespace platform {
namespace {

constexpr const char* kAbstractPrefix = "arkwell:";

bool IsSafePart(const std::string& part) {
  return !part.empty() && part != "." && part != ".." &&
         part.find('/') == std::string::npos && part.find('\0') == std::string::npos;
}

}  // namespace

bool PipeSocketAddress(const std::string& name, PipeAddress* address) {
  std::string result = RuntimeDir();
  size_t start = 0;
  bool folders = false;
  while (true) {
    const size_t end = name.find('\\', start);
    const std::string part = name.substr(start, end == std::string::npos ? end : end - start);
    if (!IsSafePart(part)) return false;
    result += "/" + part;
    if (end == std::string::npos) break;
    folders = true;
    start = end + 1;
  }
  if (!folders) result = kAbstractPrefix + result;
  // A file name needs its terminating zero; an abstract name its leading one.
  if (result.size() >= sizeof(sockaddr_un{}.sun_path)) return false;
  *address = PipeAddress{result, !folders};
  return true;
}

socklen_t FillSocketAddress(const PipeAddress& address, sockaddr_un* out) {
  *out = sockaddr_un{};
  out->sun_family = AF_UNIX;
  const size_t skip = address.abstract ? 1 : 0;  // sun_path[0] = 0 marks an abstract name
  std::memcpy(out->sun_path + skip, address.path.data(), address.path.size());
  const size_t length = skip + address.path.size() + (address.abstract ? 0 : 1);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
}

}  // namespace platform
