// The self-joining stub over fuzzed volume sets in memory: it ends with success only where every
// rebuilt file is what the set promises, and exactly where the combine ends "done" on the same set.

#include "engine_runs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvane::fuzz;
  const Input input = Decode(data, size);
  MemoryFileSystem stubFiles = VolumeFolder(input);
  const bool stubDone = StubDone(input, stubFiles);
  if (stubDone) CheckDone(PromiseOf(input), stubFiles);
  MemoryFileSystem combineFiles = VolumeFolder(input);
  if (CombineDone(input, combineFiles) != stubDone) Fail();
  return 0;
}
