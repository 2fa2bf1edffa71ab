#include "settings/size_text.h"

#include <QChar>
#include <QList>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "settings/options.h"

namespace kelvane {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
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

char32_t Separator(const QString& separator) {
  const QList<uint> units = separator.toUcs4();
  return units.size() == 1 ? static_cast<char32_t>(units.front()) : U'\0';
}

bool IsBlankCharacter(char32_t c) {
  return c < 0x80 ? IsBlank(static_cast<char>(c)) : QChar::isSpace(c);
}

std::u32string_view TrimBlankCharacters(std::u32string_view text) {
  while (!text.empty() && IsBlankCharacter(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankCharacter(text.back())) text.remove_suffix(1);
  return text;
}

// The digits of a whole part, with its thousands separators taken out; nullopt when a separator
// is not between groups of three digits ("1,457,664" yes, "1,5" and "12,34,567" no).
std::optional<std::string> GroupedDigits(std::u32string_view whole, char32_t thousands) {
  std::string digits;
  std::size_t group = 0;  // digits since the start or the last separator
  bool grouped = false;
  for (const char32_t c : whole) {
    if (thousands != 0 && c == thousands) {
      // The first group holds one to three digits, every later one exactly three.
      if (group == 0 || group > 3 || (grouped && group != 3)) return std::nullopt;
      grouped = true;
      group = 0;
    } else if (c >= U'0' && c <= U'9') {
      digits += static_cast<char>(c);
      ++group;
    } else {
      return std::nullopt;
    }
  }
  if (grouped && group != 3) return std::nullopt;
  return digits;
}

// Where the decimal separator stands: the locale's, or '.' in any locale. Where the locale groups
// thousands with '.', a '.' that groups correctly is read as grouping ("1.500" is 1500 in German)
// and any other single '.' as the decimal point ("1.44"). npos when there is none; nullopt when
// the text has more than one.
std::optional<std::size_t> DecimalPoint(std::u32string_view number, const NumberFormat& format) {
  const auto count = [number](char32_t c) {
    return static_cast<std::size_t>(std::count(number.begin(), number.end(), c));
  };
  if (const std::size_t own = count(format.decimal); own > 0) {
    if (own > 1) return std::nullopt;
    return number.find(format.decimal);
  }
  const std::size_t dots = count(U'.');
  if (dots == 0) return std::u32string_view::npos;
  if (format.thousands == U'.' && GroupedDigits(number, U'.')) return std::u32string_view::npos;
  if (dots > 1) return std::nullopt;
  return number.find(U'.');
}

// The number part in the form ScaleDecimal reads ("digits[.digits]"); empty when it is not
// digits with at most one decimal separator and thousands separators only between groups of three.
std::string PlainNumber(std::u32string_view number, const NumberFormat& format) {
  const std::optional<std::size_t> point = DecimalPoint(number, format);
  if (!point) return {};
  // A '.' read as the decimal point is no thousands separator, even where the locale groups so.
  const char32_t thousands =
      *point != std::u32string_view::npos && number[*point] == format.thousands ? U'\0'
                                                                                : format.thousands;
  const std::optional<std::string> whole = GroupedDigits(number.substr(0, *point), thousands);
  if (!whole) return {};
  std::string plain = *whole;
  if (*point != std::u32string_view::npos) {
    plain += '.';
    for (const char32_t c : number.substr(*point + 1)) {
      if (c < U'0' || c > U'9') return {};
      plain += static_cast<char>(c);
    }
  }
  return plain.find_first_of("0123456789") == std::string::npos ? std::string() : plain;
}

char32_t UpperAscii(char32_t c) { return c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c; }

// Takes the unit off the end of `text`: nothing, B, or K, M, G or T followed by nothing, B or iB,
// in either case. Returns its multiplier, or 0 when the text ends in anything else that is no
// digit or separator.
std::uint64_t TakeUnit(std::u32string_view& text) {
  const auto ends = [&text](char32_t upper) {
    return !text.empty() && UpperAscii(text.back()) == upper;
  };
  bool binary = false;
  if (ends(U'B')) {
    text.remove_suffix(1);
    if (ends(U'I')) {
      text.remove_suffix(1);
      binary = true;
    }
  }
  int shift = -1;
  if (!text.empty()) {
    switch (UpperAscii(text.back())) {
      case U'K':
        shift = 10;
        break;
      case U'M':
        shift = 20;
        break;
      case U'G':
        shift = 30;
        break;
      case U'T':
        shift = 40;
        break;
      default:
        break;
    }
  }
  if (shift < 0) return binary ? 0 : 1;
  text.remove_suffix(1);
  return std::uint64_t{1} << shift;
}

}  // namespace

NumberFormat SystemNumberFormat() {
  const QLocale locale = QLocale::system();
  NumberFormat format;
  format.decimal = Separator(locale.decimalPoint());
  if (format.decimal == 0) format.decimal = U'.';
  format.thousands = Separator(locale.groupSeparator());
  // Dropping the decimal point as a thousands separator would misread every fraction.
  if (format.thousands == format.decimal) format.thousands = U'\0';
  return format;
}

bool ParseSizeText(std::string_view text, std::int64_t& out, const NumberFormat& format) {
  // Bytes that are no UTF-8 become U+FFFD, which no number takes.
  const QList<uint> units =
      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4();
  const std::u32string characters(units.begin(), units.end());
  std::u32string_view rest = TrimBlankCharacters(characters);
  const std::uint64_t multiplier = TakeUnit(rest);
  if (multiplier == 0) return false;
  const std::string plain = PlainNumber(TrimBlankCharacters(rest), format);
  return !plain.empty() && ScaleDecimal(plain, '.', multiplier, out);
}

std::string UnderstoodSizeText(std::string_view typed, const NumberFormat& format) {
  if (typed.find_first_not_of(" \t") == std::string_view::npos) return {};
  std::int64_t bytes = 0;
  if (ParseSizeText(typed, bytes, format)) return "= " + SizeDisplayText(bytes);
  // The other separator for decimals ("1,5G" where the locale writes 1.5) is the usual slip.
  std::string swapped(typed);
  const char other = format.decimal == U',' ? '.' : ',';
  const char own = format.decimal == U',' ? ',' : '.';
  std::replace(swapped.begin(), swapped.end(), other, own);
  if (swapped != typed && ParseSizeText(swapped, bytes, format)) {
    return "not a size here: write " + swapped;
  }
  return "not a size: " + SizeForms();
}

std::string SizeForms() {
  return "a number, then optionally K, M, G or T (also KB or KiB, in either case) for units of "
         "1024 (e.g. 64K, 1.5 GiB, 100000)";
}

namespace {

// The text with each character `map` gives another character for replaced by it (or dropped,
// for U+0000).
std::string MapCharacters(std::string_view text, const std::function<char32_t(char32_t)>& map) {
  QString mapped;
  for (const char32_t c :
       QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4()) {
    const char32_t to = map(c);
    if (to != U'\0') mapped += QString::fromUcs4(&to, 1);
  }
  return mapped.toStdString();
}

constexpr NumberFormat kStoredFormat{U',', U'.'};

}  // namespace

std::string StoredSizeText(std::string_view typed, const NumberFormat& format) {
  return MapCharacters(typed, [&](char32_t c) {
    if (c == format.decimal) return U'.';
    if (format.thousands != U'\0' && c == format.thousands) return U',';
    return c;
  });
}

std::string TypedSizeText(std::string_view stored, const NumberFormat& format) {
  std::int64_t bytes = 0;
  if (!ParseSizeText(stored, bytes, kStoredFormat)) return std::string(stored);
  return MapCharacters(stored, [&](char32_t c) {
    if (c == U'.') return format.decimal;
    if (c == U',') return format.thousands;
    return c;
  });
}

std::string SizeDisplayText(std::int64_t bytes) {
  const std::string exact = std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  for (const VolumeSizeChoice& choice : kMaxVolumeChoices) {
    if (choice.bytes == bytes && bytes > 0) {
      return std::string(choice.text.substr(0, choice.text.find(" ("))) + " (" + exact + ")";
    }
  }
  if (bytes < 1024 && bytes > -1024) return exact;
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  while ((value >= 1024.0 || value <= -1024.0) && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  const double magnitude = value < 0 ? -value : value;
  char text[32];
  std::snprintf(text, sizeof text,
                magnitude >= 100  ? "%.0f %s"
                : magnitude >= 10 ? "%.1f %s"
                                  : "%.2f %s",
                value, kUnits[unit]);
  std::string shown = text;
  // "16.0 KB" reads better as "16 KB".
  for (const char* zeros : {".00 ", ".0 "}) {
    if (const std::size_t at = shown.find(zeros); at != std::string::npos) {
      shown.erase(at, std::char_traits<char>::length(zeros) - 1);
    }
  }
  return shown + " (" + exact + ")";
}

}  // namespace kelvane
