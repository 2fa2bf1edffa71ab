#include "settings/size_text.h"

#include <QLocale>
#include <QString>
#include <mutex>
#include <string>

namespace kelvane {
namespace {

// Character classes in the "C" sense, whatever the process locale says.
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::uint64_t UnitMultiplier(std::string_view unit) {
  if (unit.empty()) return 1;
  switch (unit.front()) {
    case 'K':
      return std::uint64_t{1} << 10;
    case 'M':
      return std::uint64_t{1} << 20;
    case 'G':
      return std::uint64_t{1} << 30;
    case 'T':
      return std::uint64_t{1} << 40;
    default:
      return 1;
  }
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// Reads "[sign]digits[<decimal>digits]" (at least one digit) and returns number × multiplier
// rounded half to even. Integer arithmetic only, so the rounding is exact and no float is ever
// converted out of range. `multiplier` is at most 2^40.
bool ScaleDecimal(std::string_view number, char decimal, std::uint64_t multiplier,
                  std::int64_t& out) {
  number = TrimBlanks(number);
  bool negative = false;
  if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
    negative = number.front() == '-';
    number.remove_prefix(1);
  }
  std::string_view whole_digits = number;
  std::string fraction_digits;
  if (const auto point = number.find(decimal); point != std::string_view::npos) {
    whole_digits = number.substr(0, point);
    fraction_digits = std::string(number.substr(point + 1));
  }
  if (!AllDigits(whole_digits) || !AllDigits(fraction_digits)) return false;
  if (whole_digits.empty() && fraction_digits.empty()) return false;

  // Magnitudes up to 2^63 are representable (2^63 itself only when negative).
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  std::uint64_t whole = 0;
  for (char c : whole_digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (whole > (kLimit - digit) / 10) return false;
    whole = whole * 10 + digit;
  }
  std::uint64_t magnitude = 0;
  if (__builtin_mul_overflow(whole, multiplier, &magnitude) || magnitude > kLimit) return false;

  // Multiply the fraction by the multiplier digit by digit from the right: the carry out of the
  // leftmost digit is the whole part of the product, the digits left behind its fraction.
  // Each step stays below 10 * 2^40 + 2^40, far inside 64 bits.
  std::uint64_t carry = 0;
  for (auto it = fraction_digits.rbegin(); it != fraction_digits.rend(); ++it) {
    const std::uint64_t value = static_cast<std::uint64_t>(*it - '0') * multiplier + carry;
    *it = static_cast<char>('0' + value % 10);
    carry = value / 10;
  }
  if (carry > kLimit - magnitude) return false;
  magnitude += carry;

  bool round_up = false;
  if (!fraction_digits.empty()) {
    const char first = fraction_digits.front();
    if (first > '5') {
      round_up = true;
    } else if (first == '5') {
      const bool above_half = fraction_digits.find_first_not_of('0', 1) != std::string::npos;
      round_up = above_half || (magnitude % 2 == 1);
    }
  }
  if (round_up) {
    if (magnitude == kLimit) return false;
    ++magnitude;
  }

  if (negative) {
    out = magnitude == kLimit ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  } else {
    if (magnitude >= kLimit) return false;
    out = static_cast<std::int64_t>(magnitude);
  }
  return true;
}

char AsciiSeparator(const QString& separator, char fallback) {
  if (separator.size() != 1) return fallback;
  const char16_t unit = separator.front().unicode();
  if (unit == 0 || unit >= 0x80) return fallback;
  return static_cast<char>(unit);
}

std::mutex format_mutex;

NumberFormat& CurrentFormatSlot() {
  static NumberFormat format = SystemNumberFormat();
  return format;
}

}  // namespace

NumberFormat SystemNumberFormat() {
  const QLocale locale = QLocale::system();
  NumberFormat format;
  format.decimal = AsciiSeparator(locale.decimalPoint(), '.');
  format.thousands = AsciiSeparator(locale.groupSeparator(), '\0');
  // Dropping the decimal point as a thousands separator would misread every fraction.
  if (format.thousands == format.decimal) format.thousands = '\0';
  return format;
}

NumberFormat CurrentNumberFormat() {
  std::lock_guard lock(format_mutex);
  return CurrentFormatSlot();
}

void SetCurrentNumberFormat(NumberFormat format) {
  std::lock_guard lock(format_mutex);
  CurrentFormatSlot() = format;
}

bool ParseSizeText(std::string_view text, std::int64_t& out, const NumberFormat& format) {
  std::string copy;
  copy.reserve(text.size());
  for (char c : text) {
    if (c != format.thousands) copy.push_back(c);
  }
  if (copy.empty()) return false;

  std::size_t unit_start = copy.size();
  for (std::size_t i = 0; i < copy.size(); ++i) {
    if (IsAsciiLetter(copy[i]) && unit_start == copy.size()) unit_start = i;
    copy[i] = ToUpper(copy[i]);
  }
  const std::string_view whole(copy);
  return ScaleDecimal(whole.substr(0, unit_start), format.decimal,
                      UnitMultiplier(whole.substr(unit_start)), out);
}

bool ParseSizeText(std::string_view text, std::int64_t& out) {
  return ParseSizeText(text, out, CurrentNumberFormat());
}

}  // namespace kelvane
