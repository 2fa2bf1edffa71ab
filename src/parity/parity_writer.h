#pragma once
// Writes the parity files of a volume set. The parity is summed up volume by volume as each one
// is finished (ParityEncoder), so a split can have it made on another thread while it writes the
// next volume, without a second pass over its sources. Each stripe's parity shards are kept in
// memory up to a cap; beyond it they are kept in the parity files themselves, which every volume
// then reads, updates and writes back.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/file_system.h"

namespace kelvane {

// What the parity shards of a stripe may hold in memory (all n of them together).
inline constexpr std::int64_t kParityMemoryCap = std::int64_t{256} << 20;

struct ParityResult {
  std::vector<std::string> files;  // the parity files published, in order
  std::int64_t bytes = 0;          // their size together
  std::string error;               // empty when every file was written
};

class ParityEncoder {
 public:
  // The parity of the set whose volumes are named `basePath`.* (the path without extension), n
  // shards a stripe. `goOn`, called between blocks of work, stops it by returning false.
  ParityEncoder(FileSystem& files, std::string basePath, int n,
                std::int64_t memoryCap = kParityMemoryCap, std::function<bool()> goOn = {});
  ~ParityEncoder();  // discards the files of an encoder that did not finish
  ParityEncoder(const ParityEncoder&) = delete;
  ParityEncoder& operator=(const ParityEncoder&) = delete;

  // Adds the next volume of the set (volume 1 first), finished as it is at `path`. False once
  // anything failed: Finish then says what.
  bool AddVolume(const std::string& path);
  int Volumes() const;
  // Writes every file's header and puts the files in place.
  ParityResult Finish(std::int64_t splitStamp);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct ParityRequest {
  std::vector<std::string> volumes;  // the set's volumes in order, all in one folder
  int parityPerStripe = 1;           // any this many lost volumes of a stripe can be rebuilt
  std::int64_t splitStamp = 0;       // the set's, as its volumes carry it
  std::int64_t memoryCap = kParityMemoryCap;
  // Called between blocks of work; false stops the work (the files begun are discarded).
  std::function<bool()> goOn;
};

// The parity files of a set that is written already: its volumes read once, in order.
ParityResult WriteParity(FileSystem& files, const ParityRequest& request);

// The number of parity shards per stripe for "N" or "P%" of `volumeCount` planned volumes (P % of
// them, rounded up, at least 1); nothing for any other text or a count beyond what a stripe holds.
std::optional<int> ParityCountFor(std::string_view text, int volumeCount);

// How many parity files and bytes the set's volumes of these sizes get with n per stripe.
struct ParityCost {
  int files = 0;
  std::int64_t bytes = 0;
};
ParityCost CostOfParity(const std::vector<std::int64_t>& volumeSizes, int n);

}  // namespace kelvane
