/*
 * Tests how a path is mapped to a drive and its kind. Mountinfo-style text is parsed into a
 * MountTable, and that table plus three callbacks form a DriveEnvironment that DrivePartIn and
 * DriveKindIn consult. TestDriveTable is checked for disks that change in queue order. When run as
 * root, a small tmpfs is mounted in a temporary folder so that SystemDiskServices can be checked
 * against real statvfs figures, the KELVA_REMOVABLE list and an unmount. The tmpfs fixture saves
 * and restores that variable around each test.
 */
#include "shell/disk_services.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/test_drives.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

// The last line lacks the fields of a mount entry and must be dropped, so six entries remain; the
// escaped mount point must come out with a plain space.
constexpr std::string_view kMountInfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "30 22 0:25 / /home rw shared:2 - ext4 /dev/sda2 rw\n"
    "41 22 8:17 / /media/alice/USB\\040STICK rw,nosuid shared:9 - vfat /dev/sdb1 rw\n"
    "42 22 8:33 / /mnt/data rw - ext4 /dev/sdc1 rw\n"
    "43 22 0:50 / /srv/share rw - cifs //fileserver/public rw\n"
    "44 22 0:51 / /tmp/floppy rw - tmpfs tmpfs rw\n"
    "malformed line\n";

// Only "alice" counts as a user name in these tests.
bool IsAlice(const std::string& name) { return name == "alice"; }
// Only the vfat stick on 8:17 counts as removable, so /mnt/data on 8:33 and the cifs share stay
// fixed.
bool IsUsbDisk(const std::string& device) { return device == "8:17"; }

// /tmp/empty-floppy is listed as removable although nothing is mounted there, so it stands for a
// drive without a disk.
DriveEnvironment FixtureEnvironment() {
  DriveEnvironment environment;
  environment.mounts = MountTable::Parse(kMountInfo);
  environment.isUserName = IsAlice;
  environment.isRemovableDevice = IsUsbDisk;
  environment.removableFolders = {"/tmp/floppy", "/tmp/empty-floppy"};
  return environment;
}

// Find must match whole path components: "/homework" shares the characters of "/home" but falls
// back to "/".
TEST(MountTableTest, ParsesEscapesAndSkipsMalformedLines) {
  const MountTable table = MountTable::Parse(kMountInfo);
  ASSERT_EQ(table.Entries().size(), 6u);
  EXPECT_EQ(table.Entries()[2].mountPoint, "/media/alice/USB STICK");
  EXPECT_EQ(table.Entries()[2].fsType, "vfat");
  EXPECT_EQ(table.Entries()[4].source, "//fileserver/public");
  EXPECT_EQ(table.Find("/home/bob/x")->mountPoint, "/home");
  EXPECT_EQ(table.Find("/homework")->mountPoint, "/");
}

// ".." is resolved before the lookup, while relative and empty paths yield no drive and
// DriveMissing.
TEST(DriveEnvironmentTest, DrivePartAndKind) {
  const DriveEnvironment environment = FixtureEnvironment();
  const struct {
    const char* path;
    const char* drive;
    DriveKind kind;
  } cases[] = {
      {"/home/bob/report.doc", "/home", DriveFixed},
      {"/etc/../home/bob/", "/home", DriveFixed},
      {"/var/tmp/x", "/", DriveFixed},
      {"/media/alice/USB STICK/set.s1", "/media/alice/USB STICK", DriveRemovable},
      // A removable-media folder with nothing mounted: a drive without a disk.
      {"/media/alice/CAMERA/DCIM", "/media/alice/CAMERA", DriveRemovable},
      {"/media/cdrom/x", "/media/cdrom", DriveRemovable},
      {"/run/media/bob/DISK/a", "/run/media/bob/DISK", DriveRemovable},
      // Mounted from a fixed disk: the device decides.
      {"/mnt/data/a", "/mnt/data", DriveFixed},
      {"/tmp/floppy/a.s1", "/tmp/floppy", DriveRemovable},
      {"/tmp/empty-floppy/a.s1", "/tmp/empty-floppy", DriveRemovable},
      {"/srv/share/a", "/srv/share", DriveFixed},
      {"relative/path", "", DriveMissing},
      {"", "", DriveMissing},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DrivePartIn(environment, c.path), c.drive) << c.path;
    EXPECT_EQ(DriveKindIn(environment, c.path), c.kind) << c.path;
  }
  // Only removable folders with nothing mounted on them report no disk; a mounted folder or a
  // fixed drive does not.
  EXPECT_TRUE(DriveHasNoDisk(environment, "/media/alice/CAMERA"));
  EXPECT_TRUE(DriveHasNoDisk(environment, "/tmp/empty-floppy"));
  EXPECT_FALSE(DriveHasNoDisk(environment, "/tmp/floppy"));
  EXPECT_FALSE(DriveHasNoDisk(environment, "/home"));
}

// ChangeDisk returns a running count of changes, which also grows when nothing is queued. A disk
// marked absent (false) reports -1 as its free space.
TEST(TestDriveTableTest, DiskChangesFollowTheQueue) {
  TestDriveTable drives;
  drives.SetDrive("/media/floppy", {DriveRemovable, 1000, false});
  drives.QueueDiskChange("/media/floppy", {DriveRemovable, 1457664, true});
  EXPECT_EQ(drives.DiskFreeSpace("/media/floppy/a.s1"), -1);
  EXPECT_EQ(drives.ChangeDisk("/media/floppy"), 1);
  EXPECT_EQ(drives.DiskFreeSpace("/media/floppy/a.s1"), 1457664);
  EXPECT_EQ(drives.ChangeDisk("/media/floppy"), 2);  // nothing queued: the disk stays
  EXPECT_EQ(drives.DiskFreeSpace("/media/floppy"), 1457664);
  EXPECT_EQ(drives.DriveKindOf("/media/floppy/x"), DriveRemovable);
  EXPECT_EQ(drives.DriveKindOf("/elsewhere"), DriveMissing);
}

// A real small file system as a removable disk: mounting needs root, which CI has.
class TmpfsDiskTest : public ::testing::Test {
 protected:
  // mkdtemp rewrites the Xs in pattern in place. The variable is saved before the test body
  // changes it.
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    char pattern[] = "/tmp/kelva-disk-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    if (mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=320k") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    mounted_ = true;
    const char* old = std::getenv("KELVA_REMOVABLE");
    if (old != nullptr) oldRemovable_ = old;
  }
  // Unmounting comes before rmdir because a mounted folder cannot be removed. mounted_ is cleared
  // by a test that unmounts the folder itself.
  void TearDown() override {
    if (mounted_) umount(folder_.c_str());
    if (!folder_.empty()) rmdir(folder_.c_str());
    if (oldRemovable_) {
      setenv("KELVA_REMOVABLE", oldRemovable_->c_str(), 1);
    } else {
      unsetenv("KELVA_REMOVABLE");
    }
  }

  std::string folder_;
  bool mounted_ = false;
  std::optional<std::string> oldRemovable_;
};

TEST_F(TmpfsDiskTest, FreeSpaceKindAndDiskRemoval) {
  SystemDiskServices disks;
  unsetenv("KELVA_REMOVABLE");
  struct statvfs figures {};
  ASSERT_EQ(statvfs(folder_.c_str(), &figures), 0);
  // Free bytes are available blocks times fragment size, for example 80 × 4096 = 327680.
  const auto expected = static_cast<std::int64_t>(figures.f_bavail * figures.f_frsize);
  EXPECT_EQ(disks.DrivePart(folder_ + "/set.s1"), folder_);
  EXPECT_EQ(disks.DiskFreeSpace(folder_ + "/set.s1"), expected);
  EXPECT_EQ(DiskFreeSpace(folder_), expected);
  EXPECT_EQ(disks.DriveKindOf(folder_), DriveFixed);

  // The list is colon-separated. The unrelated /nowhere entry and the trailing slash must not stop
  // the folder from matching.
  setenv("KELVA_REMOVABLE", ("/nowhere:" + folder_ + "/").c_str(), 1);
  EXPECT_EQ(disks.DriveKindOf(folder_ + "/set.s1"), DriveRemovable);
  EXPECT_EQ(disks.DiskFreeSpace(folder_ + "/set.s1"), expected);

  // After the unmount, the folder is still removable by the variable but has no disk, so its free
  // space is -1.
  ASSERT_EQ(umount(folder_.c_str()), 0);
  mounted_ = false;
  EXPECT_EQ(disks.DriveKindOf(folder_ + "/set.s1"), DriveRemovable);
  EXPECT_EQ(disks.DiskFreeSpace(folder_ + "/set.s1"), -1);
}

}  // namespace
}  // namespace kelvane
