/*
 * Checks the recovery record kept beside a combined file. RecoveryRecordPath chooses the record's
 * name, AppendToRecoveryRecord creates the record or adds error ranges to it, and ProfileFile
 * reads it back for inspection. Each test works in its own temporary folder named after the test,
 * created fresh in SetUp and removed in TearDown. The cases cover the exact text of a new record,
 * how appended ranges are numbered behind existing keys, refusal to write through a link, many
 * single-range appends, and a file whose folder is the root.
 */
#include "formats/recovery_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kelvane {
namespace {

namespace fs = std::filesystem;

class RecoveryRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Naming the folder after the running test keeps tests apart, and remove_all before
    // create_directories clears anything left by an earlier run that never reached TearDown.
    folder_ = fs::temp_directory_path() /
              ("kelva-record-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  fs::path folder_;
};

TEST_F(RecoveryRecordTest, SecondCombineAppendsBehindTheFirst) {
  const std::string file = Path("data.zip");
  // The record swaps the file's extension for .qzr in the same folder, so data.zip gives data.qzr.
  const std::string record = RecoveryRecordPath(file);
  EXPECT_EQ(record, Path("data.qzr"));
  // The first append creates the record with its header, the original name and the file's folder
  // as DestinationPath, and lists the range under key 1.
  ASSERT_EQ(AppendToRecoveryRecord(record, file, {{1048576, 16384}}), ProfileError::kNone);
  // The second append keeps the existing lines and numbers its two ranges 2 and 3, so ranges stay
  // in the order they were appended.
  ASSERT_EQ(AppendToRecoveryRecord(record, file, {{0, 10}, {20, 5}}), ProfileError::kNone);

  std::ifstream stream(record, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(stream), {});
  // Every line, the last one included, ends in CR LF, and each range is written as offset, comma,
  // length.
  EXPECT_EQ(text, "[Kelvane Recovery]\r\nOriginalFilename=data.zip\r\nDestinationPath=" +
                      folder_.string() + "\r\n[Errors]\r\n1=1048576,16384\r\n2=0,10\r\n3=20,5\r\n");
}

TEST_F(RecoveryRecordTest, RecordOfAnotherFileIsNeverTakenOver) {
  ASSERT_EQ(
      AppendToRecoveryRecord(RecoveryRecordPath(Path("data.zip")), Path("data.zip"), {{0, 1}}),
      ProfileError::kNone);
  // data.qzr now belongs to data.zip, so data.rar, whose extension swap would give the same name,
  // gets its whole name plus .qzr instead.
  EXPECT_EQ(RecoveryRecordPath(Path("data.rar")), Path("data.rar.qzr"));
  EXPECT_EQ(RecoveryRecordPath(Path("data.zip")), Path("data.qzr"));
  // A name without an extension simply gets .qzr added.
  EXPECT_EQ(RecoveryRecordPath(Path("README")), Path("README.qzr"));
}

// New ranges go under the keys after the first missing one, as readers count them: an empty value
// counts as missing, and "02" is no key "2".
TEST_F(RecoveryRecordTest, NewRangesFollowTheFirstMissingKey) {
  const std::string record = Path("data.qzr");
  // The existing lines end in bare LF; only key 1 counts as present, so the new ranges take 2 and
  // 3, and 2 fills the empty value in place rather than adding a second line.
  std::ofstream(record, std::ios::binary)
      << "[Kelvane Recovery]\nOriginalFilename=data.zip\n[Errors]\n1=0,1\n02=7,1\n2=\n";
  ASSERT_EQ(AppendToRecoveryRecord(record, Path("data.zip"), {{10, 2}, {20, 3}}),
            ProfileError::kNone);
  ProfileFile loaded;
  ASSERT_EQ(ProfileFile::Load(record, loaded), ProfileError::kNone);
  EXPECT_EQ(loaded.ReadSection(kRecoveryErrorsSection),
            (std::vector<std::string>{"1=0,1", "02=7,1", "2=10,2", "3=20,3"}));
}

// The record is written like every file of a set: never through a link planted in its place, and
// no pipe in its place stops the combine; the record then goes under the file's whole name.
TEST_F(RecoveryRecordTest, ThingsInTheRecordsPlaceAreNeverWrittenThrough) {
  const std::string outside = Path("outside.txt");
  std::ofstream(outside, std::ios::binary) << "precious";
  // The link at data.qzr points at a file outside the record; the append must fail with
  // kWriteFailed and leave that file's content unchanged.
  fs::create_symlink(outside, Path("data.qzr"));
  // With something other than its own record sitting at data.qzr, data.zip's record goes under
  // data.zip.qzr.
  EXPECT_EQ(RecoveryRecordPath(Path("data.zip")), Path("data.zip.qzr"));
  EXPECT_EQ(AppendToRecoveryRecord(Path("data.qzr"), Path("data.zip"), {{0, 1}}),
            ProfileError::kWriteFailed);
  std::ifstream stream(outside, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stream), {}), "precious");

  // A FIFO at pipe.qzr is passed over without the combine stalling, and pipe.bin falls back to
  // pipe.bin.qzr; a directory at folder.qzr is passed over the same way.
  ASSERT_EQ(::mkfifo(Path("pipe.qzr").c_str(), 0600), 0);
  EXPECT_EQ(RecoveryRecordPath(Path("pipe.bin")), Path("pipe.bin.qzr"));
  fs::create_directory(Path("folder.qzr"));
  EXPECT_EQ(RecoveryRecordPath(Path("folder.bin")), Path("folder.bin.qzr"));
}

// Many ranges, one append at a time as a combine adds them: every range is there once, in order.
TEST_F(RecoveryRecordTest, ManyAppendsKeepEveryRange) {
  const std::string record = Path("big.qzr");
  // Each of the 300 appends adds one range of length 5 at i*10, so key 300 must hold 2990,5.
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(AppendToRecoveryRecord(record, Path("big.bin"), {{i * 10, 5}}), ProfileError::kNone);
  }
  ProfileFile loaded;
  ASSERT_EQ(ProfileFile::Load(record, loaded), ProfileError::kNone);
  const std::vector<std::string> lines = loaded.ReadSection(kRecoveryErrorsSection);
  ASSERT_EQ(lines.size(), 300u);
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(lines[static_cast<std::size_t>(i)],
              std::to_string(i + 1) + "=" + std::to_string(i * 10) + ",5");
  }
}

TEST_F(RecoveryRecordTest, FileInTheRootKeepsTheRootAsItsFolder) {
  ProfileFile record;
  const std::string path = Path("root.qzr");
  // /x.bin lies in the root, so DestinationPath must be "/" and not the empty text left by cutting
  // at the last slash.
  ASSERT_EQ(AppendToRecoveryRecord(path, "/x.bin", {{5, 6}}), ProfileError::kNone);
  ASSERT_EQ(ProfileFile::Load(path, record), ProfileError::kNone);
  EXPECT_EQ(record.ReadString(kRecoverySection, "DestinationPath", ""), "/");
  // RangeText writes offset and length in plain decimal joined by a comma.
  EXPECT_EQ(RangeText({1048576, 16384}), "1048576,16384");
}

}  // namespace
}  // namespace kelvane
