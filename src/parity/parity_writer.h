#pragma once
// Writes the parity files of a volume set that has just been written: the volumes are read back
// (from the page cache, where they were just put) a few rows of blocks at a time, so memory stays
// bounded whatever the set's size, and each stripe's parity is made in one pass over its volumes.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/file_system.h"

namespace kelvane {

struct ParityRequest {
  std::vector<std::string> volumes;  // the set's volumes in order, all in one folder
  int parityPerStripe = 1;           // any this many lost volumes of a stripe can be rebuilt
  std::int64_t splitStamp = 0;       // the set's, as its volumes carry it
  // Called between rows; false stops the work (the files begun are discarded).
  std::function<bool()> goOn;
};

struct ParityResult {
  std::vector<std::string> files;  // the parity files published, in order
  std::int64_t bytes = 0;          // their size together
  std::string error;               // empty when every file was written
};

// The number of parity shards per stripe for "N" or "P%" of `volumeCount` planned volumes (P % of
// them, rounded up, at least 1); nothing for any other text or a count beyond what a stripe holds.
std::optional<int> ParityCountFor(std::string_view text, int volumeCount);

// How many parity files and bytes the set's volumes of these sizes get with n per stripe.
struct ParityCost {
  int files = 0;
  std::int64_t bytes = 0;
};
ParityCost CostOfParity(const std::vector<std::int64_t>& volumeSizes, int n);

ParityResult WriteParity(FileSystem& files, const ParityRequest& request);

}  // namespace kelvane
