#include "platform/Guid.h"

#include <sys/random.h>
#include <uuid/uuid.h>

#include <cctype>
#include <cerrno>

namespace platform {

std::string NewGuidString() {
  uuid_t id;
  // One system call; the library's own generator asks the kernel several things besides.
  ssize_t got;
  do {
    got = ::getrandom(id, sizeof id, 0);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof id)) {
    id[6] = static_cast<unsigned char>((id[6] & 0x0F) | 0x40);  // version 4: random
    id[8] = static_cast<unsigned char>((id[8] & 0x3F) | 0x80);  // the standard variant
  } else {
    uuid_generate_random(id);
  }
  char text[37];
  uuid_unparse_upper(id, text);
  return std::string("{") + text + "}";
}

bool IsGuidString(const std::string& text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    const bool dash = (i == 9 || i == 14 || i == 19 || i == 24);
    const char c = text[i];
    if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace platform
