#pragma once
// kelva-cli's command line: a command, its options and its names.

#include <optional>
#include <string>
#include <vector>

namespace kelvane::cli {

struct CommandLine {
  std::string command;  // split, combine, restore, recover, list; empty for --help/--version
  bool help = false;
  bool version = false;
  bool yes = false;
  bool quiet = false;
  bool launch = false;

  std::string destination;
  std::optional<std::string> type;  // solid, separate, binary
  std::optional<std::string> size;
  std::optional<std::string> name;
  std::optional<std::string> block;
  std::optional<std::string> gap;
  std::optional<std::string> uuencode;  // volumes, original
  std::optional<std::string> stub;
  std::optional<std::string> original;
  std::vector<int> items;
  std::vector<std::string> patches;  // files outside the destination that a repair may patch
  bool selfJoining = false;
  bool noGap = false;
  bool flush = false;
  bool verify = false;
  bool format = false;
  bool move = false;
  bool trash = false;

  std::vector<std::string> names;
};

struct ParseResult {
  CommandLine line;
  std::string error;  // empty when the command line is good
};

ParseResult ParseCommandLine(const std::vector<std::string>& arguments);

extern const char kUsage[];

}  // namespace kelvane::cli
