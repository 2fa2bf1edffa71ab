// Every volume reader over arbitrary bytes: none may crash, read out of bounds, loop or allocate
// without bound, and a record that reads back must write back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/file.h"
#include "formats/volume_records.h"
#include "formats/volume_walker.h"

namespace {

using kelvane::HeaderOk;
using kelvane::MemoryFile;

template <typename Record, typename Reader, typename Writer>
void ReadAndRewrite(const std::uint8_t* data, std::size_t size, Reader read, Writer write) {
  MemoryFile file(std::vector<std::uint8_t>(data, data + size));
  Record record;
  if (read(file, record) != HeaderOk) return;
  const std::int64_t consumed = file.Position();
  if (consumed > static_cast<std::int64_t>(size)) __builtin_trap();
  MemoryFile copy;
  if (write(copy, record) != HeaderOk) __builtin_trap();
  // Signatures are compared without regard to case, so only the bytes after them must match.
  const auto& bytes = copy.Bytes();
  if (static_cast<std::int64_t>(bytes.size()) != consumed) __builtin_trap();
  for (std::size_t i = 9; i < bytes.size(); ++i) {
    if (bytes[i] != data[i]) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ReadAndRewrite<kelvane::TVolumeInfo>(data, size, kelvane::ReadVolumeInfo,
                                       kelvane::WriteVolumeInfo);
  ReadAndRewrite<kelvane::TFileHeader>(data, size, kelvane::ReadFileHeader,
                                       kelvane::WriteFileHeader);
  ReadAndRewrite<kelvane::TSmartCombine>(data, size, kelvane::ReadSmartCombine,
                                         kelvane::WriteSmartCombine);

  MemoryFile file(std::vector<std::uint8_t>(data, data + size));
  kelvane::VolumeWalker walker(file);
  if (walker.Open() == HeaderOk) {
    std::int64_t previousHeader = -1;
    while (walker.Next()) {
      const auto& piece = walker.Piece();
      if (piece.headerOffset <= previousHeader) __builtin_trap();  // always moves forward
      if (piece.dataAvailable < 0 || piece.dataOffset + piece.dataAvailable > file.Size()) {
        __builtin_trap();
      }
      previousHeader = piece.headerOffset;
    }
  }
  return 0;
}
