#include "shell/path_services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kelvane {
namespace {

namespace fs = std::filesystem;

class PathServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("kelva-path-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Make(const std::string& name, std::size_t size) {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    return path.string();
  }

  fs::path folder_;
};

TEST_F(PathServicesTest, FileSizeWithAndWithoutWildcards) {
  Make("b.s1", 20);
  Make("a.s1", 10);
  Make("star*.txt", 7);
  const std::string dir = folder_.string();
  EXPECT_EQ(FileSize64(dir + "/b.s1"), 20);
  EXPECT_EQ(FileSize64(dir + "/*.s1"), 10);  // first match in name order
  EXPECT_EQ(FileSize64(dir + "/?.s1"), 10);
  EXPECT_EQ(FileSize64(dir + "/star*.txt"), 7);  // exists as named: taken literally
  EXPECT_EQ(FileSize64(dir + "/*.none"), -1);
  EXPECT_EQ(FileSize64(dir + "/missing"), -1);
  EXPECT_EQ(FileSize64(dir), -1);  // a folder has no file size
  EXPECT_TRUE(HasWildcards("a?.b"));
  EXPECT_FALSE(HasWildcards("plain.txt"));
  EXPECT_TRUE(DirExists(dir));
  EXPECT_FALSE(DirExists(dir + "/a.s1"));
}

TEST_F(PathServicesTest, LongNamesAndDisplayForm) {
  Make("README.TXT", 1);
  const std::string dir = folder_.string();
  EXPECT_EQ(LongFileName(dir + "/README.TXT"), "README.TXT");
  EXPECT_EQ(LongFileName(dir + "/missing"), "");
  EXPECT_EQ(ExpandLongPath(dir + "/README.TXT"), dir + "/README.TXT");
  EXPECT_EQ(ExpandLongPath(dir + "/missing/README.TXT"), dir + "//");
  // The temporary folder respects case: a name in capitals keeps them.
  ASSERT_FALSE(FileSystemIgnoresCase(dir));
  EXPECT_EQ(LongDisplayName(dir + "/README.TXT"), dir + "/README.TXT");
  EXPECT_EQ(LongDisplayName(dir + "/new folder/SET.S1"), dir + "/new folder/SET.S1");
  // A network path keeps its folders as typed and shows a capitals-only name in lower case.
  EXPECT_EQ(LongDisplayName("//server/share/FILE.TXT"), "//server/share/file.txt");
}

// Many names at once: a folder on a file system that ignores case is listed once however many of
// its names are spelled, and one that respects case is never listed. (The table below says the
// temporary folder is a FAT disk; its real file system lists the same.)
TEST_F(PathServicesTest, SpellerListsEachCaseBlindFolderOnce) {
  Make("ReadMe.TXT", 1);
  Make("NOTES.TXT", 1);
  for (int i = 0; i < 50; ++i) Make("f" + std::to_string(i), 1);
  const std::string dir = folder_.string();
  const std::string root = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";

  PathSpeller respecting(MountTable::Parse(root));
  for (int i = 0; i < 50; ++i) {
    const std::string path = dir + "/f" + std::to_string(i);
    EXPECT_EQ(respecting.DisplayName(path), path);
  }
  EXPECT_EQ(respecting.DisplayName(dir + "/README.TXT"), dir + "/README.TXT");
  EXPECT_EQ(respecting.Listings(), 0);

  PathSpeller blind(MountTable::Parse(root + "40 22 8:17 / " + dir + " rw - vfat /dev/sdb1 rw\n"));
  EXPECT_EQ(blind.DisplayName(dir + "/readme.txt"), dir + "/ReadMe.TXT");  // as stored
  EXPECT_EQ(blind.DisplayName(dir + "/NOTES.TXT"), dir + "/notes.txt");    // capitals lowered
  EXPECT_EQ(blind.DisplayName(dir + "/new/SET.S1"), dir + "/new/set.s1");  // not there yet
  for (int i = 0; i < 50; ++i) {
    const std::string path = dir + "/F" + std::to_string(i);
    EXPECT_EQ(blind.DisplayName(path), dir + "/f" + std::to_string(i));
  }
  EXPECT_EQ(blind.Listings(), 2);  // the folder and its new subfolder
}

TEST(FixNameCaseTest, LowersOnlyNamesWithoutSmallLetters) {
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"README.TXT", "readme.txt"}, {"ReadMe.TXT", "ReadMe.TXT"},
      {"123.456", "123.456"},       {"", ""},
      {"ÄRGER.DOC", "ärger.doc"},   {"ДОКУМЕНТ.TXT", "документ.txt"},
      {"ÄRGEr.DOC", "ÄRGEr.DOC"},
  };
  for (const auto& c : cases) EXPECT_EQ(FixNameCase(c.name), c.expected) << c.name;
}

TEST(UniversalNameTest, NetworkMountsBecomeServerPaths) {
  const MountTable mounts = MountTable::Parse(
      "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "43 22 0:50 / /srv/share rw - cifs //fileserver/public rw\n"
      "44 22 0:51 / /mnt/nfs rw - nfs4 nas:/export/home rw\n");
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/srv/share/dir/f.s1", "//fileserver/public/dir/f.s1"},
      {"/mnt/nfs/u/a", "nas:/export/home/u/a"},
      {"/home/u/a", "/home/u/a"},
      {"relative/a", "relative/a"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UniversalNameIn(mounts, c.path), c.expected) << c.path;
  EXPECT_EQ(UniversalName("/tmp/x"), "/tmp/x");
}

}  // namespace
}  // namespace kelvane
