/*
 * Reads the text option values of the server commands with a small cursor. ReadDigits and Skip
 * move one position, At, forward through the text and report whether the expected digits or
 * character stood there, so each parser chains them and refuses on the first false. Refusals are
 * TFailure with kExitUsage, except in ParseLocalTime, which returns nullopt and leaves the refusal
 * text to LocalTimeOption's caller.
 */
#include "cli/ArgumentParsing.h"

#include <cctype>
#include <cstddef>
#include <string_view>

#include "cli/Failure.h"
#include "cli/Texts.h"
#include "jobs/util/DayNumber.h"

namespace cli {
namespace {

bool IsDigit(char C) { return std::isdigit(static_cast<unsigned char>(C)) != 0; }

// Reads Fewest to Most digits of Text from At on into Value and moves At past them; false
// when fewer stand there.
bool ReadDigits(std::string_view Text, std::size_t& At, std::size_t Fewest, std::size_t Most, int& Value) {
  std::size_t count = 0;
  Value = 0;
  // Stops after Most digits even when more follow, leaving At on the next digit; the caller's
  // check of what comes next then refuses the text.
  for (; count < Most && At + count < Text.size() && IsDigit(Text[At + count]); ++count)
    Value = Value * 10 + (Text[At + count] - '0');
  At += count;
  return count >= Fewest;
}

// Consumes exactly one character when it is any of Choices, so " T" accepts either a blank or a T;
// false at the end of Text.
bool Skip(std::string_view Text, std::size_t& At, std::string_view Choices) {
  if (At >= Text.size() || Choices.find(Text[At]) == std::string_view::npos) return false;
  ++At;
  return true;
}

}  // namespace

TRetention ParseRetention(const std::string& Text) {
  static constexpr std::string_view kUnits = "hdwm";  // in the job's order
  constexpr std::size_t kMostDigits = 9;              // fits an int
  std::size_t at = 0;
  TRetention retention;
  // "7d" traces as one digit read (Count 7, at 1), at + 1 equal to the size 2, and "d" at index 1
  // of kUnits, so Unit is 1, days; "7dd", "0d", "d" and ten or more digits all fail here.
  if (!ReadDigits(Text, at, 1, kMostDigits, retention.Count) || retention.Count <= 0 || at + 1 != Text.size() ||
      kUnits.find(Text[at]) == std::string_view::npos)
    throw TFailure(texts::kBadRetention, kExitUsage);
  retention.Unit = static_cast<int>(kUnits.find(Text[at]));
  return retention;
}

std::optional<double> ParseLocalTime(const std::string& Text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::size_t at = 0;
  if (!ReadDigits(Text, at, 4, 4, year) || !Skip(Text, at, "-") || !ReadDigits(Text, at, 1, 2, month) ||
      !Skip(Text, at, "-") || !ReadDigits(Text, at, 1, 2, day))
    return std::nullopt;
  // A time part is read only when text remains after the day; a bare date gives midnight, because
  // hour, minute and second stay 0.
  if (at < Text.size()) {
    if (!Skip(Text, at, " T") || !ReadDigits(Text, at, 1, 2, hour) || !Skip(Text, at, ":") ||
        !ReadDigits(Text, at, 1, 2, minute))
      return std::nullopt;
    if (at < Text.size() && (!Skip(Text, at, ":") || !ReadDigits(Text, at, 1, 2, second))) return std::nullopt;
  }
  double value = 0;
  // Only now are trailing text such as "Z" or an offset refused, the date left to
  // CivilToDayNumber, and the clock fields bounded, since ReadDigits limits only their width.
  if (at != Text.size() || !jobs::CivilToDayNumber(year, month, day, &value) || hour > 23 || minute > 59 ||
      second > 59)
    return std::nullopt;
  return value + jobs::TimeToDayFraction(hour, minute, second);
}

std::optional<double> LocalTimeOption(const std::string& Text, const char* Refusal) {
  if (Text.empty()) return std::nullopt;
  const std::optional<double> time = ParseLocalTime(Text);
  if (!time) throw TFailure(Refusal, kExitUsage);
  return time;
}

TMove ParseMove(const std::string& Text) {
  const std::size_t equals = Text.find('=');
  if (equals == std::string::npos || equals == 0 || equals + 1 == Text.size())
    throw TFailure(texts::kBadMove + Text, kExitUsage);
  return {Text.substr(0, equals), Text.substr(equals + 1)};
}

std::vector<TMove> ParseMoves(const std::vector<std::string>& Texts) {
  std::vector<TMove> moves;
  moves.reserve(Texts.size());
  for (const std::string& text : Texts) moves.push_back(ParseMove(text));
  return moves;
}

}  // namespace cli
