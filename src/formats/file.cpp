/*
 * Implements MemoryFile over a byte vector and a position that may lie past the end: a read there
 * returns 0, while a write there grows the vector and zero-fills the gap. Sizes beyond the largest
 * 32-bit signed value are refused with -1 or false.
 */
#include "formats/file.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kelvane {

std::int64_t MemoryFile::Read(void* buffer, std::int64_t size) {
  if (size < 0) return -1;
  // A position past the end gives 0 bytes available, not a negative count.
  const std::int64_t available = std::max<std::int64_t>(0, Size() - position_);
  const std::int64_t count = std::min(size, available);
  if (count > 0) {
    std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(count));
    position_ += count;
  }
  return count;
}

std::int64_t MemoryFile::Write(const void* buffer, std::int64_t size) {
  if (size < 0) return -1;
  if (size == 0) return 0;
  // A memory file is small by nature; refuse sizes that could not be held rather than throw.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max();
  // Compared as a difference so the sum cannot overflow: position 2147483646 with size 2 exceeds
  // 2147483645 and is refused.
  if (position_ > kLimit - size) return -1;
  const std::int64_t end = position_ + size;
  if (end > Size()) bytes_.resize(static_cast<std::size_t>(end));
  std::memcpy(bytes_.data() + position_, buffer, static_cast<std::size_t>(size));
  position_ = end;
  return size;
}

bool MemoryFile::Seek(std::int64_t position) {
  if (position < 0) return false;
  position_ = position;
  return true;
}

bool MemoryFile::Truncate(std::int64_t size) {
  if (size < 0 || size > std::numeric_limits<std::int32_t>::max()) return false;
  bytes_.resize(static_cast<std::size_t>(size));
  return true;
}

}  // namespace kelvane
