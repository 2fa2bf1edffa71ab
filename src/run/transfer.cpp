#include "run/transfer.h"

#include <algorithm>
#include <cstring>

namespace kelvane {
namespace {

constexpr std::int64_t kLargeTransfer = std::int64_t{1} << 20;

}  // namespace

std::int64_t TransferSize(std::int64_t blockSize, bool blockByBlock) {
  if (blockByBlock) return blockSize;
  return std::max(blockSize, (kLargeTransfer + blockSize - 1) / blockSize * blockSize);
}

int Percent(std::int64_t done, std::int64_t total) {
  if (total <= 0 || done >= total) return 100;
  return static_cast<int>(static_cast<long double>(done) * 100 / static_cast<long double>(total));
}

bool ReadBackMatches(File& file, const std::uint8_t* written, std::int64_t count,
                     std::vector<std::uint8_t>& scratch) {
  const std::int64_t end = file.Position();
  const std::int64_t start = end - count;
  if (static_cast<std::int64_t>(scratch.size()) < count)
    scratch.resize(static_cast<std::size_t>(count));
  const bool same = file.Flush() && file.DropCachedPages(start, count) && file.Seek(start) &&
                    file.Read(scratch.data(), count) == count &&
                    std::memcmp(scratch.data(), written, static_cast<std::size_t>(count)) == 0;
  return file.Seek(end) && same;
}

}  // namespace kelvane
