// What a split writes, byte for byte: volume records, piece headers, data and checksums.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "formats/crc32.h"
#include "formats/profile_file.h"
#include "split_fixture.h"

namespace kelvane::testing {
namespace {

std::uint32_t Crc(const std::string& bytes) {
  std::uint32_t crc = 0;
  if (!bytes.empty()) UpdateCRC32(bytes.data(), bytes.size(), crc, true, true);
  return crc;
}

struct ExpectedPiece {
  const char* name;
  std::int64_t offset;
  std::int64_t size;
};

struct ExpectedVolume {
  std::vector<ExpectedPiece> pieces;
  bool last;
  std::int64_t size;
};

// Volumes of 300 bytes: 39 bytes of records, then piece headers of 36 bytes plus the name.
TEST_F(SplitTest, SolidSplitLaysOutPiecesAcrossVolumes) {
  settings_.MaxVolumeSize = 300;
  const std::map<std::string, std::string> contents = {
      {"empty.bin", ""},
      {"span.bin", Pattern(439, 1)},      // 172 + 217 + 50 bytes over three volumes
      {"tenshort.bin", Pattern(109, 2)},  // ends 10 bytes before the end of volume 3
      {"exact.bin", Pattern(216, 3)},     // ends exactly at the end of volume 4
  };
  for (const char* name : {"empty.bin", "span.bin", "tenshort.bin", "exact.bin"}) {
    AddSource(name, contents.at(name));
  }
  const SplitReport report = RunSplit();
  ASSERT_EQ(report.result, RunResult::Done) << ::testing::PrintToString(window_.events);

  const std::vector<ExpectedVolume> expected = {
      {{{"empty.bin", 0, 0}, {"span.bin", 0, 172}}, false, 300},
      {{{"span.bin", 172, 217}}, false, 300},
      // The header of exact.bin still goes in, past the capacity, with an empty piece.
      {{{"span.bin", 389, 50}, {"tenshort.bin", 0, 109}, {"exact.bin", 0, 0}}, false, 335},
      {{{"exact.bin", 0, 216}}, true, 300},
  };
  ASSERT_EQ(report.volumes.size(), expected.size());
  EXPECT_FALSE(fs::exists(Out("set.s5")));
  TTimeStamp stamp;
  for (std::size_t v = 0; v < expected.size(); ++v) {
    SCOPED_TRACE("volume " + std::to_string(v + 1));
    const ReadVolume volume = ReadVolumeFile(Out("set.s" + std::to_string(v + 1)));
    ASSERT_EQ(volume.opened, HeaderOk);
    EXPECT_EQ(volume.size, expected[v].size);
    EXPECT_EQ(volume.info.VolumeNumber, static_cast<int>(v + 1));
    EXPECT_EQ(volume.info.LastVolume, expected[v].last ? 1 : 0);
    EXPECT_EQ(volume.info.SetKind, SetKindSolid);
    EXPECT_EQ(volume.info.SetSize, 764);
    if (v == 0) stamp = volume.info.SplitStamp;
    EXPECT_EQ(volume.info.SplitStamp, stamp);
    ASSERT_EQ(volume.pieces.size(), expected[v].pieces.size());
    for (std::size_t p = 0; p < volume.pieces.size(); ++p) {
      const ReadPiece& piece = volume.pieces[p];
      const ExpectedPiece& want = expected[v].pieces[p];
      const std::string& source = contents.at(want.name);
      EXPECT_EQ(piece.header.FileName, want.name);
      EXPECT_EQ(piece.header.FileSize, static_cast<std::int64_t>(source.size()));
      EXPECT_EQ(piece.header.PieceOffset, want.offset);
      EXPECT_EQ(piece.header.PieceSize, want.size);
      const std::string slice =
          source.substr(static_cast<std::size_t>(want.offset), static_cast<std::size_t>(want.size));
      EXPECT_EQ(piece.data, slice);
      EXPECT_EQ(piece.header.PieceCRC, Crc(slice));
    }
  }
}

TEST_F(SplitTest, BlockMultiplesAndLargeTransfersGiveTheSameVolumes) {
  // A file that is an exact multiple of the block size still gets a finished checksum, and
  // large transfers (no flush, no read-back) write what block-by-block writing writes.
  settings_.IOBlockSize = 1024;
  settings_.MaxVolumeSize = 5000;
  const std::string bytes = Pattern(4096, 7);
  AddSource("blocks.bin", bytes);
  ASSERT_EQ(RunSplit().result, RunResult::Done);
  // Only the set stamps (bytes 9 to 16) may differ between the two runs.
  const auto volumes = [&] { return ReadWholeFile(Out("set.s1")).substr(17); };
  const std::string fast = volumes();
  const ReadVolume first = ReadVolumeFile(Out("set.s1"));
  ASSERT_EQ(first.pieces.size(), 1u);
  EXPECT_EQ(first.pieces[0].header.PieceCRC, Crc(first.pieces[0].data));

  settings_.FlushDiskBuffers = kTrue;
  ASSERT_EQ(RunSplit().result, RunResult::Done);
  EXPECT_EQ(volumes(), fast);
}

TEST_F(SplitTest, SeparateSplitMakesOneSetPerFileAndACatalog) {
  settings_.OperationType = kOperationSeparateSplit;
  settings_.MaxVolumeSize = 300;
  AddSource("report.doc", Pattern(10, 1));
  AddSource("empty.txt", "");
  AddSource("big.iso", Pattern(600, 2));  // 218 data bytes a volume
  const SplitReport report = RunSplit();
  ASSERT_EQ(report.result, RunResult::Done) << ::testing::PrintToString(window_.events);

  const struct {
    const char* base;
    int volumes;
    std::int64_t size;
  } sets[] = {{"report", 1, 10}, {"empty", 1, 0}, {"big", 3, 600}};
  ProfileFile catalog;
  ASSERT_EQ(ProfileFile::Load(Out("set.qzc"), catalog), ProfileError::kNone);
  EXPECT_TRUE(ReadWholeFile(Out("set.qzc")).starts_with("[Kelvane Scenario]\r\n"));
  EXPECT_EQ(catalog.ReadString("Kelvane Scenario", "SetName", ""), "set");
  EXPECT_EQ(catalog.ReadString("Kelvane Scenario", "NumberOfSections", ""), "3");
  std::int64_t previousId = 0;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(sets[i].base);
    std::int64_t dataSize = 0;
    TTimeStamp stamp;
    for (int v = 1; v <= sets[i].volumes; ++v) {
      const ReadVolume volume =
          ReadVolumeFile(Out(std::string(sets[i].base) + ".s" + std::to_string(v)));
      ASSERT_EQ(volume.opened, HeaderOk);
      EXPECT_EQ(volume.info.SetKind, SetKindSeparate);
      EXPECT_EQ(volume.info.SetSize, sets[i].size);
      EXPECT_EQ(volume.info.VolumeNumber, v);
      EXPECT_EQ(volume.info.LastVolume, v == sets[i].volumes ? 1 : 0);
      ASSERT_EQ(volume.pieces.size(), 1u);
      dataSize += volume.pieces[0].header.PieceSize;
      stamp = volume.info.SplitStamp;
    }
    EXPECT_EQ(dataSize, sets[i].size);
    const std::string section = std::to_string(i + 1);
    const std::int64_t id = std::stoll(catalog.ReadString(section, "ID", "0"));
    EXPECT_EQ(id, TimeStampAsInt64(stamp));
    EXPECT_GT(id, previousId);  // stamps rise strictly, even within one millisecond
    previousId = id;
    EXPECT_EQ(catalog.ReadString(section, "Filesize", ""), std::to_string(sets[i].size));
    EXPECT_EQ(catalog.ReadString(section, "NumberOfVolumes", ""), std::to_string(sets[i].volumes));
    EXPECT_EQ(catalog.ReadString(section, "ResidesDisks", ""), "1");
  }
  EXPECT_EQ(report.catalogPath, Out("set.qzc"));
}

// The catalog travels with the volumes and gets the mode they get, not the private mode of the
// temporary file it grew in.
TEST_F(SplitTest, CatalogGetsTheModeOfTheVolumes) {
  settings_.OperationType = kOperationSeparateSplit;
  AddSource("a.bin", Pattern(100, 1));
  const mode_t saved = ::umask(022);
  const SplitReport report = RunSplit();
  ::umask(saved);
  ASSERT_EQ(report.result, RunResult::Done);
  EXPECT_EQ(fs::status(Out("set.qzc")).permissions(), fs::status(Out("a.s1")).permissions());
  EXPECT_EQ(fs::status(Out("set.qzc")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  // The temporary catalog is gone; nothing else is left beside the volumes.
  EXPECT_EQ(std::distance(fs::directory_iterator(out_), fs::directory_iterator()), 2);
}

TEST_F(SplitTest, VolumeNumbersAboveReggedExtAreRegisteredOnce) {
  settings_.MaxVolumeSize = 300;
  options_.ReggedExt = 2;
  std::vector<std::string> registered;
  AddSource("a.bin", Pattern(800, 1));  // 220 data bytes a volume: four volumes
  SplitEnvironment environment = Environment();
  environment.registerFileType = [&](const TExtRegInfo& info) -> Status {
    registered.push_back(info.Extension + " " + info.TypeSuffix + " " + info.Description + " " +
                         info.OpenCommand);
    if (info.Extension == "s4") return Failure{"no"};
    return {};
  };
  TSplitThread worker(settings_, environment);
  worker.Execute();
  EXPECT_EQ(registered,
            (std::vector<std::string>{"s3 file KELVA Split Volume /usr/bin/kelva \"%1\"",
                                      "s4 file KELVA Split Volume /usr/bin/kelva \"%1\""}));
  EXPECT_EQ(options_.ReggedExt, 4);
  EXPECT_TRUE(window_.AskedStartingWith("Unable to dynamically register shell extension."));
  EXPECT_EQ(worker.Report().result, RunResult::Done);
}

}  // namespace
}  // namespace kelvane::testing
