/*
 * Checks the CRC-32 code against a byte-at-a-time reference built on CRC32Byte: known answers,
 * compile-time use of the table and byte step, block splits that must not change the result, and
 * each kernel against the reference over many lengths, alignments and register values. UpdateCRC32
 * takes start and finish flags, so a whole buffer is one call with both set, while a chunked run
 * sets start on the first chunk and finish on the last. The kernels work on the raw register with
 * no start value or final complement. Their results are therefore compared to Reference directly,
 * and UpdateCRC32's to the complement of Reference run from all ones.
 */
#include "formats/crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {
namespace {

// Pins three table entries at compile time, so a changed table breaks the build rather than a
// test.
static_assert(CRC32Table[0] == 0 && CRC32Table[1] == 0x77073096u && CRC32Table[255] == 0x2D02EF8Du);

// Runs the byte step inside a constant expression, starting from all ones and complementing at the
// end; the static_assert below compiles only if CRC32Byte and the table are usable at compile
// time.
constexpr std::uint32_t CompileTimeCrc(std::string_view text) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char c : text) crc = CRC32Byte(static_cast<std::uint8_t>(c), crc);
  return ~crc;
}
static_assert(CompileTimeCrc("123456789") == 0xCBF43926u);

// A seeded Mersenne Twister gives every run and every kernel the same bytes; each byte keeps the
// low eight bits of one draw.
std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 engine(seed);
  std::vector<std::uint8_t> bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(engine());
  return bytes;
}

// The definition, one byte at a time, on the raw register.
std::uint32_t Reference(std::uint32_t crc, const std::uint8_t* data, std::size_t length) {
  // No start value or final complement is applied: callers pass the register they want, and
  // compare with UpdateCRC32 by starting from 0xFFFFFFFF and complementing the result.
  for (std::size_t i = 0; i < length; ++i) crc = CRC32Byte(data[i], crc);
  return crc;
}

std::uint32_t Whole(const void* data, std::size_t length) {
  std::uint32_t crc = 0x5A5A5A5Au;  // garbage: start must overwrite it
  // With start set the garbage is replaced, and with finish set the finished value comes out, so
  // empty input gives the complement of 0xFFFFFFFF, which is 0.
  UpdateCRC32(data, length, crc, true, true);
  return crc;
}

TEST(Crc32, KnownAnswers) {
  struct Case {
    std::string_view input;
    std::uint32_t crc;
  };
  const Case cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"abc", 0x352441C2u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Whole(c.input.data(), c.input.size()), c.crc) << '"' << c.input << '"';
  }
  // A null pointer with zero length must be accepted and gives the same 0 as the empty string.
  EXPECT_EQ(Whole(nullptr, 0), 0u);

  // Long enough for the folding kernels: 1 MiB of 0xFF bytes.
  const std::vector<std::uint8_t> ones(std::size_t{1} << 20, 0xFF);
  // Checked against the reference rather than a fixed number.
  EXPECT_EQ(Whole(ones.data(), ones.size()), ~Reference(0xFFFFFFFFu, ones.data(), ones.size()));
}

TEST(Crc32, BlockSplitDoesNotChangeResult) {
  const std::vector<std::uint8_t> data = RandomBytes(100000, 1);
  const std::uint32_t whole = Whole(data.data(), data.size());
  EXPECT_EQ(whole, ~Reference(0xFFFFFFFFu, data.data(), data.size()));

  // Fixed 16 KiB blocks, then random chunkings including empty and one-byte chunks.
  std::vector<std::vector<std::size_t>> chunkings = {{}};
  // 100000 bytes make six blocks of 16384 and a last block of 1696.
  for (std::size_t left = data.size(); left > 0; left -= std::min<std::size_t>(left, 16384)) {
    chunkings[0].push_back(std::min<std::size_t>(left, 16384));
  }
  std::mt19937 engine(2);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::size_t> sizes;
    std::size_t left = data.size();
    while (left > 0) {
      // Even rounds draw sizes from 0 to 69, so empty chunks and many tiny ones occur; odd rounds
      // draw up to 19999 bytes.
      const std::size_t limit = round % 2 == 0 ? 70 : 20000;
      const std::size_t size = std::min<std::size_t>(left, engine() % limit);
      sizes.push_back(size);
      left -= size;
    }
    chunkings.push_back(sizes);
  }

  for (std::size_t i = 0; i < chunkings.size(); ++i) {
    // The register starts at 0, not at Whole's garbage; the start flag on block 0 must set it,
    // even when that block is empty.
    std::uint32_t crc = 0;
    std::size_t offset = 0;
    const auto& sizes = chunkings[i];
    for (std::size_t block = 0; block < sizes.size(); ++block) {
      // Only the first call starts and only the last finishes, so the calls in between carry the
      // raw register from one to the next.
      UpdateCRC32(data.data() + offset, sizes[block], crc, block == 0, block + 1 == sizes.size());
      offset += sizes[block];
    }
    EXPECT_EQ(crc, whole) << "chunking " << i;
  }
}

// Every kernel must match the definition for every length, start alignment and register value.
using Kernel = std::uint32_t (*)(std::uint32_t, const std::uint8_t*, std::size_t);
struct KernelCase {
  const char* name;
  Kernel update;
  bool (*available)();
};

// Lets gtest print the parameter by its name instead of its raw bytes.
void PrintTo(const KernelCase& kernel, std::ostream* os) { *os << kernel.name; }

class Crc32Kernel : public testing::TestWithParam<KernelCase> {
 protected:
  void SetUp() override {
    // A kernel the CPU cannot run is skipped rather than failed.
    if (!GetParam().available()) GTEST_SKIP() << "CPU lacks " << GetParam().name;
  }
};

TEST_P(Crc32Kernel, MatchesBytewiseForEveryLengthAndAlignment) {
  // Up to 700 bytes reaches every stage of the widest kernel: its 256-byte main loop twice, the
  // 64- and 16-byte folds and the tail.
  const std::vector<std::uint8_t> data = RandomBytes(700 + 15, 3);
  const Kernel update = GetParam().update;
  // All ones is the usual start; 0 and an arbitrary value check that a kernel really uses the
  // register it is given.
  for (std::uint32_t state : {0xFFFFFFFFu, 0u, 0x1234ABCDu}) {
    // The buffer has 15 spare bytes, so offset 15 plus length 700 stays inside it.
    for (std::size_t align = 0; align < 16; ++align) {
      for (std::size_t length = 0; length <= 700; ++length) {
        const std::uint8_t* p = data.data() + align;
        ASSERT_EQ(update(state, p, length), Reference(state, p, length))
            << "state " << state << " align " << align << " length " << length;
      }
    }
  }
}

TEST_P(Crc32Kernel, MatchesBytewiseOnLargeInputs) {
  // 300 spare bytes cover offset 5 plus the longest length, 1 MiB + 255.
  const std::vector<std::uint8_t> data = RandomBytes((std::size_t{1} << 20) + 300, 4);
  // Exactly 1 MiB, then one and 255 bytes more, which leave a tail after the 256-byte main loop.
  for (std::size_t length :
       {std::size_t{1} << 20, (std::size_t{1} << 20) + 1, (std::size_t{1} << 20) + 255}) {
    for (std::size_t align : {std::size_t{0}, std::size_t{5}}) {
      const std::uint8_t* p = data.data() + align;
      EXPECT_EQ(GetParam().update(0xFFFFFFFFu, p, length), Reference(0xFFFFFFFFu, p, length))
          << "align " << align << " length " << length;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllKernels, Crc32Kernel,
    testing::Values(KernelCase{"Portable", crc32_detail::UpdatePortable, [] { return true; }},
                    KernelCase{"Clmul", crc32_detail::UpdateClmul, crc32_detail::HasClmul},
                    KernelCase{"Vpclmul", crc32_detail::UpdateVpclmul, crc32_detail::HasVpclmul}),
    [](const testing::TestParamInfo<KernelCase>& kernel) {
      // Each instance is named after its kernel, so a failure reads as, for example, .../Clmul.
      return std::string(kernel.param.name);
    });

}  // namespace
}  // namespace kelvane
