#pragma once
// kelva-cli's command line: a command, its options and its names, read with CLI11.

#include <optional>
#include <string>
#include <vector>

namespace kelvane::cli {

struct CommandLine {
  // split, combine, restore, recover, list, test, options; empty for --help/--version
  std::string command;
  // For options: set or reset (empty: show them).
  std::string action;
  bool yes = false;
  bool force = false;  // replace existing files without asking
  bool quiet = false;
  bool launch = false;
  bool json = false;

  std::string destination;
  std::optional<std::string> type;  // solid, separate, binary
  std::optional<std::string> size;
  std::optional<std::string> name;
  std::optional<std::string> block;
  std::optional<std::string> gap;
  std::optional<std::string> uuencode;  // volumes, original
  std::optional<std::string> stub;
  std::optional<std::string> stubFor;  // linux, windows: the shipped stub for that system
  std::optional<std::string> original;
  std::optional<std::string> stdinName;  // split -: the file's name in the set
  std::optional<std::string> parity;     // split --parity N or P%
  bool toStdout = false;                 // combine --stdout
  std::vector<int> items;
  std::vector<std::string> patches;  // files outside the destination that a repair may patch
  bool selfJoining = false;
  bool noGap = false;
  bool flush = false;
  bool verify = false;
  bool format = false;
  bool move = false;
  bool trash = false;
  // For this run only, a stored option turned off.
  bool noFlush = false;
  bool noVerify = false;
  bool noFormat = false;
  bool noMove = false;
  bool noUuencode = false;

  std::vector<std::string> names;
  std::string optionName;  // options set NAME VALUE
  std::string optionValue;
};

struct ParseResult {
  CommandLine line;
  // Help or version text for standard output: the program prints it and exits 0.
  std::string output;
  // Why the command line is refused, with a hint where one helps (a near option name, the
  // command's help); the program prints it and exits 2.
  std::string error;
};

ParseResult ParseCommandLine(const std::vector<std::string>& arguments);

// The program's help, as --help prints it.
std::string UsageText();

// The name that `typed` most likely meant among `known` (a few letters off, or a beginning
// of exactly one of them); empty when none is close.
std::string NearestName(const std::string& typed, const std::vector<std::string>& known);

}  // namespace kelvane::cli
