#pragma once
// SIGINT, SIGTERM and SIGHUP (Ctrl+C, `kill`, `timeout`, a closed terminal, a logout) turned into
// something a program waits on: the handler only writes the signal's number into a pipe, which the
// program reads where it waits anyway (poll in kelva-cli, a socket notifier in the window), and
// then ends its run the way Cancel does. The pipe's descriptors and the number of the first
// signal are the one process-wide state this needs.

#include <string>

namespace kelvane {

class StopSignals {
 public:
  // Installs the handlers. Returns the descriptor to watch for reading, or -1 when no pipe could
  // be made (the signals then keep their default action).
  static int Install();
  // Gives the three signals their default action again; the pipe stays.
  static void Uninstall();
  // The number of the first signal that came since Install, or 0. Also empties the pipe.
  static int Received();
  // The exit status after signal `number`, as shells expect: 128 + number.
  static int ExitStatus(int number) { return 128 + number; }
  // "SIGTERM", "SIGINT (Ctrl+C)": what stopped a run, for the line that says so.
  static std::string Name(int number);
};

}  // namespace kelvane
