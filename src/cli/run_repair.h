#pragma once
// kelva-cli repair: rebuilds the lost or damaged volumes of a set from its parity files, byte for
// byte, beside the others.

#include "cli/command_line.h"
#include "cli/terminal_window.h"

namespace kelvane::cli {

// Exit status: 0 every lost or damaged volume rebuilt (or none was), 3 the parity did not cover
// the damage or a damaged volume was kept, 1 no parity or a failure, 2 a bad command line.
int RunRepair(const CommandLine& line, const TerminalSettings& terminal);

}  // namespace kelvane::cli
