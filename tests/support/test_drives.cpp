/*
 * Stands in for the machine's mount table with drives a test registers by root path. A path maps
 * to the longest registered root that contains it. Kind and free-space queries then read that
 * drive's record. ChangeDisk swaps in the next queued state for a root and counts each swap.
 */
#include "support/test_drives.h"

#include "shell/mount_table.h"
#include "shell/posix_paths.h"

namespace kelvane {

int TestDriveTable::ChangeDisk(const std::string& root) {
  // Each call takes at most one queued state. When nothing is queued, the drive is kept but the
  // call is still counted.
  auto queued = changes_.find(root);
  if (queued != changes_.end() && !queued->second.empty()) {
    drives_[root] = queued->second.front();
    queued->second.pop_front();
  }
  // Returns the count after this call, so the first change of a root returns 1.
  return ++changeCounts_[root];
}

int TestDriveTable::DiskChanges(const std::string& root) const {
  const auto found = changeCounts_.find(root);
  return found == changeCounts_.end() ? 0 : found->second;
}

const TestDriveTable::Drive* TestDriveTable::Find(std::string_view path) const {
  const std::string drive = DrivePart(path);
  const auto found = drives_.find(drive);
  return found == drives_.end() ? nullptr : &found->second;
}

std::string TestDriveTable::DrivePart(std::string_view path) const {
  const std::string normal = posix::NormalisedAbsolute(path);
  std::string best;
  for (const auto& [root, drive] : drives_) {
    // Picks the longest containing root: with roots /media and /media/usb, the path /media/usb/x
    // gives /media/usb.
    if (PathIsWithin(normal, root) && root.size() > best.size()) best = root;
  }
  return best;
}

DriveKind TestDriveTable::DriveKindOf(std::string_view path) const {
  const Drive* drive = Find(path);
  return drive == nullptr ? DriveMissing : drive->kind;
}

std::int64_t TestDriveTable::DiskFreeSpace(std::string_view path) const {
  const Drive* drive = Find(path);
  // A drive with no disk present reports -1, the same as a path with no drive.
  return drive == nullptr || !drive->diskPresent ? -1 : drive->freeSpace;
}

std::vector<std::string> TestDriveTable::RemovableDisks() const {
  std::vector<std::string> disks;
  for (const auto& [root, drive] : drives_) {
    // Removable drives without a disk present are left out.
    if (drive.kind == DriveRemovable && drive.diskPresent) disks.push_back(root);
  }
  return disks;
}

}  // namespace kelvane
