#pragma once
// The volume budget: how much room a volume needs before it is opened, and how much it may hold.

#include <cstdint>

namespace kelvane {

struct VolumeBudget {
  bool removable = false;
  bool gapEnabled = false;
  std::int64_t gapSize = 0;
  std::int64_t maxVolumeSize = 0;
  std::int64_t stubSize = 0;  // the stub in front of a self-joining first volume; else 0
};

// Free space a drive needs before a volume may be opened on it.
bool HasMinimumSpace(std::int64_t freeSpace, const VolumeBudget& budget);

// Bytes the volume may hold (records, piece headers and data; not the stub), given the free space
// measured after the volume file was created.
std::int64_t VolumeCapacity(std::int64_t freeSpace, const VolumeBudget& budget);

// Whether VolumeCapacity is bounded by the free space rather than by the maximum volume size.
bool CapacityLimitedBySpace(std::int64_t freeSpace, const VolumeBudget& budget);

}  // namespace kelvane
