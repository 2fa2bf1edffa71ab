#pragma once
// Volume bytes for tests, written with the record writers themselves: a program stub in front and
// its trailer when asked for, the records, and pieces exactly as given (sizes and CRCs that do not
// match the data make damaged volumes) or as a split would write them. Also where the fields of a
// volume without a stub lie, for tests that change one field.
//
//   const std::vector<std::uint8_t> bytes =
//       VolumeBuilder(VolumeInfo(stamp, SetKindSolid, 1, true, 9))
//           .FilePiece("a.bin", 9, 0, "some data").Build();

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/file.h"
#include "formats/volume_records.h"

namespace kelvane {

// The header of a piece of a file, or of a recovery piece, whose record names `name`.
inline std::int64_t FileHeaderSize(std::string_view name) {
  return kFileHeaderFixedSize + static_cast<std::int64_t>(name.size()) + kEndMarkSize;
}
inline std::int64_t SmartCombineSize(std::string_view name) {
  return kSmartCombineFixedSize + static_cast<std::int64_t>(name.size()) + kEndMarkSize;
}

// Where the fields of a volume without a stub lie.
inline constexpr std::size_t kVolumeNumberAt = kSignatureSize + 9;
inline constexpr std::size_t kLastVolumeAt = kSignatureSize + 13;
inline constexpr std::size_t kSetSizeAt = kSignatureSize + 14;
inline constexpr std::size_t kFirstPieceAt = kRecordsSize;
inline constexpr std::size_t kFileSizeAt = kFirstPieceAt + 4;
inline constexpr std::size_t kPieceSizeAt = kFirstPieceAt + 20;

// The CRC-32 of the bytes, as a piece header carries it (0 for no bytes).
std::uint32_t CrcOf(std::string_view bytes);

TVolumeInfo VolumeInfo(TTimeStamp stamp, std::uint8_t setKind, std::int32_t number, bool last,
                       std::int64_t setSize);

class VolumeBuilder {
 public:
  explicit VolumeBuilder(const TVolumeInfo& info);

  // A program in front of the records; the volume then ends with the program's size.
  VolumeBuilder& Stub(std::string_view program);
  // A piece whose header is written as given, followed by `data`.
  VolumeBuilder& Piece(const TFileHeader& header, std::string_view data);
  VolumeBuilder& Piece(const TSmartCombine& header, std::string_view data);
  // A piece as a split writes it: its size and CRC-32 are those of `data`.
  VolumeBuilder& FilePiece(std::string name, std::int64_t fileSize, std::int64_t offset,
                           std::string_view data);
  // Bytes that are no record.
  VolumeBuilder& Raw(std::string_view bytes);

  std::vector<std::uint8_t> Build() const;
  std::string Text() const;

 private:
  std::string stub_;
  MemoryFile body_;
};

}  // namespace kelvane
