#include "platform/Host.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>

namespace platform {

std::optional<std::string> ComputerName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
  return std::string(name);
}

std::string LocaleText(LocaleItem item) {
  switch (item) {
    case LocaleItem::DecimalSeparator: return std::localeconv()->decimal_point;
    case LocaleItem::ThousandSeparator: return std::localeconv()->thousands_sep;
    case LocaleItem::DateFormat: return ::nl_langinfo(D_FMT);
    case LocaleItem::TimeFormat: return ::nl_langinfo(T_FMT);
  }
  return "";
}

}  // namespace platform
