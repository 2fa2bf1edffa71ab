/*
 * Tests VolumeWalker, which finds a volume's records past any stub and then yields one piece per
 * Next call. It also tests FindVolumeRecords, which locates the records through the trailer.
 * MakeVolume builds volumes in memory with the real record writers, and WalkNames drains a walker.
 * Together they let each test check the pieces seen and how the walk ended: at the end of the
 * data, inside a piece, or on bytes that are no header.
 */
#include "formats/volume_walker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/coding.h"

namespace kelvane {
namespace {

struct PieceSpec {
  std::string name;
  std::string data;
};

// Writes a volume: an optional stub, the two records, the pieces, and the stub trailer.
MemoryFile MakeVolume(const std::vector<PieceSpec>& pieces, const std::string& stub = "",
                      std::uint8_t setKind = SetKindSolid) {
  MemoryFile file;
  file.Write(stub.data(), static_cast<std::int64_t>(stub.size()));
  TVolumeInfo info;
  info.SetKind = setKind;
  info.VolumeNumber = 1;
  WriteSignature(file, CurrentSignature);
  WriteVolumeInfo(file, info);
  // This is a running sum of the piece sizes, so each piece starts where the previous one ended.
  // For example, sizes 5, 0 and 3 give offsets 0, 5 and 5.
  std::int64_t offset = 0;
  for (const auto& piece : pieces) {
    const auto size = static_cast<std::int64_t>(piece.data.size());
    if (setKind == SetKindRecovery) {
      WriteSmartCombine(file, TSmartCombine{0, offset, size, piece.name});
    } else {
      // Other kinds get a file header with FileSize 100 and a CRC of zero; the walks below succeed
      // with that zero CRC.
      WriteFileHeader(file, TFileHeader{100, offset, size, 0, piece.name});
    }
    file.Write(piece.data.data(), size);
    offset += size;
  }
  // The trailer is the stub size as a little-endian 32-bit value and is written only after a stub.
  // It is what lets the signature be found past the stub.
  if (!stub.empty()) {
    std::uint8_t trailer[4];
    EncodeLittleEndian(trailer, static_cast<std::int32_t>(stub.size()));
    file.Write(trailer, 4);
  }
  return file;
}

std::vector<std::string> WalkNames(MemoryFile& file, VolumeWalker& walker) {
  std::vector<std::string> names;
  while (walker.Next()) {
    // The piece's available bytes are read from the file's current position. This relies on Next
    // leaving the file at the start of that piece's data.
    std::string data(static_cast<std::size_t>(walker.Piece().dataAvailable), '\0');
    file.Read(data.data(), walker.Piece().dataAvailable);
    names.push_back(walker.Piece().FileName() + ":" + data);
  }
  return names;
}

TEST(VolumeWalkerTest, WalksPiecesOfPlainAndSelfJoiningVolumes) {
  const std::vector<PieceSpec> pieces = {{"a.txt", "hello"}, {"empty", ""}, {"b.bin", "xyz"}};
  const std::vector<std::string> expected = {"a.txt:hello", "empty:", "b.bin:xyz"};
  for (const std::string& stub : {std::string(), std::string(1000, 'M')}) {
    MemoryFile file = MakeVolume(pieces, stub);
    VolumeWalker walker(file);
    ASSERT_EQ(walker.Open(), HeaderOk);
    // The signature starts at 0 in a plain volume and right after the stub in a self-joining one.
    EXPECT_EQ(walker.RecordsOffset(), static_cast<std::int64_t>(stub.size()));
    EXPECT_EQ(WalkNames(file, walker), expected);
    // The trailer of a self-joining volume ends it like any bytes that are no header.
    EXPECT_EQ(walker.EndResult(), HeaderShortRead);
    EXPECT_FALSE(walker.EndedInsidePiece());
    EXPECT_TRUE(walker.EndedAtDataEnd());
  }
}

TEST(VolumeWalkerTest, RecoverySetsUseSmartCombineHeaders) {
  MemoryFile file = MakeVolume({{"/home/u/a.iso", "12"}, {"/home/u/a.iso", "345"}}, "",
                               SetKindRecovery);
  VolumeWalker walker(file);
  ASSERT_EQ(walker.Open(), HeaderOk);
  ASSERT_TRUE(walker.Next());
  ASSERT_TRUE(walker.Next());
  EXPECT_TRUE(walker.Piece().isRecovery);
  EXPECT_EQ(walker.Piece().PieceOffset(), 2);
  EXPECT_FALSE(walker.Next());
}

TEST(VolumeWalkerTest, VolumeEndingInsideAPieceEndsTheWalk) {
  MemoryFile whole = MakeVolume({{"a", "0123456789"}});
  std::vector<std::uint8_t> bytes = whole.Bytes();
  // With no stub there is no trailer, so removing 4 bytes cuts the last 4 of the 10 data bytes and
  // leaves 6 available.
  bytes.resize(bytes.size() - 4);
  MemoryFile file(bytes);
  VolumeWalker walker(file);
  ASSERT_EQ(walker.Open(), HeaderOk);
  ASSERT_TRUE(walker.Next());
  EXPECT_EQ(walker.Piece().PieceSize(), 10);
  EXPECT_EQ(walker.Piece().dataAvailable, 6);
  EXPECT_TRUE(walker.EndedInsidePiece());
  EXPECT_FALSE(walker.Next());
}

TEST(VolumeWalkerTest, GarbageAfterAPieceEndsTheVolumeWithItsCode) {
  MemoryFile file = MakeVolume({{"a", "data"}});
  file.Seek(file.Size());
  // These 11 bytes are fewer than a file header's 34-byte fixed part, so the read after the piece
  // is a short read.
  file.Write("FHDR-broken", 11);
  VolumeWalker walker(file);
  ASSERT_EQ(walker.Open(), HeaderOk);
  EXPECT_TRUE(walker.Next());
  EXPECT_FALSE(walker.Next());
  EXPECT_EQ(walker.EndResult(), HeaderShortRead);
  EXPECT_FALSE(walker.EndedAtDataEnd());  // bytes that are no header: damage, not an end
}

TEST(FindVolumeRecordsTest, TrailerLookup) {
  struct Case {
    const char* scenario;
    std::string bytes;
    HeaderResult expected;
    std::int64_t offset;
  };
  auto trailer = [](std::int32_t value) {
    std::string bytes(4, '\0');
    EncodeLittleEndian(reinterpret_cast<std::uint8_t*>(bytes.data()), value);
    return bytes;
  };
  const std::string signature("QZPART\x03\x02\x00", 9);
  const std::string stub(300, 'S');
  // A signature at offset 0 is accepted whatever the last four bytes hold. Otherwise the last four
  // bytes must point at a signature, and every failure leaves the offset at 0.
  const std::vector<Case> cases = {
      {"plain volume", signature + "rest", HeaderOk, 0},
      {"stub, then records, then trailer", stub + signature + trailer(300), HeaderOk, 300},
      {"trailer points at no signature", stub + signature + trailer(299), HeaderBadSignature, 0},
      {"trailer points past the end", stub + signature + trailer(100000), HeaderShortRead, 0},
      {"negative trailer", stub + signature + trailer(-9), HeaderShortRead, 0},
      {"too short for a trailer", "abc", HeaderShortRead, 0},
      {"text file", std::string(64, 'x'), HeaderShortRead, 0},
  };
  for (const auto& c : cases) {
    MemoryFile file(std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()));
    TVolumeSignature found;
    std::int64_t offset = -1;
    EXPECT_EQ(FindVolumeRecords(file, found, offset), c.expected) << c.scenario;
    EXPECT_EQ(offset, c.offset) << c.scenario;
    if (c.expected == HeaderOk) {
      // On success the file is left just past the 9-byte signature, ready for the volume
      // information to be read.
      EXPECT_EQ(file.Position(), c.offset + 9) << c.scenario;
    }
  }
}

}  // namespace
}  // namespace kelvane
