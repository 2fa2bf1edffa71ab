#pragma once
// The mounted file systems, as the kernel lists them in /proc/self/mountinfo.

#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct MountEntry {
  std::string mountPoint;
  std::string device;  // "major:minor"
  std::string fsType;
  std::string source;  // e.g. /dev/sdb1, //server/share, server:/export
};

class MountTable {
 public:
  // Parses the text of a mountinfo file; malformed lines are skipped.
  static MountTable Parse(std::string_view mountinfo);
  // The table of this process; empty when it cannot be read.
  static MountTable Current();

  // The file system that holds `path` (absolute and normalised): the longest mount point that
  // contains it; the later entry wins when mounts are stacked. Null when none does.
  const MountEntry* Find(std::string_view path) const;
  bool IsMountPoint(std::string_view folder) const;

  const std::vector<MountEntry>& Entries() const { return entries_; }

 private:
  std::vector<MountEntry> entries_;
};

// True when `path` is `folder` or lies inside it (both absolute and normalised).
bool PathIsWithin(std::string_view path, std::string_view folder);

}  // namespace kelvane
