#pragma once
// Parity for the sets a split wrote: each set (a separate split writes one per file) gets its own
// parity files beside its volumes, computed as the split puts them in place.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parity/parity_stream.h"
#include "parity/parity_writer.h"
#include "settings/options.h"
#include "shell/file_system.h"

namespace kelvane {

// Why a split with these settings cannot have parity, in words for the user; empty when it can.
// `removableDestination`: the volumes go onto removable disks.
std::string ParityRefusal(const TSettingsRecord& settings, bool removableDestination);

// The volumes of a run grouped by set (the same name without extension), in their order.
std::vector<std::vector<std::string>> VolumeSets(const std::vector<std::string>& volumes);

struct SplitParityReport {
  std::vector<std::string> files;  // every parity file written
  std::int64_t bytes = 0;
  int leastPerStripe = 0;  // the smallest N any set got: what every set survives
  std::vector<std::string> problems;
};

// What a split's confirmation knows beyond its settings: enough to tell what parity would cost.
struct SplitPlan {
  std::vector<std::int64_t> sourceSizes;  // the files to split, in order
  bool removableDestination = false;
};

// The parity files and bytes a split of `operation` (solid or separate) into volumes of
// `maxVolumeSize` would get with `parity` ("N" or "P%"): as planned, volume records left out.
// Nothing when `parity` is no parity count.
std::optional<ParityCost> PlannedParityCost(const SplitPlan& plan, std::uint16_t operation,
                                            std::int64_t maxVolumeSize, std::string_view parity);

// How the making of parity files is followed. `goOn` as WriteParity's; `show` as each set begins
// and between bands: the set's first parity file, its number of volumes, and how far that set's
// and the whole run's parity are, in percent.
struct ParityFollower {
  std::function<bool()> goOn;
  std::function<void(const std::string& parityFile, int volumes, int setPercent, int totalPercent)>
      show;
};

// The parity count each set of such a split would get, in the order the split makes the sets (0
// for a set `parity` gives none).
std::vector<int> PlannedParityCounts(const SplitPlan& plan, std::uint16_t operation,
                                     std::int64_t maxVolumeSize, std::string_view parity);

// `parity`: "N" or "P%" (of each set's volumes). `stream`, when the split had one: the parity it
// computed as the volumes were written, for the sets it holds; the others are read back.
SplitParityReport AddParityToSets(FileSystem& files, const std::vector<std::string>& volumes,
                                  std::string_view parity, const ParityFollower& follower,
                                  ParityStream* stream = nullptr);

}  // namespace kelvane
