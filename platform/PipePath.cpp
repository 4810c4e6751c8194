#include "platform/PipePath.h"

#include <sys/un.h>

#include "platform/Paths.h"

namespace platform {
namespace {

bool IsSafePart(const std::string& part) {
  return !part.empty() && part != "." && part != ".." &&
         part.find('/') == std::string::npos && part.find('\0') == std::string::npos;
}

}  // namespace

bool PipeSocketPath(const std::string& name, std::string* path) {
  std::string result = RuntimeDir();
  size_t start = 0;
  while (true) {
    const size_t end = name.find('\\', start);
    const std::string part = name.substr(start, end == std::string::npos ? end : end - start);
    if (!IsSafePart(part)) return false;
    result += "/" + part;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (result.size() >= sizeof(sockaddr_un{}.sun_path)) return false;
  *path = result;
  return true;
}

}  // namespace platform
