#pragma once
// A drive table for tests: each drive is a folder with a kind, free space and a disk that may be
// missing; a queue says what each disk change brings.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "shell/disk_services.h"

namespace kelvane {

class TestDriveTable final : public DiskServices {
 public:
  struct Drive {
    DriveKind kind = DriveFixed;
    std::int64_t freeSpace = 0;
    bool diskPresent = true;
  };

  void SetDrive(const std::string& root, Drive drive) { drives_[root] = drive; }
  Drive& At(const std::string& root) { return drives_.at(root); }
  // The state the drive takes at its next disk change.
  void QueueDiskChange(const std::string& root, Drive next) { changes_[root].push_back(next); }
  // The user swapped disks: the drive takes its next queued state (or stays when none is queued).
  // Returns the number of changes made so far on that drive.
  int ChangeDisk(const std::string& root);
  int DiskChanges(const std::string& root) const;

  // The drive is the longest root that holds the path.
  std::string DrivePart(std::string_view path) const override;
  DriveKind DriveKindOf(std::string_view path) const override;
  std::int64_t DiskFreeSpace(std::string_view path) const override;
  // The removable drives with a disk in them, by root.
  std::vector<std::string> RemovableDisks() const override;

 private:
  const Drive* Find(std::string_view path) const;

  std::map<std::string, Drive, std::less<>> drives_;
  std::map<std::string, std::deque<Drive>, std::less<>> changes_;
  std::map<std::string, int, std::less<>> changeCounts_;
};

}  // namespace kelvane
