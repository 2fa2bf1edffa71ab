#include "cli/cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/command_line.h"
#include "cli/run_combine.h"
#include "cli/run_list.h"
#include "cli/run_options.h"
#include "cli/run_repair.h"
#include "cli/run_split.h"
#include "formats/printable_text.h"

namespace kelvane::cli {

namespace {

int RunCommand(const CommandLine& line, const TerminalSettings& terminal) {
  if (line.command == "split") return RunSplit(line, terminal);
  if (line.command == "combine") return RunCombine(line, terminal);
  if (line.command == "restore") return RunRestore(line, terminal);
  if (line.command == "recover") return RunRecover(line, terminal);
  if (line.command == "list") return RunList(line);
  if (line.command == "test") return RunTest(line);
  if (line.command == "repair") return RunRepair(line, terminal);
  return RunOptions(line);  // the parser knows no other command
}

// A report that did not reach standard output (a full disk, a closed pipe) is a failure, whatever
// the run itself came to.
int OutputDelivered(int status) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && std::ferror(stdout) == 0) return status;
  // The reason is known when this flush failed; an earlier write's is gone by now.
  const std::string reason = !flushed && errno != 0 ? std::string(": ") + std::strerror(errno) : "";
  std::fprintf(stderr, "%scannot write the output%s\n", kMessagePrefix, reason.c_str());
  return status == ExitDone || status == ExitDamaged ? ExitFailed : status;
}

}  // namespace

int Main(const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    std::fputs(UsageText().c_str(), stderr);
    return ExitBadCommandLine;
  }
  const ParseResult parsed = ParseCommandLine(arguments);
  if (!parsed.output.empty()) {
    std::fputs(parsed.output.c_str(), stdout);
    return ExitDone;
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "%s%s\n", kMessagePrefix, PrintableLines(parsed.error).c_str());
    return ExitBadCommandLine;
  }
  const CommandLine& line = parsed.line;
  TerminalSettings terminal;
  terminal.interactive = isatty(STDIN_FILENO) != 0;
  terminal.progressLine = isatty(STDERR_FILENO) != 0;
  terminal.assumeYes = line.yes;
  terminal.force = line.force;
  terminal.deletionNamed = line.move;  // --trash sets it too
  terminal.quiet = line.quiet;
  if (line.format && !line.quiet) {
    std::fprintf(stderr,
                 "%s--format: before volumes go onto a removable disk you are asked whether to "
                 "format it (FAT, through udisks2 where it runs; without udisks2 the disk is left "
                 "as it is). Fixed drives and disks that hold a source are never formatted.\n",
                 kMessagePrefix);
  }
  return OutputDelivered(RunCommand(line, terminal));
}

}  // namespace kelvane::cli
