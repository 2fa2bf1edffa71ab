#pragma once
// How a worker moves data: the size of its transfers, its percentages, and the read-back check.

#include <cstdint>
#include <vector>

#include "formats/file.h"

namespace kelvane {

// Bytes per read and write. Flushing or reading back goes block by block; otherwise the data move
// in transfers of at least 1 MiB (a multiple of the block): the output is the same, with far
// fewer system calls than one per block.
std::int64_t TransferSize(std::int64_t blockSize, bool blockByBlock);

// done * 100 / total, truncated; 100 when there is nothing to do.
int Percent(std::int64_t done, std::int64_t total);

// The `count` bytes just written before the file's position, pushed to the device, dropped from
// the cache, read again into `scratch` and compared with `written`. The position is kept.
bool ReadBackMatches(File& file, const std::uint8_t* written, std::int64_t count,
                     std::vector<std::uint8_t>& scratch);

}  // namespace kelvane
