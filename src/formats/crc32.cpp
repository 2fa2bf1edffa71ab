#include "formats/crc32.h"

namespace kelvane {

namespace crc32_detail {
namespace {

// Slice k maps a byte to the CRC contribution it makes when followed by k zero bytes, so that 16
// table look-ups, independent of one another, advance the register by 16 bytes. The compact build
// (KELVA_CRC32_COMPACT, for the self-joining stub, where every kilobyte shows) keeps 4 slices and
// no folding kernels: 4 KB of tables instead of 16 KB plus the CLMUL code and the CPU check.
#if defined(KELVA_CRC32_COMPACT)
constexpr int kSlices = 4;
#else
constexpr int kSlices = 16;
#endif
using SliceTables = std::array<std::array<std::uint32_t, 256>, kSlices>;

constexpr SliceTables MakeSliceTables() {
  SliceTables tables{};
  tables[0] = CRC32Table;
  for (std::size_t k = 1; k < kSlices; ++k) {
    for (std::size_t i = 0; i < 256; ++i) {
      const std::uint32_t previous = tables[k - 1][i];
      tables[k][i] = (previous >> 8) ^ CRC32Table[previous & 0xFFu];
    }
  }
  return tables;
}

constexpr SliceTables kTables = MakeSliceTables();

// Byte-wise assembly keeps the result independent of host byte order; compilers emit one load.
inline std::uint32_t LoadLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::uint32_t Slice(int table, std::uint32_t word, int shift) {
  return kTables[static_cast<std::size_t>(table)][(word >> shift) & 0xFFu];
}

inline std::uint32_t SliceWord(std::uint32_t word, int first_table) {
  return Slice(first_table, word, 0) ^ Slice(first_table - 1, word, 8) ^
         Slice(first_table - 2, word, 16) ^ Slice(first_table - 3, word, 24);
}

#if !defined(KELVA_CRC32_COMPACT)
// The kernel UseKernel set; a function's own static, set once at program start.
Kernel& ChosenElsewhere() {
  static Kernel kernel = nullptr;
  return kernel;
}

Kernel ChooseKernel() {
  if (HasVpclmul()) return UpdateVpclmul;
  if (HasClmul()) return UpdateClmul;
  return UpdatePortable;
}

// Below this the set-up of the folding kernels costs more than it saves.
constexpr std::size_t kFoldThreshold = 64;
#endif

}  // namespace

std::uint32_t UpdatePortable(std::uint32_t crc, const std::uint8_t* data, std::size_t length) {
#if defined(KELVA_CRC32_COMPACT)
  for (; length >= 4; data += 4, length -= 4) crc = SliceWord(LoadLE32(data) ^ crc, 3);
#else
  while (length >= 16) {
    const std::uint32_t w0 = LoadLE32(data) ^ crc;
    const std::uint32_t w1 = LoadLE32(data + 4);
    const std::uint32_t w2 = LoadLE32(data + 8);
    const std::uint32_t w3 = LoadLE32(data + 12);
    crc = SliceWord(w0, 15) ^ SliceWord(w1, 11) ^ SliceWord(w2, 7) ^ SliceWord(w3, 3);
    data += 16;
    length -= 16;
  }
#endif
  // The first slice is the byte table: the compact build carries no second copy of it.
  while (length-- != 0) crc = kTables[0][(crc ^ *data++) & 0xFFu] ^ (crc >> 8);
  return crc;
}

#if !defined(KELVA_CRC32_COMPACT)
void UseKernel(Kernel kernel) { ChosenElsewhere() = kernel; }
#endif

}  // namespace crc32_detail

void UpdateCRC32(const void* buffer, std::size_t length, std::uint32_t& crc, bool start,
                 bool finish) {
  std::uint32_t state = start ? 0xFFFFFFFFu : crc;
  if (length != 0) {
    const auto* data = static_cast<const std::uint8_t*>(buffer);
#if defined(KELVA_CRC32_COMPACT)
    state = crc32_detail::UpdatePortable(state, data, length);
#else
    // The kernel is picked once; a function-local static is initialised thread-safely.
    static const crc32_detail::Kernel ours = crc32_detail::ChooseKernel();
    const crc32_detail::Kernel elsewhere = crc32_detail::ChosenElsewhere();
    const crc32_detail::Kernel kernel = elsewhere != nullptr ? elsewhere : ours;
    state = length < crc32_detail::kFoldThreshold
                ? crc32_detail::UpdatePortable(state, data, length)
                : kernel(state, data, length);
#endif
  }
  crc = finish ? ~state : state;
}

}  // namespace kelvane
