/*
 * Fills printf-style marks in order, with each mark taking the next argument. It also looks up a
 * fixed table of server messages by number.
 */
#include "standin/sql/eval/MessageFormat.h"

#include <cstdio>
#include <cstring>

#include "standin/sql/Messages.h"
#include "standin/sql/eval/Values.h"

namespace standin::sql {

std::string FormatWithArguments(const std::string& format, const std::vector<Value>& args) {
  std::string text;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      text.push_back(format[i]);
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      text.push_back('%');
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < format.size() && std::strchr("-+ #0123456789.lhI", format[j])) ++j;
    // A '%' with no type letter before the end stops the output there.
    if (j >= format.size()) break;
    const char type = format[j];
    std::string piece = next < args.size() ? (args[next].is_null() ? "(null)" : ValueToText(args[next])) : "(null)";
    if (type == 'x' || type == 'X') {
      char buf[32];
      std::snprintf(buf, sizeof buf, type == 'x' ? "%llx" : "%llX",
                    static_cast<unsigned long long>(next < args.size() ? args[next].i : 0));
      piece = buf;
    }
    ++next;
    text += piece;
    i = j;
  }
  return text;
}

std::optional<std::string> SystemMessageText(int64_t number) {
  static const struct {
    int64_t number;
    const char* text;
  } kMessages[] = {
      {102, kIncorrectSyntax},     {207, kInvalidColumn},    {208, kInvalidObject},       {245, kConversionFailed},
      {515, kNullNotAllowed},     {911, kDatabaseNotFound}, {2627, kDuplicateKey},       {2714, kObjectExists},
      {2812, kProcedureNotFound},  {8115, kArithmeticOverflow}, {8134, kDivideByZero},    {8152, kStringTruncated},
      {18456, kLoginFailed},
  };
  for (const auto& m : kMessages)
    if (m.number == number) return std::string(m.text);
  return std::nullopt;
}

}  // namespace standin::sql
