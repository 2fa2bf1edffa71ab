#pragma once
// Writes the parity files of a volume set once its volumes are written. The volumes are read back
// (from the page cache, where they were just put) in bands of rows: every volume's band and the
// parity computed from it stay in the processor's caches, so each byte crosses memory once; two
// bands are made at a time on two threads while the parity of the two before them is written.
// Memory stays bounded whatever the set's size.
//
// Adding parity volume by volume while the split writes was tried first: each volume then reads,
// updates and writes back all n parity shards of its stripe (four times the memory traffic of the
// bands for n = 2), and measured slower than reading the set back, in memory and more so once the
// shards outgrow memory and live in the parity files. Reading each volume back on a second thread
// while the split writes the next, its parity held in memory, was measured too: faster in half of
// the runs, twice as slow in the other half, the two threads' work in the system slowing each
// other.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/file_system.h"

namespace kelvane {

struct ParityRequest {
  std::vector<std::string> volumes;  // the set's volumes in order, all in one folder
  int parityPerStripe = 1;           // any this many lost volumes of a stripe can be rebuilt
  std::int64_t splitStamp = 0;       // the set's, as its volumes carry it
  // Called between bands; false stops the work (the files begun are discarded).
  std::function<bool()> goOn;
  // Called between bands: the rows of every stripe made so far and in all, in bytes.
  std::function<void(std::int64_t done, std::int64_t total)> progress;
};

struct ParityResult {
  std::vector<std::string> files;  // the parity files published, in order
  std::int64_t bytes = 0;          // their size together
  std::string error;               // empty when every file was written
};

ParityResult WriteParity(FileSystem& files, const ParityRequest& request);

// The number of parity shards per stripe for "N" or "P%" of `volumeCount` volumes (P % of them,
// rounded up, at least 1); nothing for any other text or a count beyond what a stripe holds.
std::optional<int> ParityCountFor(std::string_view text, int volumeCount);

// How many parity files and bytes the set's volumes of these sizes get with n per stripe.
struct ParityCost {
  int files = 0;
  std::int64_t bytes = 0;
};
ParityCost CostOfParity(const std::vector<std::int64_t>& volumeSizes, int n);

}  // namespace kelvane
