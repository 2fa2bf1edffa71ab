#pragma once
// Names read from volumes, catalogs and records reach terminals and consoles. Such a name may hold
// any byte: an escape sequence in one would drive the terminal that shows it. Every place that
// prints a name passes it through here first.

#include <string>
#include <string_view>

namespace kelvane {

// The text with every control character (C0, DEL and C1) and every byte that is no part of valid
// UTF-8 written as "\xNN" (a C1 character as the "\xNN" of each of its two UTF-8 bytes), and every
// control of the writing direction (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) as
// "\u{202E}". Everything else, the backslash included, stays as it is: "a\x1B[2Jb" for ESC [ 2 J.
std::string PrintableText(std::string_view text);

// The same for a message of several lines: its line breaks stay line breaks.
std::string PrintableLines(std::string_view text);

}  // namespace kelvane
