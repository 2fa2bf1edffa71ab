#pragma once
// Arithmetic on sizes and offsets read from records. A header may hold any 64-bit value, so a sum
// of two of them is checked before it is used, never left to overflow.

#include <cstdint>
#include <limits>

namespace kelvane {

// a + b into `sum`; false when the true sum does not fit (then `sum` is not to be used).
inline bool AddChecked(std::int64_t a, std::int64_t b, std::int64_t& sum) {
  return !__builtin_add_overflow(a, b, &sum);
}

// a + b, held at the largest or smallest value where the true sum does not fit: for running
// totals that only feed percentages and comparisons.
inline std::int64_t AddSaturated(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

}  // namespace kelvane
