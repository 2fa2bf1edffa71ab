#pragma once
// Size texts as the user types them: "1.44M", "64 KB", "1,457,664".

#include <cstdint>
#include <string_view>

namespace kelvane {

// The separators of the user's locale. Passed in explicitly so parsing never depends on the
// process C locale. A zero `thousands` means the locale has none we can represent.
struct NumberFormat {
  char thousands = ',';
  char decimal = '.';
};

// The separators of the Qt system locale. A separator outside ASCII cannot appear in a char, so
// such a thousands separator becomes none and such a decimal separator becomes '.'.
NumberFormat SystemNumberFormat();

// The process-wide format ParseSizeText uses when none is given; starts as SystemNumberFormat().
NumberFormat CurrentNumberFormat();
void SetCurrentNumberFormat(NumberFormat format);

// Reads a size: a decimal number, blanks around it allowed, followed by an optional unit whose
// first letter selects the multiplier (K 2^10, M 2^20, G 2^30, T 2^40, any other letter 1).
// Thousands separators are dropped anywhere in the text. The first letter always starts the
// unit, so an exponent form such as "1e3" reads as 1 with the unit "E3".
// The result is number × multiplier rounded to the nearest integer, ties to even, computed
// exactly. Negative and zero sizes are returned as they are; it is for the caller to reject them.
// Returns false for a text without a number and for a result outside int64.
bool ParseSizeText(std::string_view text, std::int64_t& out, const NumberFormat& format);
bool ParseSizeText(std::string_view text, std::int64_t& out);

}  // namespace kelvane
