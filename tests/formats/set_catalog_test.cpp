/*
 * Tests ReadSetCatalog, which reads a set's catalog file into CatalogContents: whether the file
 * could be read, whether its version is too new, the set name, and one CatalogEntry per usable
 * numbered section. Each test writes its catalog text through Write into set.qzc in a fresh
 * per-test temporary folder. The table-driven test fixes which sections survive the version, count
 * and key checks. The other tests check that names leaving the folder are dropped, that values and
 * the first volume's name are read, that a missing file or a folder is unreadable, and that
 * SetCatalogWriter output reads back as written.
 */
#include "formats/set_catalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/output_file.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

class SetCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("kelva-catalog-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Always writes the same set.qzc, so each case in a loop overwrites the previous catalog; entry
  // paths are resolved against this folder.
  fs::path Write(const std::string& text) const {
    const fs::path path = folder_ / "set.qzc";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  fs::path folder_;
};

// Builds a section headed by its decimal number, so Section(2, keys) gives "[2]" on its own line
// followed by keys.
std::string Section(int number, const std::string& keys) {
  return "[" + std::to_string(number) + "]\n" + keys;
}

// A section in which every key is usable, used wherever a case needs a section that must be
// accepted.
const std::string kGood =
    "ID=3170534137668829184\nFilename=a.bin\nFilesize=1000\nNumberOfVolumes=2\nResidesDisks=1\n";

// Keeps only each entry's section number, so cases compare which sections were accepted and in
// what order.
std::vector<int> SectionsOf(const CatalogContents& contents) {
  std::vector<int> sections;
  for (const CatalogEntry& entry : contents.items) sections.push_back(entry.section);
  return sections;
}

TEST_F(SetCatalogTest, KeepsOnlyUsableSectionsWithinTheCount) {
  // name labels failures, sections lists the accepted section numbers in order, and tooNew is the
  // expected version flag.
  const struct {
    const char* name;
    std::string text;
    std::vector<int> sections;
    bool tooNew;
  } cases[] = {
      {"second file has size 0",
       "[Kelvane Scenario]\nNumberOfSections=3\n" + Section(1, kGood) +
           Section(2, "ID=1\nFilename=b\nFilesize=0\nNumberOfVolumes=1\nResidesDisks=1\n") +
           Section(3, kGood),
       {1, 3},
       false},
      {"version 2.04 is refused",
       "[Kelvane Scenario]\nVersion=2.04\nNumberOfSections=1\n" + Section(1, kGood),
       {},
       true},
      {"version 2.03 reads",
       "[Kelvane Scenario]\nVersion=2.03\nNumberOfSections=1\n" + Section(1, kGood),
       {1},
       false},
      {"a version that is no number reads as 2.03",
       "[Kelvane Scenario]\nVersion=two\nNumberOfSections=1\n" + Section(1, kGood),
       {1},
       false},
      {"sections past the count are not read",
       "[Kelvane Scenario]\nNumberOfSections=1\n" + Section(1, kGood) + Section(2, kGood),
       {1},
       false},
      {"a count that is no integer counts 0",
       "[Kelvane Scenario]\nNumberOfSections=2.5\n" + Section(1, kGood),
       {},
       false},
      {"a huge count reads what exists",
       "[Kelvane Scenario]\nNumberOfSections=9223372036854775807\n" + Section(7, kGood) + "[07]\n" +
           kGood + Section(2, kGood),
       {2, 7},
       false},
      {"unusable keys",
       "[Kelvane Scenario]\nNumberOfSections=9\n" +
           Section(1, "ID=x\nFilename=a\nFilesize=1\nNumberOfVolumes=1\nResidesDisks=1\n") +
           Section(2, "ID=1\nFilename=\nFilesize=1\nNumberOfVolumes=1\nResidesDisks=1\n") +
           Section(3, "ID=1\nFilename=a\nFilesize=big\nNumberOfVolumes=1\nResidesDisks=1\n") +
           Section(4, "ID=1\nFilename=a\nFilesize=1\nNumberOfVolumes=0\nResidesDisks=1\n") +
           Section(5, "ID=1\nFilename=a\nFilesize=1\nNumberOfVolumes=1\nResidesDisks=\n") +
           Section(6, "ID=1\nFilename=a\nFilesize=-5\nNumberOfVolumes=1\nResidesDisks=1\n") +
           Section(7, "ID=1\nFilename=a\nFilesize=1\nNumberOfVolumes=1.5\nResidesDisks=1\n") +
           Section(8, "ID=1\nFilename=a\nFilesize=1\nResidesDisks=1\n") +
           Section(9, "ID=1.6e3\nFilename=a\nFilesize=2.5e3\nNumberOfVolumes=1\nResidesDisks=1\n"),
       {9},
       false},
  };
  // A Filesize of 0 skips its section. Version 2.04 marks the catalog too new and yields no items,
  // while 2.03 and a non-numeric version read normally. Sections beyond NumberOfSections are
  // ignored, and a count of 2.5 reads as 0. A count of 2^63-1 yields only the sections that exist,
  // with [07] not taken as section 7, in numeric order 2 then 7. In the unusable-keys case only
  // section 9 survives, because its ID and Filesize in exponent form are accepted.
  for (const auto& c : cases) {
    const CatalogContents contents = ReadSetCatalog(Write(c.text));
    // readable stays true even in the too-new case, so tooNew is a separate signal from a file
    // that could not be read.
    EXPECT_TRUE(contents.readable) << c.name;
    EXPECT_EQ(contents.tooNew, c.tooNew) << c.name;
    EXPECT_EQ(SectionsOf(contents), c.sections) << c.name;
  }
}

// Names with a slash or backslash, a lone dot or two dots, an absolute path, or control bytes are
// not plain file names, so their section is dropped.
TEST_F(SetCatalogTest, NamesThatLeaveTheFolderAreDropped) {
  const std::vector<std::string> names = {
      "../x", "sub/x", "..\\x", "..", ".", "/etc/passwd", std::string("a\x01b", 3)};
  for (const std::string& name : names) {
    const CatalogContents contents =
        ReadSetCatalog(Write("[Kelvane Scenario]\nNumberOfSections=1\n[1]\nID=1\nFilename=" + name +
                             "\nFilesize=1\nNumberOfVolumes=1\nResidesDisks=1\n"));
    EXPECT_TRUE(contents.items.empty()) << name;
  }
}

// CR LF line ends are accepted, and ID and Filesize written in exponent form, 1.6e3 and 2.5e3,
// read as 1600 and 2500.
TEST_F(SetCatalogTest, ReadsTheValuesAndNamesTheFirstVolume) {
  const CatalogContents contents =
      ReadSetCatalog(Write("[Kelvane Scenario]\r\nSetName=backup\r\nNumberOfSections=1\r\n[1]\r\n"
                           "ID=1.6e3\r\nFilename=report.final.doc\r\nFilesize=2.5e3\r\n"
                           "NumberOfVolumes=3\r\nResidesDisks=2,3,4\r\n"));
  EXPECT_EQ(contents.setName, "backup");
  ASSERT_EQ(contents.items.size(), 1u);
  const CatalogEntry& entry = contents.items[0];
  EXPECT_EQ(entry.itemId, 1600);
  // itemPath joins the catalog's own folder with Filename.
  EXPECT_EQ(entry.itemPath, (folder_ / "report.final.doc").string());
  EXPECT_EQ(entry.itemSize, 2500);
  EXPECT_EQ(entry.itemVolumes, 3);
  EXPECT_EQ(entry.itemDisks, "2,3,4");
  // FirstVolumeOf replaces only the last extension with s1: report.final.doc gives
  // report.final.s1, keeping the earlier dot.
  EXPECT_EQ(FirstVolumeOf(entry), (folder_ / "report.final.s1").string());
}

TEST_F(SetCatalogTest, MissingFileIsNotReadable) {
  const CatalogContents contents = ReadSetCatalog(folder_ / "none.qzc");
  EXPECT_FALSE(contents.readable);
  EXPECT_TRUE(contents.items.empty());
  // A folder passed as the catalog path is also unreadable rather than read as an empty catalog.
  EXPECT_FALSE(ReadSetCatalog(folder_).readable);
}

TEST_F(SetCatalogTest, ReadsWhatTheWriterWrote) {
  const fs::path path = folder_ / "cat.qzc";
  SetCatalogWriter writer;
  ASSERT_EQ(writer.Begin("my set"), ProfileError::kNone);
  const CatalogItem first{1, MakeTimeStamp(2024, 5, 6, 7, 8, 9, 10), "one.bin", 70000, 3, "1"};
  // Item 2 was skipped during the split: the count includes it, its section is missing.
  const CatalogItem third{3, MakeTimeStamp(2024, 5, 6, 7, 8, 9, 11), "three", 1, 1, "3,4"};
  ASSERT_EQ(writer.AddItem(1, first), ProfileError::kNone);
  // Section numbers come from AddItem's first argument, so the gap at 2 stays a gap, and the
  // reader returns sections 1 and 3 in that order.
  ASSERT_EQ(writer.AddItem(3, third), ProfileError::kNone);
  ASSERT_EQ(WriteWholeFile(path.string(), writer.Text(), {}), OutputResult::kOk);

  const CatalogContents contents = ReadSetCatalog(path);
  EXPECT_TRUE(contents.readable);
  EXPECT_FALSE(contents.tooNew);
  EXPECT_EQ(contents.setName, "my set");
  ASSERT_EQ(contents.items.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const CatalogItem& item = i == 0 ? first : third;
    const CatalogEntry& entry = contents.items[i];
    EXPECT_EQ(entry.section, item.number);
    // The entry's ID is the split time stamp packed by TimeStampAsInt64, with the day in the high
    // 32 bits.
    EXPECT_EQ(entry.itemId, TimeStampAsInt64(item.splitStamp));
    EXPECT_EQ(entry.itemPath, (folder_ / item.fileName).string());
    EXPECT_EQ(entry.itemSize, item.fileSize);
    EXPECT_EQ(entry.itemVolumes, item.numberOfVolumes);
    EXPECT_EQ(entry.itemDisks, item.residesDisks);
  }
}

}  // namespace
}  // namespace kelvane
