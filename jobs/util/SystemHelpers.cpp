/*
 * Implements the general helpers declared in SystemHelpers.h over the platform layer and the C and
 * chrono libraries. These cover number parsing with either decimal mark; dates as TDateTime day
 * numbers (days since kDayNumberEpoch, local wall time) from clocks and packed integers and back
 * to locale text; size texts; file name templates; block-wise file copy and move; key-store
 * lookups; and host facts. Dates pass through Encode and Decode. Parse and copy failures are
 * thrown as HelperError or platform::FileError, with texts from Messages.h.
 */
#include "jobs/util/SystemHelpers.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "jobs/util/DayNumber.h"
#include "jobs/util/Messages.h"
#include "platform/Files.h"
#include "platform/Guid.h"
#include "platform/Host.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/Version.h"

namespace jobs {
namespace {

constexpr double kSecondsPerDay = 86400.0;
// Each copy reads and writes 40 KB at a time.
constexpr std::size_t kCopyBlockSize = 40960;

std::string Trim(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

using platform::LowerText;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when `text` is [+-]digits[.digits][(e|E)[+-]digits] with at least one mantissa digit.
bool IsPlainNumber(const std::string& text) {
  size_t i = 0, digits = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  for (; i < text.size() && IsDigit(text[i]); ++i) ++digits;
  if (i < text.size() && text[i] == '.')
    for (++i; i < text.size() && IsDigit(text[i]); ++i) ++digits;
  // A lone sign or a lone "." has no digit and fails, while "5." and ".5" pass.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponent = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) ++exponent;
    // An 'e' with no exponent digits, as in "1e", is not a number.
    if (exponent == 0) return false;
  }
  // Anything left over, as in "1.5kg" or "1 2", fails.
  return i == text.size();
}

// Replaces every occurrence of `tag` (any case) in `text`.
std::string ReplaceAllNoCase(const std::string& text, const std::string& tag, const std::string& by) {
  // Positions found in the lower-cased copies are used to cut the original, so the text between
  // tags keeps its case: "A<Server>B" with tag "<server>" and "X" gives "AXB".
  const std::string lowerText = LowerText(text), lowerTag = LowerText(tag);
  std::string out;
  size_t from = 0;
  // The search resumes after each match in the original, so a replacement that contains the tag is
  // not replaced again.
  for (size_t at; (at = lowerText.find(lowerTag, from)) != std::string::npos; from = at + tag.size())
    out += text.substr(from, at - from) + by;
  return out + text.substr(from);
}

// A token of a file name: no character that names a folder or is invalid in a file name.
std::string NeutraliseToken(const std::string& token) {
  std::string out = token;
  for (char& c : out)
    if (std::string_view("\\*:?/<>|\"").find(c) != std::string_view::npos) c = '-';
  for (size_t at; (at = out.find("..")) != std::string::npos;) out.replace(at, 2, "--");
  return out;
}

// Day count from the epoch plus the fraction of the day: day 3 at 06:00 gives 3 + 21600/86400 =
// 3.25.
TDateTime Encode(int year, unsigned month, unsigned day, double secondsOfDay) {
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
  return static_cast<double>((std::chrono::sys_days(date) - kDayNumberEpoch).count()) + secondsOfDay / kSecondsPerDay;
}

TDateTime ToLocalDateTime(std::chrono::system_clock::time_point point) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(point.time_since_epoch()).count();
  // Floor division keeps the fraction in 0..1 for times before 1970: -1.5 s gives seconds -2 and
  // fraction 0.5.
  std::time_t seconds = static_cast<std::time_t>(micros / 1000000 - (micros % 1000000 < 0 ? 1 : 0));
  const double fraction = static_cast<double>(micros - static_cast<long long>(seconds) * 1000000) / 1e6;
  std::tm local{};
  ::localtime_r(&seconds, &local);
  // Local calendar fields are rebuilt into a day number, so the value is local wall time, with the
  // microseconds kept in the fraction.
  return Encode(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday),
                local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction);
}

std::tm Decode(TDateTime value) {
  // floor, not truncation: -0.25 gives day -1 and fraction 0.75, that is 18:00.
  const double days = std::floor(value);
  long long seconds = std::llround((value - days) * kSecondsPerDay);
  long long whole = static_cast<long long>(days);
  // Rounding can reach a full day: 0.999999 days is 86399.91 s, which rounds to 86400. That is
  // carried into the next day, so hours stay 0..23.
  if (seconds >= 86400) {
    seconds -= 86400;
    ++whole;
  }
  const std::chrono::year_month_day date{kDayNumberEpoch + std::chrono::days(whole)};
  std::tm tm{};
  tm.tm_year = static_cast<int>(date.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  tm.tm_hour = static_cast<int>(seconds / 3600);
  tm.tm_min = static_cast<int>(seconds / 60 % 60);
  tm.tm_sec = static_cast<int>(seconds % 60);
  // -1 leaves it to mktime to work out daylight saving for this local time.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);  // fills the day of the week for the formats
  if (t != static_cast<std::time_t>(-1)) ::localtime_r(&t, &tm);
  return tm;
}

std::string Strftime(const std::string& format, const std::tm& tm) {
  char text[128];
  // strftime returns 0 when the result does not fit in 128 bytes with its terminator, so the text
  // is then empty.
  const size_t n = std::strftime(text, sizeof text, format.c_str(), &tm);
  return std::string(text, n);
}

}  // namespace

// The last '.' or ',' is taken as the decimal mark and every copy of it becomes '.'. "1,5" reads
// as 1.5, but "1.234,5" becomes "1.234.5" and throws, so group separators are not accepted.
double StrToFloatAnyDecimal(const std::string& text) {
  std::string number = Trim(text);
  const size_t markAt = number.find_last_of(".,");
  if (markAt != std::string::npos) {
    const char mark = number[markAt];
    for (char& c : number)
      if (c == mark) c = '.';
  }
  if (!IsPlainNumber(number)) throw HelperError(msg::kNotANumber + text);
  // from_chars does not take a leading '+', so it is skipped. number is not empty here, because
  // IsPlainNumber needs a digit.
  const char* begin = number.data() + (number[0] == '+' ? 1 : 0);
  double value = 0;
  const auto [end, error] = std::from_chars(begin, number.data() + number.size(), value);
  // Out-of-range results and infinities throw, so "1e999" is not a number.
  if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value))
    throw HelperError(msg::kNotANumber + text);
  return value;
}

std::string GetLocaleString(int lcType) {
  std::string text;
  switch (lcType) {
    case LOCALE_SDECIMAL: text = platform::LocaleText(platform::LocaleItem::DecimalSeparator); break;
    case LOCALE_STHOUSAND: text = platform::LocaleText(platform::LocaleItem::ThousandSeparator); break;
    case LOCALE_SSHORTDATE: text = platform::LocaleText(platform::LocaleItem::DateFormat); break;
    case LOCALE_STIMEFORMAT: text = platform::LocaleText(platform::LocaleItem::TimeFormat); break;
    default: return "";
  }
  // A locale text longer than 18 characters is returned as empty.
  return text.size() > 18 ? "" : text;
}

std::string RepeatString(const std::string& s, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += s;
  return out;
}

std::string FormatSizeKB(double valueKB) {
  // Zero gives empty text, which is why SizeText in ProgressMeter formats 0 itself.
  if (valueKB == 0) return "";
  char text[64];
  // Above 1024 KB the text is in MB and above 1048576 KB in GB: 1024 reads "1024.00 KB" and 1536
  // reads "1.50 MB".
  if (valueKB > 1048576)
    std::snprintf(text, sizeof text, "%.2f GB", valueKB / 1024 / 1024);
  else if (valueKB > 1024)
    std::snprintf(text, sizeof text, "%.2f MB", valueKB / 1024);
  else
    std::snprintf(text, sizeof text, "%.2f KB", valueKB);  // printf uses the locale's mark
  return text;
}

TDateTime Now() { return ToLocalDateTime(std::chrono::system_clock::now()); }

TDateTime FileTimeToLocalDateTime(std::chrono::system_clock::time_point fileTime) { return ToLocalDateTime(fileTime); }

TDateTime GetAgeCutoff(int count, int unit) {
  // unit 1 is days, 2 weeks, 3 thirty-day months, and any other value hours; count 2 with unit 2
  // goes 14 days back from now.
  const double hours = unit == 1 ? 24 : unit == 2 ? 7 * 24 : unit == 3 ? 30 * 24 : 1;
  return Now() - count * hours / 24.0;
}

std::string DateTimeToStrDef(const std::string& defaultText, TDateTime value) {
  // Day number 0, the epoch itself, stands for no date and gives defaultText.
  if (value == 0) return defaultText;
  const std::tm tm = Decode(value);
  std::string text = Strftime(platform::LocaleText(platform::LocaleItem::DateFormat), tm);
  // The time is added only when it is not exactly midnight.
  if (tm.tm_hour || tm.tm_min || tm.tm_sec) text += " " + Strftime(platform::LocaleText(platform::LocaleItem::TimeFormat), tm);
  return text;
}

TDateTime YYYYMMDDToDate(std::int32_t value) {
  if (value == 0) return 0;
  // The digits split as yyyymmdd: value/10000 is the year, the middle two digits the month, the
  // last two the day.
  const std::chrono::year_month_day date{std::chrono::year(value / 10000), std::chrono::month(static_cast<unsigned>(value / 100 % 100)),
                                         std::chrono::day(static_cast<unsigned>(value % 100))};
  // Negative values, years below 1 and month/day pairs that do not exist all throw.
  if (value < 0 || value / 10000 < 1 || !date.ok()) throw HelperError(msg::kNotADate + std::to_string(value));
  return static_cast<double>((std::chrono::sys_days(date) - kDayNumberEpoch).count());
}

TDateTime HHMMSSToTime(std::int32_t value) {
  // 123045 splits into 12, 30 and 45, which is 45045 s, or about 0.52135 of a day. 240000 throws
  // because its hour exceeds 23.
  const int hours = value / 10000, minutes = value / 100 % 100, seconds = value % 100;
  if (value < 0 || hours > 23 || minutes > 59 || seconds > 59) throw HelperError(msg::kNotATime + std::to_string(value));
  return (hours * 3600.0 + minutes * 60.0 + seconds) / kSecondsPerDay;
}

std::string GetDefaultRootPath() { return "/"; }

std::string AddTrailingBackslash(const std::string& path) {
  // An empty path stays empty here, while EnsureTrailingBackslash turns it into "/".
  if (path.empty() || path.back() == '/') return path;
  return path + "/";
}

std::string EnsureTrailingBackslash(const std::string& path) {
  if (!path.empty() && path.back() == '/') return path;
  return path + "/";
}

std::string ReplaceDrive(const std::string& path) {
  size_t driveLength = 0;
  // "C:\b" gives "-\b", and "\\srv\data\x" gives "-\x".
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    driveLength = 2;
  } else if (path.rfind("\\\\", 0) == 0) {  // \\server\share
    const size_t server = path.find('\\', 2);
    // server > 2 requires a non-empty server name.
    if (server != std::string::npos && server > 2) {
      const size_t share = path.find('\\', server + 1);
      driveLength = share == std::string::npos ? path.size() : share;
      // An empty share name, as in "\\srv\\x", is not taken as a drive.
      if (driveLength == server + 1) driveLength = 0;
    }
  }
  if (driveLength == 0) return path;
  return "-" + path.substr(driveLength);
}

bool IsInvalidFileName(const std::string& name) {
  return name.empty() || name.find_first_of("/\\:?>*<|\"") != std::string::npos;
}

bool IsInvalidPathTemplate(const std::string& pathTemplate) {
  // Expands with empty values and number 0 after dropping the drive, and then allows '/' by
  // turning it into '-'. Only an empty result or another invalid character fails.
  std::string name = ExpandFileNameTemplate(ReplaceDrive(pathTemplate), "", "", "", "", 0);
  for (char& c : name)
    if (c == '/') c = '-';
  return IsInvalidFileName(name);
}

std::string ExpandFileNameTemplate(const std::string& pathTemplate, const std::string& serverName,
                                   const std::string& typeText, const std::string& databaseName,
                                   const std::string& dateTimeText, int number) {
  // The server name "." becomes kLocalServer; the values are neutralised, so they cannot add
  // folders to the path.
  const std::string server = serverName == "." ? msg::kLocalServer : NeutraliseToken(serverName);
  std::string name = ReplaceAllNoCase(pathTemplate, "<server>", server);
  name = ReplaceAllNoCase(name, "<type>", NeutraliseToken(typeText));
  name = ReplaceAllNoCase(name, "<database>", NeutraliseToken(databaseName));
  name = ReplaceAllNoCase(name, "<num>", std::to_string(number));
  return ReplaceAllNoCase(name, "<datetime>", NeutraliseToken(dateTimeText));
}

std::string GetSpecialFolderPath(int csidl) {
  using platform::SpecialFolder;
  // Only these five numbers map to a folder; any other gives empty text.
  switch (csidl) {
    case 5: return platform::SpecialFolderPath(SpecialFolder::Documents);
    case 16: return platform::SpecialFolderPath(SpecialFolder::Desktop);
    case 26: return platform::SpecialFolderPath(SpecialFolder::UserConfig);
    case 28: return platform::SpecialFolderPath(SpecialFolder::UserData);
    case 35: return platform::SpecialFolderPath(SpecialFolder::CommonData);
    default: return "";
  }
}

void CopyFileByBlocks(const platform::File& source, const std::string& dest, unsigned mode) {
  // Refused before any target is created or written.
  if (platform::SameFile(source.Path(), dest)) throw HelperError(msg::kSameFile + dest);
  platform::File out = platform::File::CreateForPlacing(dest, mode);
  std::vector<char> block(kCopyBlockSize);
  long long offset = 0;
  // Reads at explicit offsets until ReadAt returns 0. A short write throws, and out is then
  // destroyed without Close.
  for (size_t n; (n = source.ReadAt(block.data(), block.size(), offset)) > 0; offset += static_cast<long long>(n))
    if (out.Write(block.data(), n) != n) throw platform::FileError(msg::kShortWrite + dest);
  out.Close();  // flushed and put in place; destroyed before that, the copy goes
}

void CopyFileByBlocks(const std::string& source, const std::string& dest, unsigned mode) {
  // Checked here as well, before the source is opened.
  if (platform::SameFile(source, dest)) throw HelperError(msg::kSameFile + dest);
  CopyFileByBlocks(platform::File::OpenForReading(source), dest, mode);
}

void MoveFileByBlocks(const platform::File& source, const std::string& dest, unsigned mode) {
  CopyFileByBlocks(source, dest, mode);
  // The source name is removed only after the copy has closed without throwing, so a failed copy
  // leaves the source in place.
  source.RemoveName();
}

void MoveFileByBlocks(const std::string& source, const std::string& dest, unsigned mode) {
  if (platform::SameFile(source, dest)) throw HelperError(msg::kSameFile + dest);
  MoveFileByBlocks(platform::File::OpenForReading(source), dest, mode);
}

bool IsFileInUse(const std::string& fileName) { return platform::IsFileInUse(fileName); }

std::int64_t GetFileSize64(const std::string& fileName) {
  // A file in use reports 0, as does one whose size cannot be read.
  if (platform::IsFileInUse(fileName)) return 0;
  return platform::FileSize(fileName).value_or(0);
}

bool ReadRegistryString(const platform::KeyStore& root, const std::string& key, const std::string& valueName,
                        std::string& value) {
  const auto opened = root.OpenKey(key, false);
  // false only when the key is missing; a missing value still gives true, with value empty.
  if (!opened) return false;
  value = opened->HasValue(valueName) ? opened->ReadString(valueName) : "";
  return true;
}

std::string DefaultBackupDirectory(const std::string& instance) {
  const platform::KeyStore machine = platform::KeyStore::Machine();
  const std::string root = "SOFTWARE\\Microsoft\\Microsoft SQL Server\\";
  std::string registryName;
  // Maps the instance name, or MSSQLSERVER for an empty one, to its registry name.
  if (ReadRegistryString(machine, root + "Instance Names\\SQL", instance.empty() ? "MSSQLSERVER" : instance,
                         registryName) &&
      !registryName.empty()) {
    std::string folder;
    ReadRegistryString(machine, root + registryName + "\\MSSQLServer", "BackupDirectory", folder);
    // Once the instance is known, its BackupDirectory is returned even when empty or missing.
    return folder;
  }
  std::string sqlPath;
  // An empty instance name has no key of its own under the root.
  if (instance.empty() || !ReadRegistryString(machine, root + instance + "\\Setup", "SQLPath", sqlPath))
    ReadRegistryString(machine, "SOFTWARE\\Microsoft\\MSSQLServer\\Setup", "SQLPath", sqlPath);
  // Without any SQLPath, the result is just "/Backup".
  return sqlPath + "/Backup";
}

std::string ReadUserSetting(const std::string& subKey, const std::string& valueName) {
  const auto key = platform::KeyStore::User().OpenKey("\\Software\\Norvale Software\\Arkwell Manager\\" + subKey, true);
  return key->HasValue(valueName) ? key->ReadString(valueName) : "";
}

std::string GetLocalComputerName() {
  return platform::UpperText(platform::ComputerName().value_or(msg::kComputerNameUnknown));
}

std::string CreateGUIDString() { return platform::NewGuidString(); }

std::string GetProgramVersion(bool full) {
  const std::string& version = platform::ProgramVersion();
  // A version of zero or one character counts as unknown.
  if (version.size() <= 1) return "";
  if (full) return version;
  const size_t dot = version.find('.');
  // The short form is the part before the first dot: "5.2.1" gives "5", and a version with no dot
  // gives empty text.
  return dot == std::string::npos ? "" : version.substr(0, dot);
}

bool IsValidEmailAddress(const std::string& text) {
  const size_t at = text.find('@');
  if (at == std::string::npos || at < 1) return false;
  const std::string domain = text.substr(at + 1);
  const size_t dot = domain.find('.');
  return dot != std::string::npos && dot >= 1 && dot + 1 < domain.size();
}

}  // namespace jobs
