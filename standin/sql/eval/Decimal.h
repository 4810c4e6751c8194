#pragma once
// Exact decimal numbers, as numeric(p, s) holds them: a sign, a run of digits and a scale
// (how many of the digits follow the point). Arithmetic is exact; only Rescaled and
// Divide give up digits, and they say how. Values are small and copied freely.
//
// Inside SQLite a decimal travels as its text ("-123.4500", the scale's digits written
// out), which Parse reads back exactly; kDecimalCollationName orders such texts by value.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sqlite3.h>

namespace standin::sql {

inline constexpr const char* kDecimalCollationName = "DECIMAL";

class Decimal {
 public:
  enum class Rounding { HalfAwayFromZero, Truncate };

  Decimal() = default;  // 0, scale 0

  // [blanks][+|-]digits[.digits][blanks] or [+|-].digits; nothing else (no exponent).
  static std::optional<Decimal> Parse(std::string_view text);
  static Decimal FromInt(int64_t v);
  // The shortest text that reads back as `v` (at most 17 significant digits).
  // REQUIRES: v is finite.
  static Decimal FromDouble(double v);

  std::string ToText() const;  // "-1.50", "0.000", "12"
  double ToDouble() const;
  // The integral part, or nullopt past bigint's range.
  std::optional<int64_t> TruncatedInt() const;

  int scale() const { return scale_; }
  bool negative() const { return negative_; }
  bool is_zero() const { return digits_.empty(); }
  int digit_count() const { return static_cast<int>(digits_.size()); }  // without leading zeros
  // Digits left of the point (0 for |v| < 1).
  int IntegralDigits() const;
  // True when the value fits numeric(precision, scale()) once rescaled to that scale.
  bool FitsPrecision(int precision) const { return IntegralDigits() <= precision - scale_; }

  Decimal Rescaled(int scale, Rounding rounding = Rounding::HalfAwayFromZero) const;
  Decimal Negated() const;
  Decimal Abs() const;

  friend Decimal operator+(const Decimal& a, const Decimal& b);
  friend Decimal operator-(const Decimal& a, const Decimal& b);
  friend Decimal operator*(const Decimal& a, const Decimal& b);
  // a / b cut (not rounded) to `scale` digits, as the server divides decimals; nullopt for b = 0.
  static std::optional<Decimal> Divide(const Decimal& a, const Decimal& b, int scale);
  // a - b * trunc(a / b) at the larger scale: the sign follows a; nullopt for b = 0.
  static std::optional<Decimal> Remainder(const Decimal& a, const Decimal& b);
  // <0, 0, >0; scales do not matter (1.5 equals 1.50).
  friend int Compare(const Decimal& a, const Decimal& b);

 private:
  Decimal(bool negative, std::string digits, int scale);
  void Normalize();  // no leading zeros, no negative zero

  bool negative_ = false;
  std::string digits_;  // magnitude, most significant first, ASCII digits; empty for 0
  int scale_ = 0;
};

// True within money's range, -922337203685477.5808 to 922337203685477.5807.
bool FitsMoney(const Decimal& d);

// Registers kDecimalCollationName on `db`. REQUIRES: `db` has no statements running.
void RegisterDecimalCollation(sqlite3* db);

}  // namespace standin::sql
