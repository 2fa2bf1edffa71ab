#pragma once
// Size texts as the user types them: "1.44M", "64 KB", "1,457,664".

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane {

// The separators of the user's locale, as Unicode characters (a thousands separator is often a
// no-break space, U+00A0 or U+202F). Passed in explicitly so parsing never depends on the process
// C locale. A zero `thousands` means the locale has none.
struct NumberFormat {
  char32_t thousands = U',';
  char32_t decimal = U'.';
};

// The separators of the Qt system locale.
NumberFormat SystemNumberFormat();

// Reads a size typed as UTF-8: a number (digits with at most one decimal separator, the locale's
// or '.', and thousands separators only between groups of three digits of the whole part),
// optional blanks, then nothing, B, or one of K, M, G, T (2^10 to 2^40) in either case, optionally
// followed by B or iB. Blanks around the whole are allowed. Anything else is no size: "1e6",
// "100000x", "100 kilo" and, where the locale writes 1.5, "1,5G".
// The result is number × multiplier rounded to the nearest integer, ties to even, computed
// exactly. Returns false for a text that is no size and for a result outside int64.
bool ParseSizeText(std::string_view text, std::int64_t& out, const NumberFormat& format);

// The forms ParseSizeText takes, in words, for messages that refuse a size.
std::string SizeForms();

// A size text as it is stored: the locale's separators written as '.' before decimals and ','
// between groups of digits, so that a settings file written in one locale reads alike in any
// other ("1,5G" typed in German is stored as "1.5G").
std::string StoredSizeText(std::string_view typed, const NumberFormat& format);
// A stored size text in the locale's separators, as the user would type it. A text that is no
// size in the stored form (written by an earlier version as its user typed it) comes back as it
// stands.
std::string TypedSizeText(std::string_view stored, const NumberFormat& format);

// What a size field says of the text typed in it, as the user types: "= 1.5 GB (1610612736
// bytes)" for a size, and for anything else that it is no size and which forms are: with a
// hint to write "1.5G" where only the other decimal separator is wrong. Empty for an empty text.
std::string UnderstoodSizeText(std::string_view typed, const NumberFormat& format);

// A size as people read it, with the exact bytes beside it: "1.44 MB (1457664 bytes)" for a size
// of the volume list (as the list names it), "97.7 KB (100000 bytes)" (units of 1024, three
// significant digits), "512 bytes" below 1 KB.
std::string SizeDisplayText(std::int64_t bytes);

}  // namespace kelvane
