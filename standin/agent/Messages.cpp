#include "standin/agent/Messages.h"

namespace standin::agent::messages {

std::string Fill(const char* Pattern, const std::vector<std::string>& Args) {
  std::string out;
  size_t next = 0;
  for (const char* p = Pattern; *p; ++p) {
    if (p[0] == '%' && (p[1] == 's' || p[1] == 'd') && next < Args.size()) {
      out += Args[next++];
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace standin::agent::messages
