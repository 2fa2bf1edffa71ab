#pragma once
// The program entry of kelva: the uninstall switch, or the main window.

#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

// Whether a command-line parameter is the uninstall switch: "/UNINSTALL" in any letter case, or
// "--uninstall". Only the whole parameter counts: /home/u/uninstall/a.s1 is a file to add.
bool IsUninstallSwitch(std::string_view parameter);

// kelva's command line taken apart before Qt sees it: Qt takes its options from anywhere in argv
// (a file named -platform would load a plugin) and does not stop at "--". Before "--" kelva's own
// switches (--help, -h, --version, --uninstall, /UNINSTALL) are switches and Qt's options
// (-platform NAME, -style=NAME ...) go to Qt; every other argument, and every one after "--", is
// a file name.
struct KelvaCommandLine {
  enum class Action { kRun, kHelp, kVersion, kUninstall };
  Action action = Action::kRun;
  std::vector<std::string> qtArguments;  // the program's name, then Qt's options
  std::vector<std::string> names;        // the files to add, in order
};
KelvaCommandLine ParseKelvaCommandLine(const std::vector<std::string>& arguments);

// kelva --help.
std::string KelvaUsage();

// Runs kelva with the process's command line and returns its exit status.
int KelvaMain(int argc, char** argv);

}  // namespace kelvane
