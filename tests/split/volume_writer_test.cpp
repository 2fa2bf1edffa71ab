/*
 * Exercises VolumeWriter by comparing the bytes it writes against VolumeBuilder output and reading
 * them back with VolumeWalker. Each test follows the call order the writer expects: WriteRecords,
 * then SetCapacity, then BeginPiece, Append and EndPiece for each piece, an optional MarkLast, and
 * finally Finish. The writer owns its file through a unique_ptr, so SharedFile forwards every call
 * to a MemoryFile that the fixture keeps. That lets the test read the result after the writer has
 * closed. MarkVolumeLast is tested apart, on volumes that are already built.
 */
#include "split/volume_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/coding.h"
#include "formats/crc32.h"
#include "formats/volume_walker.h"
#include "support/volume_builder.h"

namespace kelvane {
namespace {

// A file the writer owns whose bytes the test still sees after the writer closed it.
class SharedFile final : public File {
 public:
  explicit SharedFile(MemoryFile& target) : target_(target) {}
  std::int64_t Read(void* buffer, std::int64_t size) override { return target_.Read(buffer, size); }
  std::int64_t Write(const void* buffer, std::int64_t size) override {
    return target_.Write(buffer, size);
  }
  bool Seek(std::int64_t position) override { return target_.Seek(position); }
  std::int64_t Position() const override { return target_.Position(); }
  std::int64_t Size() const override { return target_.Size(); }

 private:
  MemoryFile& target_;
};

// The seed 0 and the flags match the ones the fixture uses for whole files.
std::uint32_t Crc(const std::string& bytes) {
  std::uint32_t crc = 0;
  UpdateCRC32(bytes.data(), bytes.size(), crc, true, true);
  return crc;
}

TVolumeInfo Info(int number) {
  TVolumeInfo info;
  // The fixed stamp and SetSize make the writer's records match those built by Expected.
  info.SplitStamp = TTimeStamp{12345, 678};
  info.SetKind = SetKindSolid;
  info.VolumeNumber = number;
  info.SetSize = 1000;
  return info;
}

class VolumeWriterTest : public ::testing::Test {
 protected:
  VolumeWriter& Open(const TVolumeInfo& info, VolumeWriter::Layout layout,
                     const std::string& stub = "") {
    // A stub is put into the file before the writer opens it, so the writer's output starts at the
    // stub's end.
    bytes_.Write(stub.data(), static_cast<std::int64_t>(stub.size()));
    writer_ = std::make_unique<VolumeWriter>(std::make_unique<SharedFile>(bytes_), info, layout);
    return *writer_;
  }
  void WritePiece(VolumeWriter& writer, const std::string& name, std::int64_t offset,
                  const std::string& data) {
    // The header goes out with piece size 0 and CRC 0. EndPiece rewrites both in place once the
    // data is known.
    ASSERT_EQ(writer.BeginPiece(TFileHeader{1000, offset, 0, 0, name}), HeaderOk);
    // Appended in uneven parts: the CRC covers the piece whatever the parts.
    for (std::size_t at = 0; at < data.size(); at += 3) {
      const std::string part = data.substr(at, 3);
      ASSERT_TRUE(writer.Append(part.data(), static_cast<std::int64_t>(part.size())));
    }
    ASSERT_EQ(writer.EndPiece(), HeaderOk);
  }
  std::string Text() const { return std::string(bytes_.Bytes().begin(), bytes_.Bytes().end()); }

  MemoryFile bytes_;
  // writer_ is declared after bytes_, so it is destroyed first and SharedFile's reference to
  // bytes_ never dangles.
  std::unique_ptr<VolumeWriter> writer_;
};

// The bytes a volume must hold, built from the record writers themselves.
std::string Expected(const TVolumeInfo& info, const std::vector<TFileHeader>& headers,
                     const std::vector<std::string>& data, const std::string& stub = "") {
  VolumeBuilder volume(info);
  volume.Stub(stub);
  for (std::size_t i = 0; i < headers.size(); ++i) volume.Piece(headers[i], data[i]);
  return volume.Text();
}

TEST_F(VolumeWriterTest, WritesRecordsAndRewritesPieceHeadersInPlace) {
  VolumeWriter& writer = Open(Info(2), {});
  ASSERT_EQ(writer.WriteRecords(), HeaderOk);
  writer.SetCapacity(1000);
  WritePiece(writer, "a.txt", 100, "hello, world");
  WritePiece(writer, "empty", 0, "");
  WritePiece(writer, "b.bin", 0, "xyz");
  ASSERT_TRUE(writer.Finish());

  // The empty piece keeps size 0 and CRC 0. The others carry their real lengths and CRCs.
  EXPECT_EQ(Text(), Expected(Info(2),
                             {{1000, 100, 12, Crc("hello, world"), "a.txt"},
                              {1000, 0, 0, 0, "empty"},
                              {1000, 0, 3, Crc("xyz"), "b.bin"}},
                             {"hello, world", "", "xyz"}));
  // With no stub, Written counts every byte of the file.
  EXPECT_EQ(writer.Written(), static_cast<std::int64_t>(Text().size()));
}

TEST_F(VolumeWriterTest, LastVolumeOfASelfJoiningSetGetsItsMarkAndOneTrailer) {
  const std::string stub(700, 'M');
  // The layout marks a self-joining set whose stub is 700 bytes long.
  VolumeWriter& writer = Open(Info(1), {true, 700}, stub);
  ASSERT_EQ(writer.WriteRecords(), HeaderOk);
  writer.SetCapacity(1000);
  WritePiece(writer, "a.txt", 0, "data");
  ASSERT_EQ(writer.MarkLast(), HeaderOk);
  ASSERT_TRUE(writer.Finish());
  ASSERT_TRUE(writer.Finish());  // a second close adds nothing

  TVolumeInfo last = Info(1);
  last.LastVolume = 1;
  EXPECT_EQ(Text(), Expected(last, {{1000, 0, 4, Crc("data"), "a.txt"}}, {"data"}, stub));
  // Bytes after the stub count toward the capacity; the stub and the trailer do not.
  EXPECT_EQ(writer.Written(), static_cast<std::int64_t>(Text().size()) - 700 - kStubTrailerSize);

  MemoryFile read(bytes_.Bytes());
  VolumeWalker walker(read);
  ASSERT_EQ(walker.Open(), HeaderOk);
  // The walker finds the records right after the 700-byte stub.
  EXPECT_EQ(walker.RecordsOffset(), 700);
  EXPECT_EQ(walker.Info().LastVolume, 1);
  ASSERT_TRUE(walker.Next());
  EXPECT_FALSE(walker.Next());
  EXPECT_TRUE(walker.EndedAtDataEnd());
}

TEST_F(VolumeWriterTest, PieceThatFillsTheVolumeExactly) {
  VolumeWriter& writer = Open(Info(1), {});
  ASSERT_EQ(writer.WriteRecords(), HeaderOk);
  // Capacity is the records, one header for "f", and 10 bytes, so exactly 10 bytes of room remain
  // after BeginPiece.
  const std::int64_t header = TFileHeader{0, 0, 0, 0, "f"}.RecordSize();
  writer.SetCapacity(kRecordsSize + header + 10);
  ASSERT_EQ(writer.BeginPiece(TFileHeader{10, 0, 0, 0, "f"}), HeaderOk);
  EXPECT_EQ(writer.Room(), 10);
  ASSERT_TRUE(writer.Append("0123456789", 10));
  // Room reaches 0 only after all 10 bytes, and Full follows.
  EXPECT_TRUE(writer.Full());
  EXPECT_EQ(writer.Room(), 0);
  ASSERT_EQ(writer.EndPiece(), HeaderOk);
  EXPECT_EQ(writer.FileHeader().PieceSize, 10);
  EXPECT_EQ(writer.FileHeader().PieceCRC, Crc("0123456789"));
}

// A header is written whole even where it meets the end of the room: its piece stays empty and
// the volume is full.
TEST_F(VolumeWriterTest, HeaderThatMeetsAFullVolume) {
  VolumeWriter& writer = Open(Info(1), {});
  ASSERT_EQ(writer.WriteRecords(), HeaderOk);
  // Five bytes cannot hold the header, yet BeginPiece still writes it whole and leaves no room.
  writer.SetCapacity(kRecordsSize + 5);
  ASSERT_EQ(writer.BeginPiece(TFileHeader{10, 0, 0, 0, "next.bin"}), HeaderOk);
  EXPECT_TRUE(writer.Full());
  EXPECT_EQ(writer.Room(), 0);
  ASSERT_EQ(writer.EndPiece(), HeaderOk);
  ASSERT_TRUE(writer.Finish());
  // The piece is recorded with size 0 and no data.
  EXPECT_EQ(Text(), Expected(Info(1), {{10, 0, 0, 0, "next.bin"}}, {""}));
}

TEST_F(VolumeWriterTest, RecoveryPiecesAndBinarySlices) {
  {
    TVolumeInfo info = Info(1);
    info.SetKind = SetKindRecovery;
    VolumeWriter& writer = Open(info, {});
    ASSERT_EQ(writer.WriteRecords(), HeaderOk);
    writer.SetCapacity(1000);
    // The third field starts at 0. EndPiece sets it to the 4 bytes appended, as the walker reads
    // back.
    ASSERT_EQ(writer.BeginPiece(TSmartCombine{0xABCDEF01u, 4096, 0, "/home/u/a.iso"}), HeaderOk);
    ASSERT_TRUE(writer.Append("abcd", 4));
    ASSERT_EQ(writer.EndPiece(), HeaderOk);
    ASSERT_TRUE(writer.Finish());
    MemoryFile read(bytes_.Bytes());
    VolumeWalker walker(read);
    ASSERT_EQ(walker.Open(), HeaderOk);
    ASSERT_TRUE(walker.Next());
    EXPECT_EQ(walker.Piece().recovery, (TSmartCombine{0xABCDEF01u, 4096, 4, "/home/u/a.iso"}));
  }
  {
    // A binary slice is the data alone.
    MemoryFile slice;
    // With this layout the file gets neither records nor a piece header, only the appended data.
    // Eight bytes fill an 8-byte capacity.
    VolumeWriter writer(std::make_unique<SharedFile>(slice), Info(1), {false, 0});
    ASSERT_EQ(writer.WriteRecords(), HeaderOk);
    writer.SetCapacity(8);
    ASSERT_EQ(writer.BeginPiece(TFileHeader{8, 0, 0, 0, "x"}), HeaderOk);
    ASSERT_TRUE(writer.Append("12345678", 8));
    ASSERT_EQ(writer.EndPiece(), HeaderOk);
    ASSERT_EQ(writer.MarkLast(), HeaderOk);
    ASSERT_TRUE(writer.Finish());
    EXPECT_EQ(std::string(slice.Bytes().begin(), slice.Bytes().end()), "12345678");
    EXPECT_TRUE(writer.Full());
  }
}

TEST(MarkVolumeLastTest, MarksAClosedVolumeBehindItsStub) {
  // It is run both with no stub and behind a 300-byte stub, to show the records are found either
  // way.
  for (const std::string& stub : {std::string(), std::string(300, 'S')}) {
    MemoryFile file(VolumeBuilder(Info(3)).Stub(stub).FilePiece("z", 1, 0, "z").Build());
    const std::int64_t size = file.Size();
    ASSERT_EQ(MarkVolumeLast(file), HeaderOk);
    // Marking rewrites bytes in place and never changes the file's length. VolumeNumber is kept.
    EXPECT_EQ(file.Size(), size);
    VolumeWalker walker(file);
    ASSERT_EQ(walker.Open(), HeaderOk);
    EXPECT_EQ(walker.Info().LastVolume, 1);
    EXPECT_EQ(walker.Info().VolumeNumber, 3);
  }
  // 100 zero bytes are not a volume, so marking returns an error.
  MemoryFile notAVolume(std::vector<std::uint8_t>(100, 0));
  EXPECT_NE(MarkVolumeLast(notAVolume), HeaderOk);
}

}  // namespace
}  // namespace kelvane
