// CRC-32 by carry-less multiplication. The data are folded forward in 128-bit lanes: a lane X
// whose 64-bit halves are H (earlier bytes) and L stands for H*x^(D+64) + L*x^D relative to the
// block D bits further on, and that sum is congruent modulo P to H*(x^(D+32) mod P)*x^32 +
// L*(x^(D-32) mod P)*x^32. The reflected bit order turns those *x^32 factors into a placement of
// the 33-bit constants, so one PCLMULQDQ per half yields a 96-bit value that is simply XORed into
// the later block. The caller's register is XORed into the first four data bytes, so when one lane
// remains, its 16 bytes followed by the tail are finished by the table method from a zero
// register, with no Barrett reduction.
//
// Compiled with per-function target attributes, so the library needs no -m flags and still runs
// on CPUs without these instructions; the caller checks HasClmul()/HasVpclmul() first.

#include "formats/crc32.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace kelvane::crc32_detail {
namespace {

// x^n mod P in normal bit order (bit k is the coefficient of x^k).
constexpr std::uint32_t PowerModP(unsigned n) {
  constexpr std::uint64_t kPolynomialFull = 0x104C11DB7u;
  std::uint64_t r = 1;
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if ((r & 0x100000000u) != 0) r ^= kPolynomialFull;
  }
  return static_cast<std::uint32_t>(r);
}

constexpr std::uint32_t Reflect32(std::uint32_t value) {
  std::uint32_t result = 0;
  for (int bit = 0; bit < 32; ++bit) {
    result = (result << 1) | ((value >> bit) & 1u);
  }
  return result;
}

// The reflected 33-bit folding constant for x^n mod P: coefficient of x^k at bit 32-k.
constexpr std::int64_t FoldConstant(unsigned n) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(Reflect32(PowerModP(n))) << 1);
}

// The pair folding a lane forward by `bits`: `early` multiplies the lane's first 8 bytes (H, the
// low quadword), `late` its last 8 (L).
struct FoldPair {
  std::int64_t early;
  std::int64_t late;
};

constexpr FoldPair FoldBy(unsigned bits) {
  return {FoldConstant(bits + 32), FoldConstant(bits - 32)};
}

constexpr FoldPair kFold128 = FoldBy(128);
constexpr FoldPair kFold512 = FoldBy(512);
constexpr FoldPair kFold2048 = FoldBy(2048);

__attribute__((target("pclmul,sse4.1"))) inline __m128i Constants(FoldPair pair) {
  return _mm_set_epi64x(pair.late, pair.early);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Moves `lane` forward by the distance `k` was built for and adds `next`.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i lane, __m128i k,
                                                             __m128i next) {
  const __m128i early = _mm_clmulepi64_si128(lane, k, 0x00);
  const __m128i late = _mm_clmulepi64_si128(lane, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(early, late), next);
}

// Folds whole 16-byte blocks into `lane`, then finishes the lane and the tail by table.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t Finish(__m128i lane,
                                                              const std::uint8_t* data,
                                                              std::size_t length) {
  const __m128i k128 = Constants(kFold128);
  while (length >= 16) {
    lane = Fold(lane, k128, Load(data));
    data += 16;
    length -= 16;
  }
  alignas(16) std::uint8_t bytes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes), lane);
  return UpdatePortable(UpdatePortable(0, bytes, sizeof bytes), data, length);
}

// 64-byte stride: 4 lanes keep the multiplier busy across its latency.
constexpr std::size_t kClmulStride = 64;
// 256-byte stride: 4 registers of 4 lanes each.
constexpr std::size_t kVpclmulStride = 256;

}  // namespace

bool HasClmul() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

__attribute__((target("pclmul,sse4.1"))) std::uint32_t UpdateClmul(std::uint32_t crc,
                                                                   const std::uint8_t* data,
                                                                   std::size_t length) {
  if (length < kClmulStride) return UpdatePortable(crc, data, length);

  __m128i x0 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = Load(data + 16);
  __m128i x2 = Load(data + 32);
  __m128i x3 = Load(data + 48);
  data += kClmulStride;
  length -= kClmulStride;

  const __m128i k512 = Constants(kFold512);
  while (length >= kClmulStride) {
    x0 = Fold(x0, k512, Load(data));
    x1 = Fold(x1, k512, Load(data + 16));
    x2 = Fold(x2, k512, Load(data + 32));
    x3 = Fold(x3, k512, Load(data + 48));
    data += kClmulStride;
    length -= kClmulStride;
  }

  const __m128i k128 = Constants(kFold128);
  x1 = Fold(x0, k128, x1);
  x2 = Fold(x1, k128, x2);
  x3 = Fold(x2, k128, x3);
  return Finish(x3, data, length);
}

bool HasVpclmul() {
  __builtin_cpu_init();
  return HasClmul() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("vpclmulqdq");
}

namespace {

#define KELVA_VPCLMUL_TARGET __attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1")))

KELVA_VPCLMUL_TARGET inline __m512i Constants512(FoldPair pair) {
  return _mm512_set4_epi64(pair.late, pair.early, pair.late, pair.early);
}

KELVA_VPCLMUL_TARGET inline __m512i Load512(const std::uint8_t* p) { return _mm512_loadu_si512(p); }

KELVA_VPCLMUL_TARGET inline __m512i Fold512(__m512i lanes, __m512i k, __m512i next) {
  const __m512i early = _mm512_clmulepi64_epi128(lanes, k, 0x00);
  const __m512i late = _mm512_clmulepi64_epi128(lanes, k, 0x11);
  return _mm512_ternarylogic_epi64(early, late, next, 0x96);  // three-way XOR
}

}  // namespace

KELVA_VPCLMUL_TARGET std::uint32_t UpdateVpclmul(std::uint32_t crc, const std::uint8_t* data,
                                                 std::size_t length) {
  if (length < kVpclmulStride) return UpdateClmul(crc, data, length);

  __m512i z0 = _mm512_xor_si512(Load512(data),
                                _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
  __m512i z1 = Load512(data + 64);
  __m512i z2 = Load512(data + 128);
  __m512i z3 = Load512(data + 192);
  data += kVpclmulStride;
  length -= kVpclmulStride;

  const __m512i k2048 = Constants512(kFold2048);
  while (length >= kVpclmulStride) {
    z0 = Fold512(z0, k2048, Load512(data));
    z1 = Fold512(z1, k2048, Load512(data + 64));
    z2 = Fold512(z2, k2048, Load512(data + 128));
    z3 = Fold512(z3, k2048, Load512(data + 192));
    data += kVpclmulStride;
    length -= kVpclmulStride;
  }

  const __m512i k512 = Constants512(kFold512);
  z1 = Fold512(z0, k512, z1);
  z2 = Fold512(z1, k512, z2);
  z3 = Fold512(z2, k512, z3);
  while (length >= 64) {
    z3 = Fold512(z3, k512, Load512(data));
    data += 64;
    length -= 64;
  }

  // The four lanes of z3 are consecutive 16-byte blocks; fold them into the last.
  const __m128i k128 = Constants(kFold128);
  __m128i x = _mm512_maskz_extracti32x4_epi32(0xF, z3, 0);
  x = Fold(x, k128, _mm512_maskz_extracti32x4_epi32(0xF, z3, 1));
  x = Fold(x, k128, _mm512_maskz_extracti32x4_epi32(0xF, z3, 2));
  x = Fold(x, k128, _mm512_maskz_extracti32x4_epi32(0xF, z3, 3));
  return Finish(x, data, length);
}

#undef KELVA_VPCLMUL_TARGET

}  // namespace kelvane::crc32_detail

#else  // !defined(__x86_64__)

namespace kelvane::crc32_detail {

bool HasClmul() { return false; }
std::uint32_t UpdateClmul(std::uint32_t crc, const std::uint8_t* data, std::size_t length) {
  return UpdatePortable(crc, data, length);
}
bool HasVpclmul() { return false; }
std::uint32_t UpdateVpclmul(std::uint32_t crc, const std::uint8_t* data, std::size_t length) {
  return UpdatePortable(crc, data, length);
}

}  // namespace kelvane::crc32_detail

#endif
