#include "cli/command_line.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <string_view>

namespace kelvane::cli {

const char kUsage[] =
    "Usage:\n"
    "  kelva-cli split   [options] -d DEST SOURCE...\n"
    "  kelva-cli combine [options] -d DEST VOLUME...\n"
    "  kelva-cli restore [options] -d DEST CATALOG.qzc [--item N]...\n"
    "  kelva-cli recover [options] -d DEST --original FILE RECORD.qzr\n"
    "  kelva-cli list    VOLUME...\n"
    "\n"
    "Split options:\n"
    "  -t, --type solid|separate|binary   kind of split (default solid)\n"
    "  -s, --size SIZE        maximum volume size, e.g. 1.44M, 100000, 3G\n"
    "  -n, --name SET         set name (default: the file's or the folder's name)\n"
    "  --self-joining [--stub FILE]       make the first volume a program\n"
    "  --uuencode volumes|original        uuencode the volumes or the original file\n"
    "  --block SIZE           bytes per read and write\n"
    "  --gap SIZE, --no-gap   room left free on each removable disk\n"
    "  --flush, --verify      flush each block to the disk; read it back and compare\n"
    "  --format               format each removable disk first\n"
    "  --move, --trash        delete the sources afterwards; deleted files go to the Trash\n"
    "Common options:\n"
    "  -d, --dest FOLDER      where the output goes (default: the stored default folder)\n"
    "  -y, --yes              answer Yes/OK to questions when there is no terminal\n"
    "  -q, --quiet            no progress line and no notices\n"
    "  --launch               open the rebuilt files after a combine\n"
    "  --patch FILE           let recovery volumes patch FILE outside the destination folder\n"
    "                         (combine; --yes alone never allows that)\n"
    "  -h, --help, --version\n"
    "Options not given come from the stored options.\n"
    "Exit status: 0 done, 1 failed or cancelled, 2 bad command line, 3 done but data damaged.\n";

namespace {

constexpr std::array<std::string_view, 5> kCommands = {"split", "combine", "restore", "recover",
                                                       "list"};

}  // namespace

ParseResult ParseCommandLine(const std::vector<std::string>& arguments) {
  ParseResult result;
  CommandLine& line = result.line;
  const auto fail = [&](std::string message) {
    if (result.error.empty()) result.error = std::move(message);
  };

  using Setter = std::function<void(std::string)>;
  const auto text = [](std::optional<std::string>& field) {
    return Setter([&field](std::string value) { field = std::move(value); });
  };
  const std::vector<std::pair<std::vector<std::string_view>, Setter>> valued = {
      {{"-d", "--dest"}, [&](std::string value) { line.destination = std::move(value); }},
      {{"-t", "--type"}, text(line.type)},
      {{"-s", "--size"}, text(line.size)},
      {{"-n", "--name"}, text(line.name)},
      {{"--block"}, text(line.block)},
      {{"--gap"}, text(line.gap)},
      {{"--uuencode"}, text(line.uuencode)},
      {{"--stub"}, text(line.stub)},
      {{"--original"}, text(line.original)},
      {{"--patch"}, [&](std::string value) { line.patches.push_back(std::move(value)); }},
      {{"--item"},
       [&](std::string value) {
         int item = 0;
         const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), item);
         if (error != std::errc() || end != value.data() + value.size() || item < 1) {
           fail("--item needs a positive number, not '" + value + "'");
         }
         line.items.push_back(item);
       }},
  };
  const std::vector<std::pair<std::vector<std::string_view>, bool*>> flags = {
      {{"-h", "--help"}, &line.help}, {{"--version"}, &line.version},
      {{"-y", "--yes"}, &line.yes},   {{"-q", "--quiet"}, &line.quiet},
      {{"--launch"}, &line.launch},   {{"--self-joining"}, &line.selfJoining},
      {{"--no-gap"}, &line.noGap},    {{"--flush"}, &line.flush},
      {{"--verify"}, &line.verify},   {{"--format"}, &line.format},
      {{"--move"}, &line.move},       {{"--trash"}, &line.trash},
  };

  bool namesOnly = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string argument = arguments[i];
    if (namesOnly || argument.empty() || argument[0] != '-' || argument == "-") {
      if (line.command.empty() && !namesOnly) {
        if (std::find(kCommands.begin(), kCommands.end(), argument) == kCommands.end()) {
          fail("unknown command '" + argument + "'");
        }
        line.command = argument;
      } else {
        line.names.push_back(argument);
      }
      continue;
    }
    if (argument == "--") {
      namesOnly = true;
      continue;
    }
    std::optional<std::string> attached;
    if (const std::size_t equals = argument.find('=');
        argument.starts_with("--") && equals != std::string::npos) {
      attached = argument.substr(equals + 1);
      argument.resize(equals);
    }
    const auto matches = [&](const std::vector<std::string_view>& spellings) {
      return std::find(spellings.begin(), spellings.end(), argument) != spellings.end();
    };
    bool known = false;
    for (const auto& [spellings, set] : valued) {
      if (!matches(spellings)) continue;
      known = true;
      if (attached) {
        set(*attached);
      } else if (i + 1 < arguments.size()) {
        set(arguments[++i]);
      } else {
        fail(argument + " needs a value");
      }
    }
    for (const auto& [spellings, flag] : flags) {
      if (!matches(spellings)) continue;
      known = true;
      if (attached) fail(argument + " takes no value");
      *flag = true;
    }
    if (!known) fail("unknown option '" + argument + "'");
  }
  if (line.help || line.version) return result;
  if (line.command.empty()) fail("no command given");
  return result;
}

}  // namespace kelvane::cli
