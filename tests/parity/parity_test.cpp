// Parity files for sets of 1, 2, 10 and 300 volumes with 1, 2 and 4 parity shards per stripe:
// every choice of lost volumes the parity covers is rebuilt byte for byte (sampled where there are
// too many), one more is reported as not enough parity, and damage spread over more volumes than
// the parity count is repaired as long as no 64 KiB row holds more of it than that.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "parity/parity_format.h"
#include "parity/parity_repair.h"
#include "parity/parity_writer.h"
#include "shell/file_system.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kStamp = 0x0000'0B2F'0123'4567;

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWhole(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class ParityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kelva-parity-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A set of `count` volumes of a few blocks each (the last one shorter), with parity.
  void MakeSet(int count, int n, std::int64_t volumeSize) {
    std::mt19937 random(static_cast<unsigned>(count * 31 + n));
    volumes_.clear();
    contents_.clear();
    for (int v = 1; v <= count; ++v) {
      const std::int64_t size = v == count ? volumeSize / 3 + 17 : volumeSize;
      std::string bytes(static_cast<std::size_t>(size), '\0');
      for (char& byte : bytes) byte = static_cast<char>(random());
      const fs::path path = dir_ / ("set.s" + std::to_string(v));
      WriteWhole(path, bytes);
      volumes_.push_back(path.string());
      contents_.push_back(std::move(bytes));
    }
    ParityRequest request;
    request.volumes = volumes_;
    request.parityPerStripe = n;
    request.splitStamp = kStamp;
    const ParityResult written = WriteParity(files_, request);
    ASSERT_EQ(written.error, "");
    ASSERT_EQ(static_cast<int>(written.files.size()), n * ParityLayout::StripesFor(count, n));
  }

  ParitySet Find() {
    ParitySet set = FindParity(files_, volumes_.back(), kStamp);
    EXPECT_TRUE(set.Usable());
    EXPECT_EQ(set.notices, std::vector<std::string>{});
    return set;
  }

  // Loses the volumes (from 0), repairs, and says whether each came back byte for byte.
  void LoseAndRebuild(const std::vector<int>& lost) {
    for (const int v : lost) fs::remove(volumes_[static_cast<std::size_t>(v)]);
    const ParitySet set = Find();
    const ParityAssessment assessment = AssessSet(files_, set);
    ASSERT_TRUE(assessment.repairable);
    ASSERT_EQ(assessment.VolumesToRebuild(), lost);
    const RebuildResult rebuilt =
        RebuildVolumes(files_, set, assessment, assessment.VolumesToRebuild(), {});
    ASSERT_EQ(rebuilt.error, "");
    ASSERT_EQ(rebuilt.rebuilt, lost);
    for (const int v : lost) {
      ASSERT_EQ(ReadWhole(volumes_[static_cast<std::size_t>(v)]),
                contents_[static_cast<std::size_t>(v)])
          << "volume " << v + 1;
    }
  }

  SystemFileSystem files_;
  fs::path dir_;
  std::vector<std::string> volumes_;
  std::vector<std::string> contents_;
};

// Every subset of `count` volumes with up to `most` members, or a sample of them (first and last
// volume always among the samples) when there are more than `limit`.
std::vector<std::vector<int>> LossesOf(int count, int most, std::size_t limit) {
  std::vector<std::vector<int>> all;
  std::vector<int> chosen;
  const auto visit = [&](auto&& self, int from) -> void {
    if (!chosen.empty()) all.push_back(chosen);
    if (static_cast<int>(chosen.size()) == most || all.size() > 4 * limit) return;
    for (int v = from; v < count; ++v) {
      chosen.push_back(v);
      self(self, v + 1);
      chosen.pop_back();
    }
  };
  visit(visit, 0);
  if (all.size() <= limit) return all;
  std::vector<std::vector<int>> sample{{0}, {count - 1}};
  std::vector<int> firstAndLast{0, count - 1};
  if (most >= 2) sample.push_back(firstAndLast);
  std::mt19937 random(static_cast<unsigned>(count + most));
  while (sample.size() < limit) {
    std::vector<int> loss;
    const int size = 1 + static_cast<int>(random() % static_cast<unsigned>(most));
    while (static_cast<int>(loss.size()) < size) {
      const int v = static_cast<int>(random() % static_cast<unsigned>(count));
      if (std::find(loss.begin(), loss.end(), v) == loss.end()) loss.push_back(v);
    }
    std::sort(loss.begin(), loss.end());
    sample.push_back(loss);
  }
  return sample;
}

TEST_F(ParityTest, EveryLossTheParityCoversIsRebuiltByteForByte) {
  struct Case {
    int volumes;
    int n;
    std::int64_t volumeSize;
    std::size_t samples;
  };
  const Case cases[] = {
      {1, 1, 150000, 10}, {1, 2, 150000, 10},  {2, 1, 150000, 10},  {2, 2, 150000, 10},
      {2, 4, 150000, 10}, {10, 1, 140000, 20}, {10, 2, 140000, 20}, {10, 4, 140000, 12},
      {300, 1, 70000, 6}, {300, 2, 70000, 6},  {300, 4, 70000, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.volumes << " volumes, N = " << c.n);
    MakeSet(c.volumes, c.n, c.volumeSize);
    for (const std::vector<int>& lost : LossesOf(c.volumes, c.n, c.samples)) {
      SCOPED_TRACE(testing::Message() << "lost " << ::testing::PrintToString(lost));
      LoseAndRebuild(lost);
      if (HasFatalFailure()) return;
    }
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
}

// One volume more than the parity of its stripe: nothing is rebuilt, and the assessment says how
// many more parity shards would have been needed.
TEST_F(ParityTest, OneLossTooManyIsNotEnoughParity) {
  for (const int n : {1, 2, 4}) {
    SCOPED_TRACE(testing::Message() << "N = " << n);
    MakeSet(10, n, 140000);
    for (int v = 0; v <= n; ++v) fs::remove(volumes_[static_cast<std::size_t>(v)]);
    const ParitySet set = Find();
    const ParityAssessment assessment = AssessSet(files_, set);
    EXPECT_FALSE(assessment.repairable);
    EXPECT_EQ(assessment.parityShort, 1);
    const RebuildResult rebuilt =
        RebuildVolumes(files_, set, assessment, assessment.VolumesToRebuild(), {});
    EXPECT_NE(rebuilt.error, "");
    for (int v = 0; v <= n; ++v) EXPECT_FALSE(fs::exists(volumes_[static_cast<std::size_t>(v)]));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
}

// Damage in every volume, but in each 64 KiB row in at most N of them: all of it is repaired
// (the damaged volumes replaced only once allowed).
TEST_F(ParityTest, DamageInManyVolumesButFewPerRowIsRepaired) {
  const int n = 2;
  MakeSet(10, n, 3 * kParityBlockSize);
  // Six volumes damaged, two in each of the three rows: volumes 1 and 2 in row 0, 3 and 4 in
  // row 1, 5 and 6 in row 2.
  for (int v = 0; v < 6; ++v) {
    const std::string& path = volumes_[static_cast<std::size_t>(v)];
    std::string bytes = ReadWhole(path);
    bytes[static_cast<std::size_t>((v / 2) * kParityBlockSize + 100)] ^= 0x5A;
    WriteWhole(path, bytes);
  }
  const ParitySet set = Find();
  const ParityAssessment assessment = AssessSet(files_, set);
  EXPECT_TRUE(assessment.repairable);
  EXPECT_EQ(assessment.damagedBlocks, 6);
  EXPECT_EQ(assessment.VolumesToRebuild(), (std::vector<int>{0, 1, 2, 3, 4, 5}));

  // Without consent a damaged volume stays as it is.
  const RebuildResult kept = RebuildVolumes(files_, set, assessment, {0}, {});
  EXPECT_EQ(kept.error, "");
  EXPECT_TRUE(kept.rebuilt.empty());
  EXPECT_NE(ReadWhole(volumes_[0]), contents_[0]);

  const RebuildResult rebuilt =
      RebuildVolumes(files_, set, assessment, assessment.VolumesToRebuild(), {"", true});
  EXPECT_EQ(rebuilt.error, "");
  EXPECT_EQ(rebuilt.rebuilt, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  for (int v = 0; v < 10; ++v) {
    EXPECT_EQ(ReadWhole(volumes_[static_cast<std::size_t>(v)]),
              contents_[static_cast<std::size_t>(v)])
        << "volume " << v + 1;
  }
}

// A damaged parity file is checked like a volume: its bad blocks count as lost parity, never as
// data; a foreign or garbled one is passed over with a notice.
TEST_F(ParityTest, DamagedOrForeignParityIsNeverTrusted) {
  MakeSet(4, 1, 2 * kParityBlockSize);
  const fs::path parity = dir_ / "set.kvpar1";
  std::string bytes = ReadWhole(parity);
  bytes[bytes.size() / 2] ^= 0x01;  // in the shard
  WriteWhole(parity, bytes);
  fs::remove(volumes_[1]);
  ParitySet set = Find();
  ParityAssessment assessment = AssessSet(files_, set);
  EXPECT_FALSE(assessment.repairable);  // the row with the bad parity block lost its only cover
  EXPECT_EQ(assessment.parityShort, 1);

  // Another set's parity under this set's name is passed over, with a notice.
  const ParitySet foreign = FindParity(files_, volumes_.front(), kStamp + 1);
  EXPECT_FALSE(foreign.Usable());
  EXPECT_EQ(foreign.notices, std::vector<std::string>{parity.string() +
                                                      " belongs to another set: passed over"});
  WriteWhole(parity, "KVPARITY but nothing after it");
  const ParitySet garbled = FindParity(files_, volumes_.front(), kStamp);
  EXPECT_FALSE(garbled.Usable());
  EXPECT_EQ(garbled.notices,
            std::vector<std::string>{parity.string() + " is of an unknown version: passed over"});
}

// A block read with damage is mended from the other volumes and the parity of its row, as long
// as the row has no more bad blocks than parity; each block mended is counted once.
TEST_F(ParityTest, ABlockIsMendedAsItIsRead) {
  MakeSet(5, 1, 3 * kParityBlockSize);
  const auto damage = [&](int v, std::int64_t at) {
    std::string bytes = ReadWhole(volumes_[static_cast<std::size_t>(v)]);
    bytes[static_cast<std::size_t>(at)] ^= 0x20;
    WriteWhole(volumes_[static_cast<std::size_t>(v)], bytes);
    return bytes;
  };
  const std::string damaged = damage(1, kParityBlockSize + 7);
  BlockMender mender(files_, Find());
  std::string block = damaged.substr(kParityBlockSize, kParityBlockSize);
  // The block's bytes as Mend takes them (taken again after each assignment to `block`).
  const auto bytes = [&block] { return reinterpret_cast<std::uint8_t*>(block.data()); };
  EXPECT_TRUE(mender.Mend(1, 1, bytes()));
  EXPECT_EQ(block, contents_[1].substr(kParityBlockSize, kParityBlockSize));
  EXPECT_TRUE(mender.Mend(1, 1, bytes()));  // good now: nothing to do
  block = damaged.substr(kParityBlockSize, kParityBlockSize);
  EXPECT_TRUE(mender.Mend(1, 1, bytes()));
  EXPECT_EQ(mender.Mended(), (std::map<int, std::int64_t>{{1, 1}}));

  // A second bad block in the row is more than one parity file mends.
  damage(3, kParityBlockSize + 9);
  BlockMender beyond(files_, Find());
  block = damaged.substr(kParityBlockSize, kParityBlockSize);
  EXPECT_FALSE(beyond.Mend(1, 1, bytes()));
  EXPECT_EQ(block, damaged.substr(kParityBlockSize, kParityBlockSize));
}

TEST(ParityFormatTest, CountsNamesAndBounds) {
  EXPECT_EQ(ParityCountFor("2", 10), 2);
  EXPECT_EQ(ParityCountFor("10%", 11), 2);  // rounded up
  EXPECT_EQ(ParityCountFor("1%", 3), 1);
  for (const char* bad : {"", "0", "-1", "x", "2x", "200%", "129", "%"}) {
    EXPECT_EQ(ParityCountFor(bad, 10), std::nullopt) << bad;
  }
  EXPECT_EQ(ParityLayout::StripesFor(254, 1), 1);
  EXPECT_EQ(ParityLayout::StripesFor(255, 1), 2);
  EXPECT_EQ(ParityLayout::StripesFor(300, 4), 2);
  EXPECT_EQ(ParityFileName("/d/set", 3), "/d/set.kvpar3");
  EXPECT_EQ(ParityFileNumber("set.kvpar12", "set"), 12);
  EXPECT_EQ(ParityFileNumber("set.kvpar012", "set"), std::nullopt);
  EXPECT_EQ(ParityFileNumber("sets.kvpar1", "set"), std::nullopt);
  EXPECT_TRUE(IsPlainVolumeName("set.s3", "set"));
  for (const char* bad : {"../set.s3", "set.s3/x", "other.s1", "set", "..", ""}) {
    EXPECT_FALSE(IsPlainVolumeName(bad, "set")) << bad;
  }
}

}  // namespace
}  // namespace kelvane
