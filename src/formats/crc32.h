#pragma once

// CRC-32 as used by ZIP, zlib and Ethernet (CRC-32/ISO-HDLC): reflected polynomial 0xEDB88320,
// register preset to 0xFFFFFFFF, result inverted.

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelvane {

namespace crc32_detail {

inline constexpr std::uint32_t kPolynomial = 0xEDB88320u;

constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) {
      value = (value & 1u) != 0 ? (value >> 1) ^ kPolynomial : value >> 1;
    }
    table[i] = value;
  }
  return table;
}

}  // namespace crc32_detail

inline constexpr std::array<std::uint32_t, 256> CRC32Table = crc32_detail::MakeTable();

constexpr std::uint32_t CRC32Byte(std::uint8_t byte, std::uint32_t crc) {
  return CRC32Table[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
}

// Feeds `length` bytes into `crc`. A sequence split into blocks passes start with the first block
// only (presets the register) and finish with the last only (inverts it); the result is the CRC of
// the whole sequence whatever the split.
void UpdateCRC32(const void* buffer, std::size_t length, std::uint32_t& crc, bool start,
                 bool finish);

namespace crc32_detail {

// The kernels behind UpdateCRC32, exposed so tests and the benchmark can pin one. Each advances the
// raw register (neither presetting nor inverting it) and must match a CRC32Byte loop exactly.
std::uint32_t UpdatePortable(std::uint32_t crc, const std::uint8_t* data, std::size_t length);

// Carry-less multiply folding; only valid when HasClmul() is true.
bool HasClmul();
std::uint32_t UpdateClmul(std::uint32_t crc, const std::uint8_t* data, std::size_t length);

// 512-bit VPCLMULQDQ folding; only valid when HasVpclmul() is true.
bool HasVpclmul();
std::uint32_t UpdateVpclmul(std::uint32_t crc, const std::uint8_t* data, std::size_t length);

// A kernel from elsewhere (a library above this one) for long buffers, in place of the ones
// above; null goes back to them. To be set while no CRC is being computed (at program start).
using Kernel = std::uint32_t (*)(std::uint32_t, const std::uint8_t*, std::size_t);
void UseKernel(Kernel kernel);

}  // namespace crc32_detail

}  // namespace kelvane
