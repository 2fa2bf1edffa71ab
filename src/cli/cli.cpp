#include "cli/cli.h"

#include <unistd.h>

#include <cstdio>

#include "cli/command_line.h"
#include "cli/run_combine.h"
#include "cli/run_list.h"
#include "cli/run_split.h"
#include "formats/printable_text.h"

namespace kelvane::cli {

int Main(const std::vector<std::string>& arguments) {
  const ParseResult parsed = ParseCommandLine(arguments);
  const CommandLine& line = parsed.line;
  if (line.help || arguments.empty()) {
    std::fputs(kUsage, stdout);
    return ExitDone;
  }
  if (line.version) {
    std::puts("kelva-cli " KELVA_VERSION);
    return ExitDone;
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "kelva-cli: %s\nTry 'kelva-cli --help'.\n",
                 PrintableLines(parsed.error).c_str());
    return ExitBadCommandLine;
  }
  TerminalSettings terminal;
  terminal.interactive = isatty(STDIN_FILENO) != 0;
  terminal.progressLine = isatty(STDERR_FILENO) != 0;
  terminal.assumeYes = line.yes;
  terminal.quiet = line.quiet;
  if (line.command == "split") return RunSplit(line, terminal);
  if (line.command == "combine") return RunCombine(line, terminal);
  if (line.command == "restore") return RunRestore(line, terminal);
  if (line.command == "list") return RunList(line);
  return RunRecover(line, terminal);  // the parser knows no other command
}

}  // namespace kelvane::cli
