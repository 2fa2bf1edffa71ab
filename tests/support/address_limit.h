#pragma once
// For tests of what a run does when memory cannot be had: a cap on the address space of the
// (forked) process a death test runs in.

#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace kelvane::testing {

// A sanitizer reserves terabytes of address space up front, so a cap says nothing there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kAddressLimitsWork = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kAddressLimitsWork = false;
#else
inline constexpr bool kAddressLimitsWork = true;
#endif
#else
inline constexpr bool kAddressLimitsWork = true;
#endif

// Lets this process's address space grow by `headroom` bytes beyond what it holds now.
inline bool LimitAddressSpaceGrowth(std::int64_t headroom) {
  std::ifstream status("/proc/self/status");
  std::int64_t kib = -1;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) kib = std::stoll(line.substr(7));
  }
  if (kib < 0) return false;
  const auto cap = static_cast<rlim_t>(kib * 1024 + headroom);
  const rlimit limit{cap, cap};
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace kelvane::testing
