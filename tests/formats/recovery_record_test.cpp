#include "formats/recovery_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kelvane {
namespace {

namespace fs = std::filesystem;

class RecoveryRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
  const std::string record = RecoveryRecordPath(file);
  EXPECT_EQ(record, Path("data.qzr"));
  ASSERT_EQ(AppendToRecoveryRecord(record, file, {{1048576, 16384}}), ProfileError::kNone);
  ASSERT_EQ(AppendToRecoveryRecord(record, file, {{0, 10}, {20, 5}}), ProfileError::kNone);

  std::ifstream stream(record, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(stream), {});
  EXPECT_EQ(text, "[Kelvane Recovery]\r\nOriginalFilename=data.zip\r\nDestinationPath=" +
                      folder_.string() + "\r\n[Errors]\r\n1=1048576,16384\r\n2=0,10\r\n3=20,5\r\n");
}

TEST_F(RecoveryRecordTest, RecordOfAnotherFileIsNeverTakenOver) {
  ASSERT_EQ(
      AppendToRecoveryRecord(RecoveryRecordPath(Path("data.zip")), Path("data.zip"), {{0, 1}}),
      ProfileError::kNone);
  EXPECT_EQ(RecoveryRecordPath(Path("data.rar")), Path("data.rar.qzr"));
  EXPECT_EQ(RecoveryRecordPath(Path("data.zip")), Path("data.qzr"));
  EXPECT_EQ(RecoveryRecordPath(Path("README")), Path("README.qzr"));
}

TEST_F(RecoveryRecordTest, FileInTheRootKeepsTheRootAsItsFolder) {
  ProfileFile record;
  const std::string path = Path("root.qzr");
  ASSERT_EQ(AppendToRecoveryRecord(path, "/x.bin", {{5, 6}}), ProfileError::kNone);
  ASSERT_EQ(ProfileFile::Load(path, record), ProfileError::kNone);
  EXPECT_EQ(record.ReadString(kRecoverySection, "DestinationPath", ""), "/");
  EXPECT_EQ(RangeText({1048576, 16384}), "1048576,16384");
}

}  // namespace
}  // namespace kelvane
