// kelva-cli: the splitter's engines from a terminal.

#include <string>
#include <vector>

#include "cli/cli.h"
#include "parity/crc32_isal.h"

int main(int argc, char** argv) {
  kelvane::UseIsalCrc32();
  return kelvane::cli::Main(std::vector<std::string>(argv + 1, argv + argc));
}
