#pragma once
// The programs' CRC-32 of long buffers by ISA-L, which folds with the widest carry-less multiply
// the processor has; the self-joining stub keeps its own small one.

#include <cstddef>
#include <cstdint>

namespace kelvane {

// Advances the raw CRC-32 register over `length` bytes, as the kernels of formats/crc32.h do
// (ISA-L's crc32_gzip_refl inverts on entry and exit; this undoes both).
std::uint32_t IsalCrc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t length);

// Makes UpdateCRC32 use it. At program start, before any thread computes a CRC.
void UseIsalCrc32();

}  // namespace kelvane
