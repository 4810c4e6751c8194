/*
 * Represents exact decimal numbers as a sign, a magnitude held as an ASCII digit string, and a
 * scale that counts the digits after the point; 12.5 is "125" at scale 1. Normalize strips leading
 * zeros, so zero is the empty string and is never negative. Operations write both operands at a
 * common scale by appending zeros, then apply schoolbook add, subtract, multiply or long division
 * to the digit strings. Values come from text, integers or doubles, and a registered SQLite
 * collation uses Parse and Compare to sort text numerically.
 */
#include "standin/sql/eval/Decimal.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace standin::sql {
namespace {

// Magnitudes: ASCII digit strings without leading zeros; "" is zero.

std::string Stripped(std::string m) {
  // An all-zero or empty string becomes "", which is zero.
  size_t first = m.find_first_not_of('0');
  return first == std::string::npos ? std::string() : m.substr(first);
}

// Relies on there being no leading zeros, so the longer magnitude is the larger; equal lengths
// compare digit by digit. "" is below any other magnitude.
int CompareMagnitude(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

// Adds from the right with a carry: "95" + "7" writes 2 with carry 1, then 0 with carry 1, then 1,
// giving "102".
std::string AddMagnitude(const std::string& a, const std::string& b) {
  std::string out;
  int carry = 0;
  for (size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
    int d = carry;
    if (i < a.size()) d += a[a.size() - 1 - i] - '0';
    if (i < b.size()) d += b[b.size() - 1 - i] - '0';
    out.push_back(static_cast<char>('0' + d % 10));
    carry = d / 10;
  }
  std::reverse(out.begin(), out.end());
  return Stripped(out);
}

// REQUIRES: a >= b.
std::string SubtractMagnitude(const std::string& a, const std::string& b) {
  std::string out;
  int borrow = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    int d = a[a.size() - 1 - i] - '0' - borrow;
    if (i < b.size()) d -= b[b.size() - 1 - i] - '0';
    borrow = d < 0;
    out.push_back(static_cast<char>('0' + d + (borrow ? 10 : 0)));
  }
  std::reverse(out.begin(), out.end());
  return Stripped(out);
}

// Sums every digit product into its column, sum[i + j + 1], then carries from right to left. The
// product has at most a.size() + b.size() digits, so sum[0] never reaches 10. "12" * "34" gives
// "0408", stripped to "408".
std::string MultiplyMagnitude(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return "";
  std::vector<int> sum(a.size() + b.size(), 0);
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < b.size(); ++j) sum[i + j + 1] += (a[i] - '0') * (b[j] - '0');
  for (size_t k = sum.size() - 1; k > 0; --k) {
    sum[k - 1] += sum[k] / 10;
    sum[k] %= 10;
  }
  std::string out;
  for (int d : sum) out.push_back(static_cast<char>('0' + d));
  return Stripped(out);
}

// Long division, one digit at a time; quotient and remainder. REQUIRES: b is not zero.
void DivideMagnitude(const std::string& a, const std::string& b, std::string* quotient, std::string* remainder) {
  std::string q, r;
  for (char digit : a) {
    r = Stripped(r + digit);
    char count = '0';
    while (CompareMagnitude(r, b) >= 0) {
      r = SubtractMagnitude(r, b);
      ++count;
    }
    q.push_back(count);
  }
  *quotient = Stripped(q);
  *remainder = r;
}

std::string Zeros(int n) { return std::string(static_cast<size_t>(std::max(n, 0)), '0'); }

// The magnitude of `d` written at `scale` digits. REQUIRES: scale >= d's scale.
std::string Aligned(const std::string& digits, int from_scale, int scale) {
  return digits.empty() ? digits : digits + Zeros(scale - from_scale);
}

// The SQLite collation callback. Two numbers compare by value, so "1.50" equals "1.5"; a number
// sorts before any text that is no number; two such texts compare by bytes, then by length.
int Collate(void*, int a_size, const void* a, int b_size, const void* b) {
  std::string_view x(static_cast<const char*>(a), static_cast<size_t>(a_size));
  std::string_view y(static_cast<const char*>(b), static_cast<size_t>(b_size));
  std::optional<Decimal> dx = Decimal::Parse(x), dy = Decimal::Parse(y);
  if (dx && dy) return Compare(*dx, *dy);
  if (dx || dy) return dx ? -1 : 1;  // text that is no number sorts after every number
  int c = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
  return c != 0 ? c : a_size < b_size ? -1 : a_size > b_size ? 1 : 0;
}

}  // namespace

Decimal::Decimal(bool negative, std::string digits, int scale)
    : negative_(negative), digits_(std::move(digits)), scale_(scale) {
  // Normalizing here keeps every Decimal without leading zeros and rules out a negative zero.
  Normalize();
}

void Decimal::Normalize() {
  digits_ = Stripped(std::move(digits_));
  if (digits_.empty()) negative_ = false;
}

// Trims whitespace and accepts one optional sign and at most one point: "5." has scale 0 and ".5"
// has scale 1. "1.2.3", a lone "-" and "." give nullopt.
std::optional<Decimal> Decimal::Parse(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return std::nullopt;
  size_t end = text.find_last_not_of(" \t\r\n") + 1;
  std::string_view t = text.substr(begin, end - begin);
  bool negative = false;
  if (t[0] == '+' || t[0] == '-') {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  std::string digits;
  int scale = 0;
  bool point = false, any = false;
  for (char c : t) {
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digits.push_back(c);
      any = true;
      scale += point;
    } else {
      return std::nullopt;
    }
  }
  if (!any) return std::nullopt;
  return Decimal(negative, std::move(digits), scale);
}

Decimal Decimal::FromInt(int64_t v) {
  const bool negative = v < 0;
  // Negating in unsigned arithmetic keeps INT64_MIN representable; its magnitude becomes
  // "9223372036854775808".
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  return Decimal(negative, std::to_string(magnitude), 0);
}

Decimal Decimal::FromDouble(double v) {
  char buf[64];
  // Scientific form gives one digit before the point and a decimal exponent; the exponent then
  // fixes the scale.
  auto [end, error] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  (void)error;
  std::string_view text(buf, static_cast<size_t>(end - buf));  // "-1.2345e+07"
  size_t e = text.find('e');
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  std::string_view mantissa = text.substr(0, e);
  const bool negative = !mantissa.empty() && mantissa[0] == '-';
  if (negative) mantissa.remove_prefix(1);
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits.push_back(c);
  // digits stand for d.ddd * 10^exponent: the point sits after the first digit.
  int scale = static_cast<int>(digits.size()) - 1 - exponent;
  if (scale < 0) {
    digits += Zeros(-scale);
    scale = 0;
  }
  return Decimal(negative, std::move(digits), scale);
}

std::string Decimal::ToText() const {
  // Pads to at least scale + 1 digits so that one integer digit is always written: "5" at scale 3
  // becomes "0005", giving "0.005", and zero at scale 2 gives "0.00".
  std::string padded = Zeros(scale_ + 1 - static_cast<int>(digits_.size())) + digits_;
  std::string out = negative_ ? "-" : "";
  out += padded.substr(0, padded.size() - static_cast<size_t>(scale_));
  if (scale_ > 0) out += "." + padded.substr(padded.size() - static_cast<size_t>(scale_));
  return out;
}

double Decimal::ToDouble() const { return std::strtod(ToText().c_str(), nullptr); }

std::optional<int64_t> Decimal::TruncatedInt() const {
  // The fraction is ignored, so this truncates toward zero. Any 19-digit value fits in uint64, and
  // the limit then admits 2^63 only for negatives, which allows INT64_MIN.
  if (IntegralDigits() > 19) return std::nullopt;
  uint64_t v = 0;  // 19 digits fit
  for (size_t i = 0; i + static_cast<size_t>(scale_) < digits_.size(); ++i) v = v * 10 + static_cast<uint64_t>(digits_[i] - '0');
  const uint64_t limit = negative_ ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (v > limit) return std::nullopt;
  return negative_ ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

int Decimal::IntegralDigits() const { return std::max(0, static_cast<int>(digits_.size()) - scale_); }

Decimal Decimal::Rescaled(int scale, Rounding rounding) const {
  // Widening only appends zeros.
  if (scale >= scale_) return Decimal(negative_, Aligned(digits_, scale_, scale), scale);
  const size_t dropped = static_cast<size_t>(scale_ - scale);
  // Pads to at least dropped + 1 digits so that kept and first_dropped exist. Rounding half away
  // from zero adds 1 to the magnitude and keeps the sign: -1.25 at scale 1 becomes -1.3. Any other
  // rounding truncates.
  std::string padded = Zeros(static_cast<int>(dropped) + 1 - static_cast<int>(digits_.size())) + digits_;
  std::string kept = padded.substr(0, padded.size() - dropped);
  const char first_dropped = padded[padded.size() - dropped];
  if (rounding == Rounding::HalfAwayFromZero && first_dropped >= '5') kept = AddMagnitude(Stripped(kept), "1");
  return Decimal(negative_, std::move(kept), scale);
}

Decimal Decimal::Negated() const { return Decimal(!negative_, digits_, scale_); }

Decimal Decimal::Abs() const { return Decimal(false, digits_, scale_); }

Decimal operator+(const Decimal& a, const Decimal& b) {
  const int scale = std::max(a.scale_, b.scale_);
  std::string x = Aligned(a.digits_, a.scale_, scale), y = Aligned(b.digits_, b.scale_, scale);
  // With different signs, the smaller magnitude is taken from the larger, and the result takes the
  // larger's sign: 1.5 + (-2.25) compares "150" with "225" and gives -0.75.
  if (a.negative_ == b.negative_) return Decimal(a.negative_, AddMagnitude(x, y), scale);
  if (CompareMagnitude(x, y) >= 0) return Decimal(a.negative_, SubtractMagnitude(x, y), scale);
  return Decimal(b.negative_, SubtractMagnitude(y, x), scale);
}

Decimal operator-(const Decimal& a, const Decimal& b) { return a + b.Negated(); }

Decimal operator*(const Decimal& a, const Decimal& b) {
  // The scales add: 1.5 * 0.25 is 15 * 25 = 375 at scale 3, which is 0.375.
  return Decimal(a.negative_ != b.negative_, MultiplyMagnitude(a.digits_, b.digits_), a.scale_ + b.scale_);
}

std::optional<Decimal> Decimal::Divide(const Decimal& a, const Decimal& b, int scale) {
  if (b.is_zero()) return std::nullopt;
  // trunc(a / b) at `scale` digits: the integer quotient of a * 10^(scale - sa + sb) and b.
  const int shift = scale - a.scale_ + b.scale_;
  // A zero numerator stays "" with no zeros appended. When the shift is negative, the zeros go
  // onto the denominator instead. Example: 1 / 3 at scale 4 gives shift 4, and "10000" / "3" is
  // 3333, so 0.3333, truncated toward zero.
  std::string numerator = a.digits_ + (a.digits_.empty() ? "" : Zeros(shift));
  std::string denominator = b.digits_ + Zeros(-shift);
  std::string quotient, remainder;
  DivideMagnitude(numerator, denominator, &quotient, &remainder);
  return Decimal(a.negative_ != b.negative_, std::move(quotient), scale);
}

std::optional<Decimal> Decimal::Remainder(const Decimal& a, const Decimal& b) {
  if (b.is_zero()) return std::nullopt;
  const int scale = std::max(a.scale_, b.scale_);
  std::string quotient, remainder;
  DivideMagnitude(Aligned(a.digits_, a.scale_, scale), Aligned(b.digits_, b.scale_, scale), &quotient, &remainder);
  // The remainder takes the dividend's sign and the larger scale: -7 and 3 give -1.
  return Decimal(a.negative_, std::move(remainder), scale);
}

int Compare(const Decimal& a, const Decimal& b) {
  // Zero is never marked negative, so this sign test also holds for zeros.
  if (a.negative_ != b.negative_) return a.negative_ ? -1 : 1;
  const int scale = std::max(a.scale_, b.scale_);
  const int c = CompareMagnitude(Aligned(a.digits_, a.scale_, scale), Aligned(b.digits_, b.scale_, scale));
  return a.negative_ ? -c : c;
}

bool FitsMoney(const Decimal& d) {
  // The money range: a signed 64-bit count of ten-thousandths.
  static const Decimal kHighest = *Decimal::Parse("922337203685477.5807");
  static const Decimal kLowest = *Decimal::Parse("-922337203685477.5808");
  return Compare(d, kLowest) >= 0 && Compare(d, kHighest) <= 0;
}

void RegisterDecimalCollation(sqlite3* db) {
  // Makes Collate available to SQL in this connection under kDecimalCollationName, for UTF-8 text.
  sqlite3_create_collation_v2(db, kDecimalCollationName, SQLITE_UTF8, nullptr, Collate, nullptr);
}

}  // namespace standin::sql
