#pragma once
// Drives, their kinds and their free space. A drive is a mounted file system; a removable-media
// folder (/media/USER/NAME, /run/media/USER/NAME, /media/NAME, /mnt/NAME, or a folder listed in
// KELVA_REMOVABLE) is a drive of its own whether or not a disk is mounted there.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/mount_table.h"

namespace kelvane {

enum DriveKind { DriveMissing, DriveFixed, DriveRemovable };

// What the engines ask of the drives they write to and read from. The system's implementation
// asks the kernel; tests use a drive table they control.
class DiskServices {
 public:
  virtual ~DiskServices() = default;
  // The drive part of a path: its removable-media folder or its mount point; empty for a path
  // that names no drive (empty or relative).
  virtual std::string DrivePart(std::string_view path) const = 0;
  virtual DriveKind DriveKindOf(std::string_view path) const = 0;
  // Bytes available to the caller on the path's drive; -1 when unknown, also when a removable
  // drive has no disk in it.
  virtual std::int64_t DiskFreeSpace(std::string_view path) const = 0;
  // The removable drives that hold a disk now, by their folders: where a disk the user inserted
  // may have been mounted when it is not where the run expects it.
  virtual std::vector<std::string> RemovableDisks() const { return {}; }
};

// Everything the answers depend on, so that they can be computed for any mount table.
struct DriveEnvironment {
  MountTable mounts;
  std::vector<std::string> removableFolders;  // from KELVA_REMOVABLE, normalised
  // Block devices ("major:minor") that are removable or sit on a USB or MMC bus.
  bool (*isRemovableDevice)(const std::string& device) = nullptr;
  // Whether a name is a user's, to tell /media/USER/NAME from /media/NAME.
  bool (*isUserName)(const std::string& name) = nullptr;
};

class SystemDiskServices final : public DiskServices {
 public:
  std::string DrivePart(std::string_view path) const override;
  DriveKind DriveKindOf(std::string_view path) const override;
  std::int64_t DiskFreeSpace(std::string_view path) const override;
  std::vector<std::string> RemovableDisks() const override;

  // The environment of this process now: its mount table and KELVA_REMOVABLE.
  static DriveEnvironment CurrentEnvironment();
};

// The answers for a given environment (the system's implementation passes the current one).
std::string DrivePartIn(const DriveEnvironment& environment, std::string_view path);
DriveKind DriveKindIn(const DriveEnvironment& environment, std::string_view path);
// The mount points of removable drives with a file system mounted, in the table's order.
std::vector<std::string> RemovableDisksIn(const DriveEnvironment& environment);
// Whether the path's drive is a removable-media folder with nothing mounted on it.
bool DriveHasNoDisk(const DriveEnvironment& environment, std::string_view drive);

#if defined(_WIN32)
// The kind of a drive of the given GetDriveType type: no root directory is a missing drive; fixed,
// network and RAM drives are fixed; removable, CD-ROM and undetermined drives are removable.
DriveKind DriveKindOfType(unsigned type);
#endif

// The system's services as free functions, for callers without an engine (the stub).
DriveKind DriveKindOf(std::string_view path);
std::int64_t DiskFreeSpace(std::string_view path);

}  // namespace kelvane
