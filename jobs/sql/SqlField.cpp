/*
 * Converts one stored value of a result set into the type the caller asks for. Integers and floats
 * convert directly, while text is trimmed of spaces and parsed, and a text that does not parse
 * whole raises SqlError(Usage) naming the value and the field. The integer, boolean and date
 * readers fall back on AsFloat, so through them Null and Binary read as zero.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "jobs/util/DayNumber.h"
#include "jobs/sql/SqlClientTexts.h"
#include "jobs/sql/SqlConnection.h"

namespace jobs {
namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::string SqlField::AsString() const {
  switch (value_->kind) {
    case SqlValue::Kind::Null: return "";
    case SqlValue::Kind::Int: return std::to_string(value_->i);
    case SqlValue::Kind::Float: {
      char text[32];
      // Gives 15 significant digits, so 0.1 prints as 0.1 rather than its binary expansion, and
      // 1e20 prints as 1e+20.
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
      // Requires that strtod used every character, so "12abc" stops at 'a' and is refused, as is a
      // text of spaces only.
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
    // Whole integers stay exact here. "4.6" stops strtoll at the dot, so it goes on to AsFloat and
    // llround gives 5.
    if (!text.empty() && end == text.c_str() + text.size()) return number;
  }
  return std::llround(AsFloat());
}

int SqlField::AsInteger() const { return static_cast<int>(AsInt64()); }

bool SqlField::AsBoolean() const {
  if (value_->kind == SqlValue::Kind::Text) {
    const std::string_view text = Trimmed(value_->s);
    if (text == "True" || text == "true" || text == "TRUE") return true;
    if (text == "False" || text == "false" || text == "FALSE") return false;
  }
  // Any other text must parse as a number, with nonzero meaning true, so "yes" raises Usage.
  return AsFloat() != 0;
}

double SqlField::AsDateTime() const {
  if (value_->kind != SqlValue::Kind::Text) return AsFloat();
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double second = 0;
  // parsed counts the fields read: a date alone gives 3 and leaves the time at zero, and a time of
  // 12:00:00 adds 43200 / 86400 = 0.5 day.
  const int parsed = std::sscanf(value_->s.c_str(), "%d-%d-%d %d:%d:%lf", &year, &month, &day, &hour, &minute, &second);
  double days = 0;
  if (parsed < 3 || !CivilToDayNumber(year, month, day, &days))
    throw SqlError(SqlError::Kind::Usage,
                   sqltexts::Fill(sqltexts::kNotANumber, {{"value", value_->s}, {"field", Name()}}));
  // Milliseconds count, so the time is not rounded to whole seconds.
  return days + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

}  // namespace jobs
