/*
 * Decides whether a drive has room to open a volume and how many bytes that volume may hold,
 * counting the gap only when the drive is removable and the gap is enabled.
 */
#include "split/target_drive.h"

namespace kelvane {
namespace {

constexpr std::int64_t kMinimumRoom = 512;

bool GapApplies(const VolumeBudget& budget) { return budget.removable && budget.gapEnabled; }

}  // namespace

bool HasMinimumSpace(std::int64_t freeSpace, const VolumeBudget& budget) {
  const bool plain = GapApplies(budget) ? freeSpace > budget.gapSize : freeSpace >= kMinimumRoom;
  if (!plain) return false;
  if (budget.stubSize <= 0) return true;
  const std::int64_t gap = GapApplies(budget) ? budget.gapSize : 0;
  return freeSpace >= budget.stubSize + kMinimumRoom + gap;
}

bool CapacityLimitedBySpace(std::int64_t freeSpace, const VolumeBudget& budget) {
  const std::int64_t gap = GapApplies(budget) ? budget.gapSize : 0;
  return freeSpace < gap + budget.maxVolumeSize;
}

std::int64_t VolumeCapacity(std::int64_t freeSpace, const VolumeBudget& budget) {
  // Example: with a maximum of 1000, a stub of 100 and no gap, 5000 bytes free gives 900, while
  // 600 free gives the whole 600.
  if (!CapacityLimitedBySpace(freeSpace, budget)) return budget.maxVolumeSize - budget.stubSize;
  return GapApplies(budget) ? freeSpace - budget.gapSize : freeSpace;
}

}  // namespace kelvane
