#include "parity/crc32_isal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "formats/crc32.h"

namespace kelvane {
namespace {

// ISA-L's CRC-32 takes the place of ours only if it advances the running register exactly as our
// kernels do, at any length and from any register (a buffer fed in pieces).
TEST(IsalCrc32Test, AdvancesTheRegisterAsOurKernelsDo) {
  std::vector<std::uint8_t> data(1 << 20);
  std::uint32_t seed = 12345;
  for (std::uint8_t& byte : data)
    byte = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64},
                                   std::size_t{1000}, data.size()}) {
    for (const std::uint32_t start : {0xFFFFFFFFu, 0u, 0x12345678u}) {
      EXPECT_EQ(IsalCrc32Update(start, data.data(), length),
                crc32_detail::UpdatePortable(start, data.data(), length))
          << length << " bytes from " << start;
    }
  }
  // In use: the whole and the pieces agree, and match the well-known check value.
  UseIsalCrc32();
  std::uint32_t whole = 0;
  UpdateCRC32(data.data(), data.size(), whole, true, true);
  std::uint32_t pieces = 0;
  UpdateCRC32(data.data(), 100, pieces, true, false);
  UpdateCRC32(data.data() + 100, data.size() - 100, pieces, false, true);
  EXPECT_EQ(whole, pieces);
  const char check[] = "123456789";
  std::uint32_t nine = 0;
  UpdateCRC32(check, 9, nine, true, true);
  EXPECT_EQ(nine, 0xCBF43926u);
  crc32_detail::UseKernel(nullptr);
}

}  // namespace
}  // namespace kelvane
