/*
 * Checks the readers and writers of the volume records against byte strings built by hand in
 * memory files. The records covered are the nine-byte signature, the 30-byte volume information,
 * the file header and the smart-combine record. The builders lay out records field by field, so
 * each reader's result code can be tried on complete, cut, misspelled and unterminated input. The
 * writer tests fix the packed little-endian layout, an in-place rewrite of the volume information,
 * and refusals when a write fails or a name length cannot fit its 16-bit field.
 */
#include "formats/volume_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/file.h"

namespace kelvane {
namespace {

MemoryFile FileOf(const std::string& bytes) {
  return MemoryFile(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

std::string BytesOf(const MemoryFile& file) {
  return std::string(file.Bytes().begin(), file.Bytes().end());
}

// A FHDR header with the given name length field, name bytes and end mark.
std::string FileHeaderBytes(const std::string& name, const std::string& endMark,
                            std::uint16_t nameLength, const std::string& signature = "FHDR") {
  // The fixed part is 34 bytes: a 4-byte signature, 24 zero bytes for the three 64-bit fields, a
  // 4-byte CRC field and the 2-byte length below. Cutting the result to 33 bytes therefore ends it
  // inside the fixed part.
  std::string bytes = signature + std::string(24, '\0') + "\x11\x22\x33\x44";
  // The length is written little-endian from the argument, not from name.size(). A length of 5
  // with the name "abc" therefore builds a header whose name is cut short.
  bytes += static_cast<char>(nameLength & 0xFF);
  bytes += static_cast<char>(nameLength >> 8);
  return bytes + name + endMark;
}

std::string SmartCombineBytes(const std::string& name, const std::string& endMark,
                              const std::string& signature = "SCR") {
  // A 3-byte signature, 20 zero bytes and a 16-bit little-endian length make a 25-byte fixed part.
  // Only the low byte of the length comes from name.size(), so names passed here must stay under
  // 256 bytes.
  std::string bytes = signature + std::string(20, '\0');
  bytes += static_cast<char>(name.size());
  bytes += '\0';
  return bytes + name + endMark;
}

struct ReaderCase {
  const char* scenario;
  std::string bytes;
  HeaderResult expected;
};

// Nine bytes: six of text, the tag at index 6, then the major and minor version. Signature(2, 0)
// has the same layout as the CurrentSignature bytes expected below.
std::string Signature(char major, char minor, char tag = 3, const std::string& text = "QZPART") {
  return text + tag + major + minor;
}

TEST(ReadSignatureTest, ResultCodes) {
  // Only major 2 with minor 0 through 3 passes, and the text is compared without regard to case.
  // Fewer than 9 bytes is a short read, whatever those bytes hold.
  const std::vector<ReaderCase> cases = {
      {"current signature", Signature(2, 0), HeaderOk},
      {"lower-case text is accepted", Signature(2, 0, 3, "qzpart"), HeaderOk},
      {"highest minor accepted", Signature(2, 3), HeaderOk},
      {"byte 6 is never looked at", Signature(2, 1, '\xFF'), HeaderOk},
      {"minor above 3", Signature(2, 4), HeaderBadVersion},
      {"major 1", Signature(1, 0), HeaderBadVersion},
      {"major 3 with minor 0", Signature(3, 0), HeaderBadVersion},
      {"major 3 with minor 9", Signature(3, 9), HeaderBadVersion},
      {"text file", "Hello, world\n", HeaderBadSignature},
      {"one letter off", Signature(2, 0, 3, "QZPARX"), HeaderBadSignature},
      {"eight bytes", Signature(2, 0).substr(0, 8), HeaderShortRead},
      {"empty file", "", HeaderShortRead},
  };
  for (const auto& c : cases) {
    MemoryFile file = FileOf(c.bytes);
    TVolumeSignature signature;
    EXPECT_EQ(ReadSignature(file, signature), c.expected) << c.scenario;
  }
}

TEST(ReadFileHeaderTest, ResultCodes) {
  // A short read wins while the name is incomplete. Once all the name bytes its length asks for
  // are present, a missing, partial or differently cased "DS" gives HeaderNoEndMark. The end mark
  // is case-sensitive even though the signature is not.
  const std::vector<ReaderCase> cases = {
      {"complete header", FileHeaderBytes("a.txt", "DS", 5), HeaderOk},
      {"empty name: end mark follows the fixed part", FileHeaderBytes("", "DS", 0), HeaderOk},
      {"lower-case signature", FileHeaderBytes("a", "DS", 1, "fhdr"), HeaderOk},
      {"wrong signature", FileHeaderBytes("a", "DS", 1, "FHDX"), HeaderBadSignature},
      {"fixed part cut short", FileHeaderBytes("a", "DS", 1).substr(0, 33), HeaderShortRead},
      {"name cut short", FileHeaderBytes("abc", "", 5), HeaderShortRead},
      {"name complete, wrong end mark", FileHeaderBytes("abc", "XY", 3), HeaderNoEndMark},
      {"end mark in lower case", FileHeaderBytes("abc", "ds", 3), HeaderNoEndMark},
      {"name complete, one end-mark byte", FileHeaderBytes("abc", "D", 3), HeaderNoEndMark},
      {"name complete, file ends", FileHeaderBytes("abc", "", 3), HeaderNoEndMark},
  };
  for (const auto& c : cases) {
    MemoryFile file = FileOf(c.bytes);
    TFileHeader header;
    EXPECT_EQ(ReadFileHeader(file, header), c.expected) << c.scenario;
  }
}

TEST(ReadSmartCombineTest, ResultCodes) {
  const std::vector<ReaderCase> cases = {
      {"complete record", SmartCombineBytes("/home/u/a.bin", "DS"), HeaderOk},
      {"wrong signature", SmartCombineBytes("a", "DS", "FHD"), HeaderBadSignature},
      {"fixed part cut short", SmartCombineBytes("a", "DS").substr(0, 24), HeaderShortRead},
      {"wrong end mark", SmartCombineBytes("a", "SD"), HeaderNoEndMark},
      {"no end mark", SmartCombineBytes("a", ""), HeaderNoEndMark},
  };
  for (const auto& c : cases) {
    MemoryFile file = FileOf(c.bytes);
    TSmartCombine record;
    EXPECT_EQ(ReadSmartCombine(file, record), c.expected) << c.scenario;
  }
}

// 30 bytes: 8 of stamp, 1 of kind, 4 of volume number, 1 for the last-volume flag, 8 of set size
// and 8 zero bytes, as the layout test below spells out.
TEST(ReadVolumeInfoTest, NeedsThirtyBytes) {
  MemoryFile shortFile = FileOf(std::string(29, '\0'));
  TVolumeInfo info;
  EXPECT_EQ(ReadVolumeInfo(shortFile, info), HeaderShortRead);
  MemoryFile fullFile = FileOf(std::string(30, '\0'));
  EXPECT_EQ(ReadVolumeInfo(fullFile, info), HeaderOk);
}

TEST(VolumeRecordsTest, LayoutIsLittleEndianAndPacked) {
  MemoryFile file;
  TVolumeInfo info;
  info.SplitStamp = {0x01020304, 0x0A0B0C0D};
  info.SetKind = SetKindSolid;
  info.VolumeNumber = 0x11223344;
  info.LastVolume = 1;
  info.SetSize = 0x0102030405060708;
  ASSERT_EQ(WriteSignature(file, CurrentSignature), HeaderOk);
  ASSERT_EQ(WriteVolumeInfo(file, info), HeaderOk);
  TFileHeader header{5, 2, 3, 0xCBF43926, "ab"};
  ASSERT_EQ(WriteFileHeader(file, header), HeaderOk);

  // 77 bytes in all. The stamp halves, the volume number and the set size appear byte-reversed
  // because they are little-endian. The header follows its 34 fixed bytes with the length 2, the
  // name "ab" and the end mark "DS".
  const std::string expected =
      std::string("QZPART\x03\x02\x00", 9) +
      std::string("\x04\x03\x02\x01\x0D\x0C\x0B\x0A\x02\x44\x33\x22\x11\x01", 14) +
      std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8) + std::string(8, '\0') + "FHDR" +
      std::string("\x05\0\0\0\0\0\0\0\x02\0\0\0\0\0\0\0\x03\0\0\0\0\0\0\0", 24) +
      "\x26\x39\xF4\xCB" + std::string("\x02\x00", 2) + "abDS";
  EXPECT_EQ(BytesOf(file), expected);
}

TEST(VolumeRecordsTest, RoundTripAndRewriteInPlace) {
  MemoryFile file;
  TVolumeInfo info;
  info.SplitStamp = MakeTimeStamp(2026, 12, 15, 4, 10, 53, 123);
  info.SetKind = SetKindSeparate | SetKindSelfJoining;
  info.VolumeNumber = 7;
  info.SetSize = -1;
  TFileHeader header{1LL << 40, 1LL << 33, 12345, 0xDEADBEEF, "Annual Report.xls"};
  TSmartCombine recovery{0x12345678, 99, 1, "/home/user/big file.iso"};
  ASSERT_EQ(WriteSignature(file, CurrentSignature), HeaderOk);
  ASSERT_EQ(WriteVolumeInfo(file, info), HeaderOk);
  ASSERT_EQ(WriteFileHeader(file, header), HeaderOk);
  ASSERT_EQ(WriteSmartCombine(file, recovery), HeaderOk);
  const std::int64_t size = file.Size();
  // The records lie back to back with no padding: 9 bytes of signature, 30 of information, then
  // each record's own RecordSize.
  EXPECT_EQ(size, 9 + 30 + header.RecordSize() + recovery.RecordSize());

  // The split engine rewrites the volume information once it knows the volume is the last one.
  info.LastVolume = 1;
  // Offset 9 is where the information record starts, just past the signature. Overwriting it with
  // a record of equal size must leave the file's size unchanged.
  ASSERT_TRUE(file.Seek(9));
  ASSERT_EQ(WriteVolumeInfo(file, info), HeaderOk);
  EXPECT_EQ(file.Size(), size);

  ASSERT_TRUE(file.Seek(0));
  TVolumeSignature signature;
  TVolumeInfo infoRead;
  TFileHeader headerRead;
  TSmartCombine recoveryRead;
  EXPECT_EQ(ReadSignature(file, signature), HeaderOk);
  EXPECT_EQ(ReadVolumeInfo(file, infoRead), HeaderOk);
  EXPECT_EQ(ReadFileHeader(file, headerRead), HeaderOk);
  EXPECT_EQ(ReadSmartCombine(file, recoveryRead), HeaderOk);
  EXPECT_EQ(signature, CurrentSignature);
  EXPECT_EQ(infoRead, info);
  EXPECT_EQ(headerRead, header);
  EXPECT_EQ(recoveryRead, recovery);
  EXPECT_EQ(file.Position(), size);
}

// A file whose writes fail after a given number of bytes.
class FailingFile final : public File {
 public:
  explicit FailingFile(std::int64_t room) : room_(room) {}
  std::int64_t Read(void*, std::int64_t) override { return -1; }
  std::int64_t Write(const void* buffer, std::int64_t size) override {
    // A write larger than the room left fails whole and writes nothing; it never writes part of
    // the buffer.
    if (size > room_) return -1;
    room_ -= size;
    return inner_.Write(buffer, size);
  }
  bool Seek(std::int64_t position) override { return inner_.Seek(position); }
  std::int64_t Position() const override { return inner_.Position(); }
  std::int64_t Size() const override { return inner_.Size(); }

 private:
  MemoryFile inner_;
  std::int64_t room_;
};

TEST(VolumeRecordsTest, WritersReportFailures) {
  // The 9-byte signature fits and leaves 1 byte of room, so the 30-byte information record fails.
  FailingFile full(10);
  EXPECT_EQ(WriteSignature(full, CurrentSignature), HeaderOk);
  EXPECT_EQ(WriteVolumeInfo(full, TVolumeInfo{}), HeaderWriteFailed);
  // A header with the one-byte name "x" needs 34 + 1 + 2 = 37 bytes, one more than the room.
  FailingFile nearlyFull(36);
  EXPECT_EQ(WriteFileHeader(nearlyFull, TFileHeader{0, 0, 0, 0, "x"}), HeaderWriteFailed);

  // A name that its 16-bit length cannot describe would corrupt the volume: refused unwritten.
  MemoryFile file;
  // A length of 65536 needs 17 bits. The size check below proves that both writers fail before
  // writing anything.
  EXPECT_EQ(WriteFileHeader(file, TFileHeader{0, 0, 0, 0, std::string(65536, 'a')}),
            HeaderWriteFailed);
  EXPECT_EQ(WriteSmartCombine(file, TSmartCombine{0, 0, 0, std::string(70000, 'a')}),
            HeaderWriteFailed);
  EXPECT_EQ(file.Size(), 0);
  // 65535 is the largest value a 16-bit length holds, so this name is accepted.
  EXPECT_EQ(WriteFileHeader(file, TFileHeader{0, 0, 0, 0, std::string(65535, 'a')}), HeaderOk);
}

}  // namespace
}  // namespace kelvane
