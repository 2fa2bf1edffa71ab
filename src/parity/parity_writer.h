#pragma once
// Writes the parity files of a volume set once its volumes are written, when they were not
// computed as the split wrote them (see parity_stream.h): the volumes are read back (from the page
// cache, where they were just put) in bands of rows: every volume's band and the parity computed
// from it stay in the processor's caches, so each byte crosses memory once; two bands are made at
// a time on two threads while the parity of the two before them is written. Memory stays bounded
// whatever the set's size.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parity/parity_format.h"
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

// The parity files of a set whose parity was computed as its volumes were written (each
// volume's size and block CRCs in `layout`): `shards[s][j]` holds shard j of stripe s, at least
// ShardLength(s) bytes. `basePath`: the volumes' path without their extension.
using ComputedShards = std::vector<std::vector<std::vector<std::uint8_t>>>;
ParityResult WriteComputedParity(FileSystem& files, const std::string& basePath,
                                 ParityLayout layout, const ComputedShards& shards);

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
