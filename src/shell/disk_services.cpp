/*
 * Answers which drive holds a path, whether that drive is removable, how much space is free, and
 * which removable disks are mounted. On POSIX each SystemDiskServices call builds a fresh
 * DriveEnvironment: the mount table, the KELVA_REMOVABLE folders and the device and user-name
 * checks. It passes that environment to the *In functions, which use only what they are given. On
 * Windows the volume root from GetVolumePathNameW is used instead, and GetDriveTypeW chooses the
 * drive kind.
 */
#include "shell/disk_services.h"

#include <algorithm>
#include <cstdlib>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "shell/path_services.h"
#else
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "shell/posix_paths.h"
#endif

namespace kelvane {
#if !defined(_WIN32)
namespace {

// Splits a normalised absolute path at '/' after its leading slash: "/run/media/u/x" gives
// {"run","media","u","x"}, and "/" gives nothing.
std::vector<std::string> Components(std::string_view normal) {
  std::vector<std::string> parts;
  std::size_t start = 1;
  while (start < normal.size()) {
    std::size_t end = normal.find('/', start);
    if (end == std::string_view::npos) end = normal.size();
    parts.emplace_back(normal.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The removable-media folder that holds the path, or empty.
std::string RemovableMediaFolder(const DriveEnvironment& environment, const std::string& normal) {
  // Among the KELVA_REMOVABLE folders that hold the path, the longest wins, so a nested listed
  // folder is chosen over the one around it.
  std::string best;
  for (const std::string& folder : environment.removableFolders) {
    if (PathIsWithin(normal, folder) && folder.size() > best.size()) best = folder;
  }
  if (!best.empty()) return best;

  const std::vector<std::string> parts = Components(normal);
  const auto isUser = [&](const std::string& name) {
    return environment.isUserName != nullptr && environment.isUserName(name);
  };
  if (parts.size() >= 2 && parts[0] == "media") {
    // With "/media/<user>/<label>" the drive is three components deep. The user's own folder alone
    // yields no drive, so it falls through to the mount table.
    if (isUser(parts[1])) return parts.size() >= 3 ? "/media/" + parts[1] + "/" + parts[2] : "";
    // Otherwise "/media/<label>", where the second component is the drive itself.
    return "/media/" + parts[1];
  }
  // "/run/media/<user>/<label>" is always taken four components deep, with no user check.
  if (parts.size() >= 4 && parts[0] == "run" && parts[1] == "media") {
    return "/run/media/" + parts[2] + "/" + parts[3];
  }
  if (parts.size() >= 2 && parts[0] == "mnt") return "/mnt/" + parts[1];
  return {};
}

// Only an exact match counts here; a path below a listed folder is matched by
// RemovableMediaFolder.
bool IsListedRemovable(const DriveEnvironment& environment, std::string_view drive) {
  for (const std::string& folder : environment.removableFolders) {
    if (folder == drive) return true;
  }
  return false;
}

#if !defined(_WIN32)
bool SystemIsUserName(const std::string& name) {
  passwd entry{};
  passwd* found = nullptr;
  // The buffer has a fixed size. If an entry needs more, getpwnam_r fails and the name is answered
  // as no user.
  std::vector<char> buffer(16384);
  return getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
         found != nullptr;
}

bool SystemIsRemovableDevice(const std::string& device) {
  char resolved[PATH_MAX];
  // Resolves the sysfs link for the block device. A USB or MMC bus anywhere on the resolved path
  // is enough to count it as removable.
  if (realpath(("/sys/dev/block/" + device).c_str(), resolved) == nullptr) return false;
  std::string_view node = resolved;
  if (node.find("/usb") != std::string_view::npos || node.find("/mmc") != std::string_view::npos) {
    return true;
  }
  // A partition's removable flag is its disk's, one folder up.
  struct stat figures {};
  // A "partition" file marks a partition, which has no removable flag of its own.
  if (stat(posix::JoinPath(node, "partition").c_str(), &figures) == 0) node = posix::ParentOf(node);
  const std::string flag = posix::ReadSmallFile(posix::JoinPath(node, "removable").c_str());
  // Only the first line of the flag is compared, so a trailing newline does not matter.
  return flag.substr(0, flag.find('\n')) == "1";
}
#endif

}  // namespace

// The removable-media folder comes first; otherwise the deepest mount that holds the path, and "/"
// when no mount holds it. A path that cannot be normalised yields empty.
std::string DrivePartIn(const DriveEnvironment& environment, std::string_view path) {
  const std::string normal = posix::NormalisedAbsolute(path);
  if (normal.empty()) return {};
  std::string media = RemovableMediaFolder(environment, normal);
  if (!media.empty()) return media;
  const MountEntry* mount = environment.mounts.Find(normal);
  return mount != nullptr ? mount->mountPoint : "/";
}

// A removable folder that is nothing more than that, such as an empty "/media/<label>", and is not
// a mount point is an empty drive.
bool DriveHasNoDisk(const DriveEnvironment& environment, std::string_view drive) {
  const std::string normal = posix::NormalisedAbsolute(drive);
  return !normal.empty() && RemovableMediaFolder(environment, normal) == normal &&
         !environment.mounts.IsMountPoint(normal);
}

std::vector<std::string> RemovableDisksIn(const DriveEnvironment& environment) {
  std::vector<std::string> disks;
  for (const MountEntry& mount : environment.mounts.Entries()) {
    // Keeps mount points that are their own drive and are removable. A mount point listed twice in
    // the table is added once.
    if (DrivePartIn(environment, mount.mountPoint) != mount.mountPoint ||
        DriveKindIn(environment, mount.mountPoint) != DriveRemovable ||
        std::find(disks.begin(), disks.end(), mount.mountPoint) != disks.end()) {
      continue;
    }
    disks.push_back(mount.mountPoint);
  }
  return disks;
}

DriveKind DriveKindIn(const DriveEnvironment& environment, std::string_view path) {
  const std::string drive = DrivePartIn(environment, path);
  if (drive.empty()) return DriveMissing;
  // Listed folders and empty media folders count as removable without asking about the device.
  if (IsListedRemovable(environment, drive) || DriveHasNoDisk(environment, drive)) {
    return DriveRemovable;
  }
  const MountEntry* mount = environment.mounts.Find(drive);
  // The device is checked only when the drive is a mount and a checker is set; otherwise the drive
  // is fixed.
  if (mount != nullptr && environment.isRemovableDevice != nullptr &&
      environment.isRemovableDevice(mount->device)) {
    return DriveRemovable;
  }
  return DriveFixed;
}

#if !defined(_WIN32)
// Built on every call, so mounts and the variable are read as they are now.
DriveEnvironment SystemDiskServices::CurrentEnvironment() {
  DriveEnvironment environment;
  environment.mounts = MountTable::Current();
  environment.isRemovableDevice = SystemIsRemovableDevice;
  environment.isUserName = SystemIsUserName;
  if (const char* listed = std::getenv("KELVA_REMOVABLE")) {
    std::string_view rest = listed;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      // KELVA_REMOVABLE is colon-separated. A piece that normalises to empty is dropped.
      std::string folder = posix::NormalisedAbsolute(rest.substr(0, colon));
      if (!folder.empty()) environment.removableFolders.push_back(std::move(folder));
      // With no colon left this was the last piece.
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
  }
  return environment;
}

std::string SystemDiskServices::DrivePart(std::string_view path) const {
  return DrivePartIn(CurrentEnvironment(), path);
}

DriveKind SystemDiskServices::DriveKindOf(std::string_view path) const {
  return DriveKindIn(CurrentEnvironment(), path);
}

std::vector<std::string> SystemDiskServices::RemovableDisks() const {
  return RemovableDisksIn(CurrentEnvironment());
}

std::int64_t SystemDiskServices::DiskFreeSpace(std::string_view path) const {
  const DriveEnvironment environment = CurrentEnvironment();
  const std::string drive = DrivePartIn(environment, path);
  // An empty drive or a missing drive has no measurable space.
  if (drive.empty() || DriveHasNoDisk(environment, drive)) return -1;
  struct statvfs figures {};
  if (statvfs(drive.c_str(), &figures) != 0) return -1;
  // f_bavail counts the blocks an unprivileged user may still use.
  return static_cast<std::int64_t>(figures.f_bavail) * static_cast<std::int64_t>(figures.f_frsize);
}
#endif

#else
namespace {

// Only "X:\", "X:/" or a path opening with two separators counts as full; any other path gives
// empty.
std::wstring WideRoot(std::string_view path) {
  // GetVolumePathName wants a full path; a relative one names no drive, as on Linux.
  const bool absolute =
      (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
      (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
       (path[1] == '\\' || path[1] == '/'));
  if (!absolute) return {};
  wchar_t root[MAX_PATH + 1] = {};
  // An empty result marks a failed lookup; callers treat it as no drive.
  if (!GetVolumePathNameW(WidePath(path).c_str(), root, MAX_PATH + 1)) return {};
  return root;
}

}  // namespace

// Windows keeps no environment, and lists no removable disks.
DriveEnvironment SystemDiskServices::CurrentEnvironment() { return {}; }

std::vector<std::string> SystemDiskServices::RemovableDisks() const { return {}; }

DriveKind DriveKindOfType(unsigned type) {
  switch (type) {
    case DRIVE_NO_ROOT_DIR:
      return DriveMissing;
    case DRIVE_FIXED:
    case DRIVE_REMOTE:
    case DRIVE_RAMDISK:
      return DriveFixed;
    default:
      // Removable, CD-ROM and a type the system cannot tell: the engines ask for disks there.
      return DriveRemovable;
  }
}

std::string SystemDiskServices::DrivePart(std::string_view path) const {
  std::string root = Utf8Path(WideRoot(path));
  // "A:\" is shown as the drive "A:".
  if (root.size() > 1 && (root.back() == '\\' || root.back() == '/')) root.pop_back();
  return root;
}

DriveKind SystemDiskServices::DriveKindOf(std::string_view path) const {
  const std::wstring root = WideRoot(path);
  if (root.empty()) return DriveMissing;
  return DriveKindOfType(GetDriveTypeW(root.c_str()));
}

std::int64_t SystemDiskServices::DiskFreeSpace(std::string_view path) const {
  const std::wstring root = WideRoot(path);
  if (root.empty()) return -1;
  ULARGE_INTEGER available;
  // Bytes available to the calling user, not the disk's total free space.
  if (GetDiskFreeSpaceExW(root.c_str(), &available, nullptr, nullptr)) {
    return static_cast<std::int64_t>(available.QuadPart);
  }
  // Systems without the extended call still count clusters.
  DWORD sectorsPerCluster = 0;
  DWORD bytesPerSector = 0;
  DWORD freeClusters = 0;
  DWORD clusters = 0;
  if (!GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                         &clusters)) {
    return -1;
  }
  // The first cast makes the whole product 64-bit, so large volumes do not wrap in DWORD
  // arithmetic.
  return static_cast<std::int64_t>(sectorsPerCluster) * bytesPerSector * freeClusters;
}
#endif

// These free functions use a temporary SystemDiskServices, which reads the current environment on
// each call.
DriveKind DriveKindOf(std::string_view path) { return SystemDiskServices().DriveKindOf(path); }

std::int64_t DiskFreeSpace(std::string_view path) {
  return SystemDiskServices().DiskFreeSpace(path);
}

}  // namespace kelvane
