#pragma once

#include "cli/command_line.h"
#include "cli/terminal_window.h"

namespace kelvane::cli {

// kelva-cli split: the stored options, changed by the command line for this run only, then the
// split engine under a terminal window. Returns the exit status.
int RunSplit(const CommandLine& line, const TerminalSettings& terminal);

// kelva-cli recover: recovery volumes for the ranges of a recovery record, cut from the intact
// file given with --original.
int RunRecover(const CommandLine& line, const TerminalSettings& terminal);

}  // namespace kelvane::cli
