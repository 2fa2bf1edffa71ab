// Transfer-error recovery end to end: a damaged combine writes a record, the intact file turns it
// into recovery volumes, and combining those repairs the damaged copy.

#include <gtest/gtest.h>

#include "combine_fixture.h"
#include "formats/crc32.h"
#include "split/recovery_job.h"

namespace kelvane::testing {
namespace {

TEST_F(CombineTest, DamagedCopyIsRepairedFromTheIntactFile) {
  const std::string original = Pattern(3000, 11);
  AddSource("report.pdf", original);
  settings_.IOBlockSize = 64;
  Split(1000);  // volumes of 1000 bytes: pieces of 915 bytes (39 + 46 bytes of records)

  // One flipped byte in volume 2, one unreadable block in volume 3.
  std::string bytes = ReadWholeFile(Out("set.s2"));
  bytes[500] ^= 0x10;
  WriteWholeFile(Out("set.s2"), bytes);
  files_.faultsByNameEnd["set.s3"] = {.failReadAt =
                                          kRecordsSize + FileHeaderSize("report.pdf") + 200};
  settings_.FlushDiskBuffers = kTrue;  // block by block
  CombineReport report = Combine({Out("set.s1")});
  EXPECT_TRUE(report.damaged);
  ASSERT_EQ(report.recoveryRecords, std::vector<std::string>{Rebuilt("report.qzr")});
  EXPECT_EQ(Record("report.qzr").ReadSection("Errors"),
            (std::vector<std::string>{"1=915,915", "2=2022,64"}));
  EXPECT_NE(ReadWholeFile(Rebuilt("report.pdf")), original);

  // On the machine with the intact file.
  files_.faultsByNameEnd.clear();
  settings_.FlushDiskBuffers = kFalse;
  fs::create_directories(root_ / "recovery");
  drives_.SetDrive((root_ / "recovery").string(), {DriveFixed, std::int64_t{1} << 40, true});
  window_.Reset();
  const RecoveryIntakeResult intake = RecoveryIntake(
      Rebuilt("report.qzr"), sources_[0], (root_ / "recovery").string(), settings_, window_);
  ASSERT_TRUE(intake.accepted);
  RecoveryItems items(intake.job, settings_.IOBlockSize);
  SplitEnvironment environment = Environment();
  environment.items = &items;
  TSplitThread generator(settings_, environment);
  generator.Execute();
  ASSERT_EQ(generator.Report().result, RunResult::Done) << ::testing::PrintToString(window_.events);
  const std::string recoveryVolume = (root_ / "recovery" / "report.s1").string();
  const ReadVolume volume = ReadVolumeFile(recoveryVolume);
  EXPECT_EQ(volume.info.SetKind, SetKindRecovery);
  EXPECT_EQ(volume.info.SetSize, 915 + 64);
  std::uint32_t crc = 0;
  UpdateCRC32(original.data(), original.size(), crc, true, true);
  MemoryFile file([&] {
    const std::string raw = ReadWholeFile(recoveryVolume);
    return std::vector<std::uint8_t>(raw.begin(), raw.end());
  }());
  VolumeWalker walker(file);
  ASSERT_EQ(walker.Open(), HeaderOk);
  ASSERT_TRUE(walker.Next());
  EXPECT_EQ(walker.Piece().recovery.FileCRC, crc);
  EXPECT_EQ(walker.Piece().recovery.FileName, Rebuilt("report.pdf"));

  // Back on the first machine: the repair, confirmed.
  window_.Reset();
  report = Combine({recoveryVolume});
  EXPECT_EQ(report.result, RunResult::Done) << ::testing::PrintToString(window_.events);
  EXPECT_FALSE(report.damaged);
  EXPECT_TRUE(window_.AskedStartingWith("These recovery volumes will patch the file " +
                                        Rebuilt("report.pdf")));
  EXPECT_FALSE(window_.AskedStartingWith("CRC check fails"));
  EXPECT_EQ(ReadWholeFile(Rebuilt("report.pdf")), original);
}

}  // namespace
}  // namespace kelvane::testing
