/*
 * Reads and writes the datetime type as a count of milliseconds from day zero of DaysFromCivil.
 * ReadDateTime trims the text and splits it into a date part and a time part. It reads the date as
 * tokens placed by a day-month-year order and the time with a small hh:mi:ss.fff AM/PM scanner,
 * then checks ranges and that the day exists. DateTimeFromText and ParseDateTime wrap it, throwing
 * or returning nullopt; the order comes from a CONVERT style or from per-thread session settings.
 * DateTimeToText renders a count in a numbered style and throws for unknown styles.
 */
#include "standin/sql/eval/DateText.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "platform/Text.h"
#include "standin/sql/Messages.h"
#include "standin/sql/eval/Values.h"

namespace standin::sql {
namespace {

constexpr int64_t kMsPerDay = 86400000;
const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// 1..12 for a month's name or its first three letters; 0 otherwise.
int MonthFromName(const std::string& word) {
  // Compares in lower case, so "MAR", "mar" and "March" all give 3; any other length, such as
  // "Marc", gives 0.
  const std::string w = platform::LowerText(word);
  for (int m = 0; m < 12; ++m) {
    const std::string full = platform::LowerText(kMonthNames[m]);
    if (w == full || (w.size() == 3 && full.compare(0, 3, w) == 0)) return m + 1;
  }
  return 0;
}

// A two-digit year lies between 1950 and 2049, as the server's cutoff has it.
int FullYear(const std::string& digits, int value) {
  if (digits.size() > 2) return value;
  // For example, 49 becomes 2049 and 50 becomes 1950; three or more digits are kept as written, so
  // "049" stays 49 and later fails the range check.
  return value < 50 ? 2000 + value : 1900 + value;
}

struct Token {
  std::string text;
  bool number = false;
};

// Splits the date part into numbers and words, remembering the separators seen.
std::vector<Token> DateTokens(const std::string& s, std::string* separators) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Tokens are maximal runs of digits or of letters, so "12Mar2021" splits into "12", "Mar" and
    // "2021" with no separators recorded.
    if (std::isdigit(c) || std::isalpha(c)) {
      size_t j = i;
      const bool number = std::isdigit(c) != 0;
      while (j < s.size() && (number ? std::isdigit(static_cast<unsigned char>(s[j])) : std::isalpha(static_cast<unsigned char>(s[j]))))
        ++j;
      out.push_back({s.substr(i, j - i), number});
      i = j;
    } else {
      separators->push_back(static_cast<char>(c));
      ++i;
    }
  }
  return out;
}

struct Fields {
  int year = 1900, month = 1, day = 1, hour = 0, minute = 0, second = 0, ms = 0;
};

// hh:mi[:ss[.fff]][ ]AM|PM, or hh AM|PM. False when the text is no time.
bool ReadTime(const std::string& text, Fields* f) {
  size_t i = 0;
  auto number = [&](int* out, size_t max_digits) {
    size_t j = i;
    while (j < text.size() && j - i < max_digits && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    // Stops at max_digits or the first non-digit; no digits at all means the field is missing and
    // the text is no time.
    if (j == i) return false;
    *out = std::stoi(text.substr(i, j - i));
    i = j;
    return true;
  };
  if (!number(&f->hour, 2)) return false;
  if (i < text.size() && text[i] == ':') {
    ++i;
    if (!number(&f->minute, 2)) return false;
    if (i < text.size() && text[i] == ':') {
      ++i;
      if (!number(&f->second, 2)) return false;
      if (i < text.size() && (text[i] == '.' || text[i] == ':')) {
        ++i;
        std::string digits;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) digits += text[i++];
        if (digits.empty()) return false;
        // Pads or cuts the fraction to milliseconds: ".5" gives 500 and ".1234" gives 123.
        digits.resize(3, '0');
        f->ms = std::stoi(digits.substr(0, 3));
      }
    }
  }
  while (i < text.size() && text[i] == ' ') ++i;
  const std::string rest = platform::LowerText(text.substr(i));
  // 12 PM stays 12, 1 PM becomes 13, and 12 AM becomes 0; an hour above 12 with a marker is
  // rejected.
  if (rest == "pm") {
    if (f->hour > 12) return false;
    if (f->hour < 12) f->hour += 12;
  } else if (rest == "am") {
    if (f->hour > 12) return false;
    if (f->hour == 12) f->hour = 0;
  } else if (!rest.empty()) {
    return false;
  }
  return f->hour <= 23 && f->minute <= 59 && f->second <= 59;
}

// Places three numbers by a date order ("dmy": the first is the day ...).
bool PlaceNumbers(const std::vector<Token>& t, const std::string& order, Fields* f) {
  for (size_t k = 0; k < 3; ++k) {
    // The caller guarantees exactly three tokens. Each is cut to its first nine digits, so stoi
    // cannot overflow int.
    const int v = std::stoi(t[k].text.substr(0, 9));
    if (order[k] == 'y') f->year = FullYear(t[k].text, v);
    else if (order[k] == 'm') f->month = v;
    else f->day = v;
  }
  return true;
}

// The date part: numbers with separators, unseparated digits, or a month by name.
bool ReadDate(const std::string& text, const std::string& order, Fields* f) {
  std::string separators;
  std::vector<Token> t = DateTokens(text, &separators);
  // Any separator other than slash, dash, dot, space or comma rejects the date.
  for (char c : separators)
    if (c != '/' && c != '-' && c != '.' && c != ' ' && c != ',') return false;
  // A lone run of 8 or 6 digits is always year first: 20210304 gives 2021-03-04, and 210304 gives
  // year 21, hence 2021, month 3, day 4.
  if (t.size() == 1 && t[0].number && (t[0].text.size() == 8 || t[0].text.size() == 6)) {
    const std::string& d = t[0].text;  // yyyymmdd or yymmdd, whatever the order
    const size_t y = d.size() - 4;
    f->year = FullYear(d.substr(0, y), std::stoi(d.substr(0, y)));
    f->month = std::stoi(d.substr(y, 2));
    f->day = std::stoi(d.substr(y + 2, 2));
    return true;
  }
  int month_at = -1;
  for (size_t k = 0; k < t.size(); ++k) {
    if (t[k].number) continue;
    // At most one month name is allowed; a second word or an unknown word rejects the date.
    if (month_at >= 0 || !(f->month = MonthFromName(t[k].text))) return false;
    month_at = static_cast<int>(k);
  }
  if (month_at >= 0) {
    // Mon dd yyyy, dd Mon yyyy, yyyy Mon dd; the day may be missing (Mar 2021).
    std::vector<Token> numbers;
    for (const Token& k : t)
      if (k.number) numbers.push_back(k);
    if (numbers.empty() || numbers.size() > 2) return false;
    if (numbers.size() == 1) {
      // With a single number it must be a four-digit year, and the day keeps its default of 1:
      // "Mar 2021" gives 2021-03-01.
      if (numbers[0].text.size() != 4) return false;
      f->year = std::stoi(numbers[0].text);
      return true;
    }
    // A four-digit first number is the year ("2021 Mar 4"); otherwise the first is the day, as in
    // "Mar 4 2021" or "4 Mar 21", where 21 becomes 2021.
    const bool year_first = numbers[0].text.size() == 4;
    const Token& day = year_first ? numbers[1] : numbers[0];
    const Token& year = year_first ? numbers[0] : numbers[1];
    f->day = std::stoi(day.text.substr(0, 9));
    f->year = FullYear(year.text, std::stoi(year.text.substr(0, 9)));
    return true;
  }
  // A numeric date needs exactly three parts.
  if (t.size() != 3) return false;
  std::string used = order;
  // Under "dmy", "2021/04/03" reads as year, day, month, giving 2021-03-04; under "mdy" it gives
  // 2021-04-03.
  if (t[0].text.size() == 4) {
    // A four-digit year first: the day and month follow the session's order.
    used = order == "dmy" || order == "ydm" || order == "dym" ? "ydm" : "ymd";
  }
  return PlaceNumbers(t, used, f);
}

bool IsCanonical(const std::string& t) {
  static const char kShape[] = "dddd-dd-dd dd:dd:dd.ddd";
  if (t.size() != sizeof kShape - 1) return false;
  for (size_t i = 0; i < t.size(); ++i)
    if (kShape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(t[i])) : t[i] != kShape[i]) return false;
  return true;
}

std::string Trim(const std::string& s) {
  // Only blanks, tabs and line breaks are trimmed.
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

DateSettings& CurrentDateSettings() {
  // One settings object per thread, so each session thread reads its own date order.
  thread_local DateSettings settings;
  return settings;
}

DateReading ReadDateTime(const std::string& input, const std::string& order, int64_t* ms) {
  const std::string text = Trim(input);
  if (text.empty()) return DateReading::NotADate;
  Fields f;
  std::string date = text, time;
  // The exact "yyyy-mm-dd hh:mi:ss.fff" shape is always read year first, so style 121 output from
  // FormatDateTime reads back the same under any session order.
  const std::string used = IsCanonical(text) ? "ymd" : order;
  // The time begins at the first colon's number, or at a T between date and time.
  const size_t colon = text.find(':');
  const size_t t_mark = text.find('T');
  // Only a T right after a digit counts, as in "2021-03-04T05:06:07". The date before it is read
  // year first, and an empty time after it fails ReadTime, so "2021-03-04T" is no date.
  if (t_mark != std::string::npos && t_mark > 0 && std::isdigit(static_cast<unsigned char>(text[t_mark - 1]))) {
    date = text.substr(0, t_mark);
    time = text.substr(t_mark + 1);
    if (!ReadDate(date, "ymd", &f) || !ReadTime(time, &f)) return DateReading::NotADate;
  } else {
    if (colon != std::string::npos) {
      // The time starts at the digits just before the first colon: "03/04/2021 5:06PM" splits into
      // "03/04/2021" and "5:06PM".
      size_t start = colon;
      while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1]))) --start;
      date = Trim(text.substr(0, start));
      time = text.substr(start);
    } else {
      // "5PM" or "Mar 4 2021 5PM": a last word of AM or PM makes a time of the number before.
      const std::string lower = platform::LowerText(text);
      // For "5PM", the scan backs over the marker, then blanks, then digits to position 0, leaving
      // an empty date and the time "5PM".
      if (lower.size() > 2 && (lower.compare(lower.size() - 2, 2, "am") == 0 || lower.compare(lower.size() - 2, 2, "pm") == 0)) {
        size_t start = lower.size() - 2;
        while (start > 0 && lower[start - 1] == ' ') --start;
        while (start > 0 && std::isdigit(static_cast<unsigned char>(lower[start - 1]))) --start;
        date = Trim(text.substr(0, start));
        time = text.substr(start);
      }
    }
    // An empty date keeps the 1900-01-01 defaults of Fields, so "5PM" alone is 1900-01-01 17:00.
    if (!date.empty() && !ReadDate(date, used, &f)) return DateReading::NotADate;
    if (!time.empty() && !ReadTime(Trim(time), &f)) return DateReading::NotADate;
  }
  // Years 1753..9999, months 1..12 and days 1..31 pass here; whether the day exists in its month
  // is checked next.
  if (f.year < 1753 || f.year > 9999 || f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31)
    return DateReading::OutOfRange;
  const int64_t days = DaysFromCivil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day));
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, &y, &m, &d);
  // Converting to a day count and back returns a different day when the month lacks the one given,
  // and that is reported as out of range.
  if (d != static_cast<unsigned>(f.day)) return DateReading::OutOfRange;  // 30 February
  *ms = days * kMsPerDay + ((f.hour * 60 + f.minute) * 60 + f.second) * 1000 + f.ms;
  return DateReading::Ok;
}

std::optional<std::string> StyleOrder(int64_t style) {
  // Taking the style modulo 100 lets 101 share 1's order; unlisted styles give nullopt, and the
  // caller falls back to the session's order.
  switch (style % 100) {
    case 1: case 10: return "mdy";
    case 3: case 4: case 5: return "dmy";
    case 2: case 11: return "ymd";
    default: return std::nullopt;
  }
}

int64_t DateTimeFromText(const std::string& text, std::optional<int64_t> style) {
  std::optional<std::string> order = style ? StyleOrder(*style) : std::nullopt;
  int64_t ms = 0;
  switch (ReadDateTime(text, order ? *order : CurrentDateSettings().order, &ms)) {
    case DateReading::Ok: return ms;
    case DateReading::OutOfRange: throw SqlError{242, 16, kDateOutOfRange};
    case DateReading::NotADate: break;
  }
  // Only text that is no date reaches here, giving 241; a well-formed date out of range has
  // already thrown 242.
  throw SqlError{241, 16, kDateConversionFailed};
}

std::optional<int64_t> ParseDateTime(const std::string& text) {
  int64_t ms = 0;
  // Uses the session's order and reports both failure kinds as nullopt instead of throwing.
  if (ReadDateTime(text, CurrentDateSettings().order, &ms) != DateReading::Ok) return std::nullopt;
  return ms;
}

std::string DateTimeToText(int64_t ms, int64_t style) {
  // Floors toward minus infinity, so -1 ms gives day -1 with 86,399,999 ms left over, that is,
  // 23:59:59.999 of the day before.
  const int64_t days = ms >= 0 ? ms / kMsPerDay : (ms - kMsPerDay + 1) / kMsPerDay;
  const int64_t rest = ms - days * kMsPerDay;
  int64_t year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  const int hour = static_cast<int>(rest / 3600000), minute = static_cast<int>(rest / 60000 % 60);
  const int second = static_cast<int>(rest / 1000 % 60), milli = static_cast<int>(rest % 1000);
  // Styles of 100 and up, and the listed ones, write four-digit years: style 1 gives "03/04/21",
  // style 101 "03/04/2021".
  const bool century = style >= 100 || style == 0 || style == 9 || style == 13 || style == 20 || style == 21;
  char y[8], buf[64];
  std::snprintf(y, sizeof y, century ? "%04lld" : "%02lld", static_cast<long long>(century ? year : year % 100));
  const std::string mon = std::string(kMonthNames[month - 1]).substr(0, 3);
  // Hour 0 shows as 12 AM and hour 13 as 1 PM.
  const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  const char* ampm = hour < 12 ? "AM" : "PM";
  switch (style % 100) {
    case 0:  // mon dd yyyy hh:miAM
      std::snprintf(buf, sizeof buf, "%s %2u %s %2d:%02d%s", mon.c_str(), day, y, hour12, minute, ampm);
      break;
    case 1: std::snprintf(buf, sizeof buf, "%02u/%02u/%s", month, day, y); break;
    case 2: std::snprintf(buf, sizeof buf, "%s.%02u.%02u", y, month, day); break;
    case 3: std::snprintf(buf, sizeof buf, "%02u/%02u/%s", day, month, y); break;
    case 4: std::snprintf(buf, sizeof buf, "%02u.%02u.%s", day, month, y); break;
    case 5: std::snprintf(buf, sizeof buf, "%02u-%02u-%s", day, month, y); break;
    case 6: std::snprintf(buf, sizeof buf, "%02u %s %s", day, mon.c_str(), y); break;
    case 7: std::snprintf(buf, sizeof buf, "%s %02u, %s", mon.c_str(), day, y); break;
    case 8: std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour, minute, second); break;
    case 9:  // mon dd yyyy hh:mi:ss:mmmAM
      std::snprintf(buf, sizeof buf, "%s %2u %s %2d:%02d:%02d:%03d%s", mon.c_str(), day, y, hour12, minute, second, milli, ampm);
      break;
    case 10: std::snprintf(buf, sizeof buf, "%02u-%02u-%s", month, day, y); break;
    case 11: std::snprintf(buf, sizeof buf, "%s/%02u/%02u", y, month, day); break;
    case 12: std::snprintf(buf, sizeof buf, "%s%02u%02u", y, month, day); break;
    case 13:  // dd mon yyyy hh:mi:ss:mmm
      std::snprintf(buf, sizeof buf, "%02u %s %s %02d:%02d:%02d:%03d", day, mon.c_str(), y, hour, minute, second, milli);
      break;
    case 14: std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%03d", hour, minute, second, milli); break;
    case 20: std::snprintf(buf, sizeof buf, "%s-%02u-%02u %02d:%02d:%02d", y, month, day, hour, minute, second); break;
    case 21:
      std::snprintf(buf, sizeof buf, "%s-%02u-%02u %02d:%02d:%02d.%03d", y, month, day, hour, minute, second, milli);
      break;
    case 23: std::snprintf(buf, sizeof buf, "%s-%02u-%02u", y, month, day); break;
    case 26:  // ISO 8601; the milliseconds only when there are some
      std::snprintf(buf, sizeof buf, "%s-%02u-%02uT%02d:%02d:%02d", y, month, day, hour, minute, second);
      // 19 is the length of "yyyy-mm-ddThh:mi:ss", so the fraction is appended right after the
      // seconds.
      if (milli != 0) std::snprintf(buf + 19, sizeof buf - 19, ".%03d", milli);
      break;
    default: buf[0] = '\0';
  }
  // The buffer is filled first and the style checked afterwards. The accepted styles are 0..14,
  // 100..114, 20, 21, 120, 121, 23 and 126; 26 only in its century form 126, and 23 only without
  // it. Anything else, such as 15 or 123, throws 281 instead of returning the empty buffer.
  const bool known = (style >= 0 && style <= 14 && style != 15) || (style >= 100 && style <= 114) || style == 20 ||
                     style == 21 || style == 120 || style == 121 || style == 126 || style == 23;
  if (!known || (style % 100 == 26 && style != 126) || (style % 100 == 23 && style != 23))
    throw SqlError{281, 16, FormatMessage(kInvalidDateStyle, {std::to_string(style)})};
  return buf;
}

// Style 121 writes the canonical shape that ReadDateTime always reads year first.
std::string FormatDateTime(int64_t ms) { return DateTimeToText(ms, 121); }

}  // namespace standin::sql
