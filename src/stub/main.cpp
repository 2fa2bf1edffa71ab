// qzstub: the program in front of the first volume of a self-joining set.

#include <string>
#include <vector>

#include "stub/stub_run.h"

#if defined(_WIN32)
#include "stub/win32_host.h"
#else
#include "stub/posix_host.h"
#endif

#if defined(_WIN32)
// On Windows the console is set up and stop events are caught before the run starts, and the
// arguments come from the system instead of main's parameters.
int main() {
  kelvane::Win32StubSystem system;
  kelvane::Win32Dialog dialog;
  dialog.SetUpConsole();
  kelvane::CatchConsoleStops();
  return kelvane::StubRun(system, dialog).Run(kelvane::Win32Arguments());
}
#else
int main(int argc, char** argv) {
  // argv[0], the program's name, is skipped when present, so arguments[0] is the first user
  // argument; an argc of 0 gives an empty list.
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Signals are caught before anything is written, so a stop at any point shows in StopRequested.
  kelvane::CatchStopSignals();
  kelvane::PosixStubSystem system;
  kelvane::TerminalDialog dialog;
  return kelvane::StubRun(system, dialog).Run(arguments);
}
#endif
