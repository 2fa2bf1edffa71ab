// kelva-cli: the splitter's engines from a terminal.

#include <cstdio>
#include <string_view>

namespace {

constexpr std::string_view kUsage =
    "Usage:\n"
    "  kelva-cli split   [options] -d DEST SOURCE...\n"
    "  kelva-cli combine [options] -d DEST VOLUME...\n"
    "  kelva-cli restore [options] -d DEST CATALOG.qzc [--item N]...\n"
    "  kelva-cli recover [options] -d DEST --original FILE RECORD.qzr\n"
    "  kelva-cli list    VOLUME...\n"
    "\n"
    "Common options: -y/--yes, -q/--quiet, -h/--help, --version\n";

constexpr int kExitBadCommandLine = 2;

void Print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "-h" || command == "--help") {
    Print(stdout, kUsage);
    return 0;
  }
  if (command == "--version") {
    Print(stdout, "kelva-cli " KELVA_VERSION "\n");
    return 0;
  }
  if (command.empty()) {
    Print(stdout, kUsage);
    return 0;
  }
  Print(stderr, "kelva-cli: unknown command '");
  Print(stderr, command);
  Print(stderr, "'\n");
  Print(stderr, kUsage);
  return kExitBadCommandLine;
}
