// The combine engine over fuzzed volume sets in memory: whatever the volumes hold, it never
// crashes, never writes past the room it checked, and when it ends "done" every rebuilt file is
// exactly what the set's pieces and sizes promise.

#include "engine_runs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvane::fuzz;
  const Input input = Decode(data, size);
  MemoryFileSystem files = VolumeFolder(input);
  if (CombineDone(input, files)) CheckDone(PromiseOf(input), files);
  return 0;
}
