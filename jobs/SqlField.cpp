/*
 * Reads one SQL field's value (Null, Int, Float, Text or Binary) as a string, number, boolean or
 * day-number time. Text is parsed after spaces are trimmed from both ends. Text that is not wholly
 * a number throws SqlError of kind Usage, filled with the value and the field's name. AsInt64,
 * AsInteger, AsBoolean and AsDateTime fall back on AsFloat for some kinds, so they share its
 * errors and its zero for Null and Binary.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "jobs/SqlClientTexts.h"
#include "jobs/SqlConnection.h"

namespace jobs {
namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
  // January and February are counted as months 11 and 12 of the previous year, so each leap day
  // falls at the end of a counted year.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

constexpr int64_t kUnixEpochDayNumber = 25569;  // 1970-01-01 counted from 1899-12-30

}  // namespace

std::string SqlField::AsString() const {
  switch (value_->kind) {
    case SqlValue::Kind::Null: return "";
    case SqlValue::Kind::Int: return std::to_string(value_->i);
    case SqlValue::Kind::Float: {
      char text[32];
      std::snprintf(text, sizeof text, "%.15g", value_->f);
      return text;
    }
    case SqlValue::Kind::Text:
    case SqlValue::Kind::Binary: return value_->s;
  }
  return "";
}

double SqlField::AsFloat() const {
  switch (value_->kind) {
    case SqlValue::Kind::Int: return static_cast<double>(value_->i);
    case SqlValue::Kind::Float: return value_->f;
    case SqlValue::Kind::Text: {
      const std::string text(Trimmed(value_->s));
      char* end = nullptr;
      const double number = std::strtod(text.c_str(), &end);
      // Empty text, or text with anything after the number (such as "12abc"), throws rather than
      // yielding the part that did parse.
      if (text.empty() || end != text.c_str() + text.size())
        throw SqlError(SqlError::Kind::Usage,
                       sqltexts::Fill(sqltexts::kNotANumber, {{"value", value_->s}, {"field", Name()}}));
      return number;
    }
    default: return 0;
  }
}

int64_t SqlField::AsInt64() const {
  if (value_->kind == SqlValue::Kind::Int) return value_->i;
  if (value_->kind == SqlValue::Kind::Text) {
    const std::string text(Trimmed(value_->s));
    char* end = nullptr;
    const long long number = std::strtoll(text.c_str(), &end, 10);
    // Text like "12.6" stops strtoll at the dot and falls through to AsFloat, which llround turns
    // into 13; Null and Binary give 0.
    if (!text.empty() && end == text.c_str() + text.size()) return number;
  }
  return std::llround(AsFloat());
}

// Values outside the int range are narrowed by the cast, not rejected.
int SqlField::AsInteger() const { return static_cast<int>(AsInt64()); }

bool SqlField::AsBoolean() const {
  if (value_->kind == SqlValue::Kind::Text) {
    const std::string_view text = Trimmed(value_->s);
    // Only these spellings count as words; any other text must parse as a number, so "1" is true,
    // " 0 " is false and "yes" throws.
    if (text == "True" || text == "true" || text == "TRUE") return true;
    if (text == "False" || text == "false" || text == "FALSE") return false;
  }
  return AsFloat() != 0;
}

double SqlField::AsDateTime() const {
  // Non-text values are taken to be day numbers already.
  if (value_->kind != SqlValue::Kind::Text) return AsFloat();
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double second = 0;
  // The time part is optional: when only the date parses, hour, minute and second stay 0; seconds
  // may have a fraction.
  const int parsed = std::sscanf(value_->s.c_str(), "%d-%d-%d %d:%d:%lf", &year, &month, &day, &hour, &minute, &second);
  if (parsed < 3 || month < 1 || month > 12 || day < 1 || day > 31)
    throw SqlError(SqlError::Kind::Usage,
                   sqltexts::Fill(sqltexts::kNotANumber, {{"value", value_->s}, {"field", Name()}}));
  // Day 1 from the Unix epoch at 12:00 gives 1 + 25569 + 0.5 = 25570.5.
  const double days = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                                          kUnixEpochDayNumber);
  return days + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

}  // namespace jobs
