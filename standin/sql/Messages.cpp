#include "standin/sql/Messages.h"

namespace standin::sql {

std::string FormatMessage(const char* format, std::initializer_list<std::string> args) {
  std::string out;
  auto next = args.begin();
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      if (next != args.end()) out += *next++;
      ++p;
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

}  // namespace standin::sql
