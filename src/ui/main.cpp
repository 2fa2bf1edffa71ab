// kelva: the windowed splitter.

#include "parity/crc32_isal.h"
#include "ui/program_entry.h"

int main(int argc, char** argv) {
  kelvane::UseIsalCrc32();
  return kelvane::KelvaMain(argc, argv);
}
