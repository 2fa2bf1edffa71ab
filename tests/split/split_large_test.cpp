// Files and volumes above 4 GiB: every size and offset is 64-bit. The source is a sparse file and
// the volumes keep only their first bytes, so the test moves little more than page-cache zeros.

#include <gtest/gtest.h>
#include <unistd.h>

#include "formats/crc32.h"
#include "split_fixture.h"
#include "support/test_pending_file.h"

namespace kelvane::testing {
namespace {

// A volume that remembers its first bytes (where the records and the first header are) and only
// counts the rest.
class HeadOnlyFile final : public File {
 public:
  // Only bytes below this offset are stored, which covers the records and the first header of
  // these volumes.
  static constexpr std::int64_t kKept = 4096;
  explicit HeadOnlyFile(std::vector<std::uint8_t>& head) : head_(head) {}
  // Volumes are never read back through this class; any read reports failure.
  std::int64_t Read(void*, std::int64_t) override { return -1; }
  std::int64_t Write(const void* buffer, std::int64_t size) override {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // Bytes past kKept are dropped, but position and size still advance, so the split sees
    // full-size volumes. head_ grows on demand, so seeking back to rewrite the records updates it.
    for (std::int64_t i = 0; i < size && position_ + i < kKept; ++i) {
      const auto at = static_cast<std::size_t>(position_ + i);
      if (head_.size() <= at) head_.resize(at + 1);
      head_[at] = bytes[i];
    }
    position_ += size;
    size_ = std::max(size_, position_);
    return size;
  }
  bool Seek(std::int64_t position) override {
    position_ = position;
    return true;
  }
  std::int64_t Position() const override { return position_; }
  std::int64_t Size() const override { return size_; }

 private:
  // Points into HeadOnlyVolumes::heads. std::map keeps element references valid as more paths are
  // added.
  std::vector<std::uint8_t>& head_;
  std::int64_t position_ = 0;
  std::int64_t size_ = 0;
};

class HeadOnlyVolumes final : public FileSystem {
 public:
  std::map<std::string, std::vector<std::uint8_t>> heads;
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, std::string* error) override {
    // Reads go to the real file system, which is how the sparse source is read; every write goes
    // to a head-only file.
    if (mode == OpenMode::Read) return real_.Open(path, mode, error);
    return std::make_unique<HeadOnlyFile>(heads[path]);
  }
  std::unique_ptr<PendingFile> BeginOutput(const std::string& path, bool, std::string*) override {
    // The output is published at once: the rule passed here always returns kOk, and the file key
    // is empty.
    return std::make_unique<TestPendingFile>(path, std::make_unique<HeadOnlyFile>(heads[path]),
                                             FileKey{},
                                             [](const PublishRule&) { return OutputResult::kOk; });
  }
  NameState Inspect(const std::string&) override { return {}; }
  FileIdentity Identify(const std::string& path) override { return real_.Identify(path); }
  // Only paths written in this run exist, so no earlier file can block a volume name.
  bool Exists(const std::string& path) override { return heads.contains(path); }
  bool CreateFolder(const std::string&) override { return true; }
  bool Remove(const std::string&) override { return true; }
  bool Move(const std::string&, const std::string&, bool, std::string*) override { return true; }
  std::string CreateTemporaryFile(const std::string&) override { return {}; }
  std::vector<std::string> ListFiles(const std::string&) override { return {}; }
  bool MakeExecutable(const std::string&) override { return true; }

 private:
  SystemFileSystem real_;
};

// Computes the CRC-32 of count zero bytes, fed 1 MiB at a time. The running value starts at all
// ones and is inverted here, so count 0 gives 0.
std::uint32_t CrcOfZeros(std::int64_t count) {
  static const std::vector<std::uint8_t> zeros(1 << 20);
  std::uint32_t crc = 0xFFFFFFFFu;
  while (count > 0) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 20));
    UpdateCRC32(zeros.data(), n, crc, false, false);
    count -= static_cast<std::int64_t>(n);
  }
  return ~crc;
}

TEST_F(SplitTest, SourceAbove4GiBKeeps64BitOffsets) {
  constexpr std::int64_t kGiB = std::int64_t{1} << 30;
  const std::int64_t fileSize = 9 * kGiB / 2 + 1000;
  const std::string path = AddSource("huge.img", "");
  // truncate makes the empty file 4.5 GiB plus 1000 bytes long without writing any data, so it
  // reads back as zeros.
  ASSERT_EQ(truncate(path.c_str(), fileSize), 0);
  settings_.MaxVolumeSize = 9 * kGiB / 4;  // the third piece starts past 4 GiB

  // The worker is built here rather than through RunSplit so that the head-only file system can be
  // swapped in.
  HeadOnlyVolumes volumes;
  SplitEnvironment environment = Environment();
  environment.files = &volumes;
  TSplitThread worker(settings_, environment);
  worker.Execute();
  ASSERT_EQ(worker.Report().result, RunResult::Done) << ::testing::PrintToString(window_.events);
  ASSERT_EQ(worker.Report().volumes.size(), 3u);

  // Data bytes in a full volume: the records and one header both come out of the 2.25 GiB.
  const std::int64_t perVolume =
      settings_.MaxVolumeSize - kRecordsSize - FileHeaderSize("huge.img");
  std::int64_t offset = 0;
  for (int v = 1; v <= 3; ++v) {
    SCOPED_TRACE("volume " + std::to_string(v));
    MemoryFile head(volumes.heads.at(Out("set.s" + std::to_string(v))));
    TVolumeSignature signature;
    TVolumeInfo info;
    TFileHeader header;
    // The signature, the volume info and the first header are read in turn from the kept head.
    ASSERT_EQ(ReadSignature(head, signature), HeaderOk);
    ASSERT_EQ(ReadVolumeInfo(head, info), HeaderOk);
    ASSERT_EQ(ReadFileHeader(head, header), HeaderOk);
    EXPECT_EQ(info.SetSize, fileSize);
    EXPECT_EQ(info.LastVolume, v == 3 ? 1 : 0);
    EXPECT_EQ(header.FileSize, fileSize);
    EXPECT_EQ(header.PieceOffset, offset);
    // Two full pieces, then the rest, which comes to 1000 bytes plus twice the overhead.
    const std::int64_t size = v < 3 ? perVolume : fileSize - 2 * perVolume;
    EXPECT_EQ(header.PieceSize, size);
    EXPECT_EQ(header.PieceCRC, CrcOfZeros(size));
    offset += size;
  }
  // The third piece starts at twice perVolume, just under 4.5 GiB, which is past 2^32.
  EXPECT_GT(offset - (fileSize - 2 * perVolume), std::int64_t{1} << 32);
}

}  // namespace
}  // namespace kelvane::testing
