#pragma once
// The program entry of kelva: the uninstall switch, or the main window.

#include <string_view>

namespace kelvane {

// Whether a command-line parameter is the uninstall switch: "/UNINSTALL" in any letter case, or
// "--uninstall". Only the whole parameter counts: /home/u/uninstall/a.s1 is a file to add.
bool IsUninstallSwitch(std::string_view parameter);

// Runs kelva with the process's command line and returns its exit status.
int KelvaMain(int argc, char** argv);

}  // namespace kelvane
