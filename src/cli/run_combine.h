#pragma once
// kelva-cli combine and restore: the sets of the named volumes, or the items picked from a set
// catalog, rebuilt by the combine engine under a terminal window.

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/terminal_window.h"

namespace kelvane::cli {

// Both return the exit status: 0 done, 1 failed or cancelled, 2 bad command line, 3 done with
// damaged data (a recovery record was written).
int RunCombine(const CommandLine& line, const TerminalSettings& terminal);
int RunRestore(const CommandLine& line, const TerminalSettings& terminal);

}  // namespace kelvane::cli
