// CRC-32 throughput against zlib's crc32 over one in-memory buffer (64 MiB unless given in MiB as
// the first argument). Each contender runs several times, interleaved; the best run counts.
// Exits non-zero if any result differs from zlib's.

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "formats/crc32.h"
#include "parity/crc32_isal.h"

namespace {

using Clock = std::chrono::steady_clock;

// One row of the results table. best_seconds starts far above any real time, so the first timed
// run always replaces it; result holds the CRC of the latest run, and only that run's CRC is
// compared with zlib's.
struct Contender {
  const char* name;
  std::uint32_t (*run)(const std::vector<std::uint8_t>&);
  bool available;
  double best_seconds = 1e300;
  std::uint32_t result = 0;
};

// The CRC comes from the library's public entry point, starting from 0. Its result must equal
// zlib's over the same bytes, or the report marks it MISMATCH.
std::uint32_t Ours(const std::vector<std::uint8_t>& data) {
  std::uint32_t crc = 0;
  kelvane::UpdateCRC32(data.data(), data.size(), crc, true, true);
  return crc;
}

std::uint32_t Zlib(const std::vector<std::uint8_t>& data) {
  // crc32_z(0, nullptr, 0) returns zlib's required starting value, so the outer call gives the
  // plain CRC-32 of the whole buffer.
  return static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), data.data(), data.size()));
}

// Runs a raw kernel seeded with all ones and complements what it returns, the usual pre- and
// post-inversion of CRC-32. This lets each kernel's result be set beside zlib's.
template <std::uint32_t (*Kernel)(std::uint32_t, const std::uint8_t*, std::size_t)>
std::uint32_t Pinned(const std::vector<std::uint8_t>& data) {
  return ~Kernel(0xFFFFFFFFu, data.data(), data.size());
}

}  // namespace

int main(int argc, char** argv) {
  // The size is in MiB and is shifted by 20 below: the default 64 gives 67,108,864 bytes.
  const std::size_t mebibytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 64;
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 15;
  std::vector<std::uint8_t> data(mebibytes << 20);
  // A xorshift generator with a fixed seed fills the buffer, so every run hashes the same bytes
  // and prints the same CRCs. Each byte takes bits 32 to 39 of the state.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (auto& byte : data) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<std::uint8_t>(state >> 32);
  }

  namespace detail = kelvane::crc32_detail;
  // The order matters: the report reads ours as contenders[0] and zlib as contenders[1].
  Contender contenders[] = {
      {"kelvane", Ours, true},
      {"zlib", Zlib, true},
      {"kelvane portable", Pinned<detail::UpdatePortable>, true},
      {"kelvane pclmul", Pinned<detail::UpdateClmul>, detail::HasClmul()},
      {"kelvane vpclmul", Pinned<detail::UpdateVpclmul>, detail::HasVpclmul()},
      {"isa-l", Pinned<kelvane::IsalCrc32Update>, true},
  };

  // Each repetition times every contender once, so drift in clock speed or heat falls on all of
  // them alike. Only the fastest repetition is kept.
  for (int rep = 0; rep < repetitions; ++rep) {
    for (Contender& c : contenders) {
      if (!c.available) continue;
      const auto begin = Clock::now();
      c.result = c.run(data);
      const std::chrono::duration<double> elapsed = Clock::now() - begin;
      c.best_seconds = std::min(c.best_seconds, elapsed.count());
    }
  }

  // Decimal gigabytes per second: 67,108,864 bytes in 0.01 s gives 6.71 GB/s.
  const auto gbps = [&](const Contender& c) {
    return static_cast<double>(data.size()) / c.best_seconds / 1e9;
  };
  const Contender& zlib = contenders[1];
  bool agree = true;
  std::printf("CRC-32 over %zu MiB, best of %d runs\n", mebibytes, repetitions);
  for (const Contender& c : contenders) {
    if (!c.available) {
      std::printf("  %-18s  not supported by this CPU\n", c.name);
      continue;
    }
    // Contenders the CPU cannot run are skipped above, so they never affect agree.
    const bool same = c.result == zlib.result;
    agree = agree && same;
    std::printf("  %-18s %8.2f GB/s  crc %08x%s\n", c.name, gbps(c),
                static_cast<unsigned>(c.result), same ? "" : "  MISMATCH");
  }
  std::printf("ours %.2f GB/s, zlib %.2f GB/s, ratio ours/zlib %.2f\n", gbps(contenders[0]),
              gbps(zlib), gbps(contenders[0]) / gbps(zlib));
  if (!agree) std::printf("results differ from zlib\n");
  return agree ? EXIT_SUCCESS : EXIT_FAILURE;
}
