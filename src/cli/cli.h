#pragma once

#include <string>
#include <vector>

namespace kelvane::cli {

enum ExitStatus : int { ExitDone = 0, ExitFailed = 1, ExitBadCommandLine = 2, ExitDamaged = 3 };

// Runs kelva-cli with the arguments that follow the program name.
int Main(const std::vector<std::string>& arguments);

}  // namespace kelvane::cli
