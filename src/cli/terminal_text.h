#pragma once
// The engines' messages as a terminal shows them: where a message names a control of the window
// (a field, a button, the program to run), the terminal says it in options and commands.

#include <string>

namespace kelvane::cli {

// `text` with every passage that speaks of the window put in a terminal's words; any other text
// comes back as it is.
std::string TerminalText(std::string text);

}  // namespace kelvane::cli
