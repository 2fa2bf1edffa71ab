#pragma once

#include "cli/command_line.h"
#include "cli/terminal_window.h"

namespace kelvane::cli {

// kelva-cli split: the stored options, changed by the command line for this run only, then the
// split engine under a terminal window. Returns the exit status.
int RunSplit(const CommandLine& line, const TerminalSettings& terminal);

}  // namespace kelvane::cli
