// kelva-cli list over fuzzed volume sets in memory: its listing never crashes or grows with the
// numbers in headers, and a set it finds good is one the combine rebuilds "done", as promised.

#include <cstdio>

#include "cli/run_list.h"
#include "engine_runs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvane::fuzz;
  const Input input = Decode(data, size);
  if (input.files.empty()) return 0;
  MemoryFileSystem files = VolumeFolder(input);
  const std::string named = kVolumes + input.files.front().first;
  static std::FILE* const nowhere = std::fopen("/dev/null", "w");
  const int status = kelvane::cli::ListSets(files, {named}, nowhere, nowhere);
  std::unique_ptr<kelvane::File> file = files.Open(named, kelvane::OpenMode::Read, nullptr);
  const kelvane::cli::ListedVolume volume = kelvane::cli::ReadListedVolume(*file, named);
  if (!volume.isVolume) {
    if (status != 2) Fail();  // a name that is no set is a command-line fault
    return 0;
  }
  const kelvane::cli::ListedSet set = kelvane::cli::ReadListedSet(files, volume);
  if (set.Good() != (status == 0)) Fail();
  if (set.Good() && !set.ledger.RecoverySet()) {
    if (!CombineDone(input, files)) Fail();
    CheckDone(PromiseOf(input), files);
  }
  return 0;
}
