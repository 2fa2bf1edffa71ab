#pragma once
// The binary records of a volume: the signature and the volume information at its start, and the
// header in front of every piece of file data. All integers are little-endian and the records are
// packed; they are coded field by field, never by copying structs.

#include <array>
#include <cstdint>
#include <string>

#include "formats/file.h"
#include "formats/time_stamp.h"

namespace kelvane {

enum HeaderResult : int {
  HeaderOk = 1,
  HeaderShortRead = 2,
  HeaderBadSignature = 3,
  HeaderBadVersion = 4,
  HeaderWriteFailed = 5,
  HeaderNoEndMark = 6,
};

// Values of TVolumeInfo::SetKind.
enum SetKindValue : std::uint8_t {
  SetKindSeparate = 1,
  SetKindSolid = 2,
  SetKindRecovery = 4,
  SetKindSelfJoining = 8,  // replaces solid or separate when the set is self-joining
};

inline constexpr std::int64_t kSignatureSize = 9;
inline constexpr std::int64_t kVolumeInfoSize = 30;
// The signature and the volume information, at the start of every volume with records.
inline constexpr std::int64_t kRecordsSize = kSignatureSize + kVolumeInfoSize;
inline constexpr std::int64_t kFileHeaderFixedSize = 34;
inline constexpr std::int64_t kSmartCombineFixedSize = 25;
inline constexpr std::int64_t kEndMarkSize = 2;
inline constexpr std::int64_t kStubTrailerSize = 4;
inline constexpr std::size_t kMaxRecordName = 0xFFFF;  // the name length is a 16-bit field

struct TVolumeSignature {
  std::array<char, 6> Text{'Q', 'Z', 'P', 'A', 'R', 'T'};
  std::uint8_t Tag = 3;    // written always, never checked
  std::uint8_t Major = 2;  // readers accept only 2
  std::uint8_t Minor = 0;  // readers accept up to 3

  friend bool operator==(const TVolumeSignature&, const TVolumeSignature&) = default;
};

struct TVolumeInfo {
  TTimeStamp SplitStamp;  // identifies the set
  std::uint8_t SetKind = 0;
  std::int32_t VolumeNumber = 0;  // from 1
  std::uint8_t LastVolume = 0;    // 1 in the final volume of the set
  std::int64_t SetSize = 0;
  std::array<std::uint8_t, 8> Reserved{};

  friend bool operator==(const TVolumeInfo&, const TVolumeInfo&) = default;
};

// The header in front of each piece of a solid or separate split. The name's length is written
// from FileName itself, so the two can never disagree.
struct TFileHeader {
  std::int64_t FileSize = 0;
  std::int64_t PieceOffset = 0;
  std::int64_t PieceSize = 0;
  std::uint32_t PieceCRC = 0;
  std::string FileName;  // the source file's name without folder

  std::uint16_t NameLength() const { return static_cast<std::uint16_t>(FileName.size()); }
  std::int64_t RecordSize() const {
    return kFileHeaderFixedSize + static_cast<std::int64_t>(FileName.size()) + kEndMarkSize;
  }
  friend bool operator==(const TFileHeader&, const TFileHeader&) = default;
};

// The header in front of each piece of a recovery data set.
struct TSmartCombine {
  std::uint32_t FileCRC = 0;  // CRC-32 of the whole intact file
  std::int64_t PieceOffset = 0;
  std::int64_t PieceSize = 0;
  std::string FileName;  // full path of the file to repair

  std::uint16_t NameLength() const { return static_cast<std::uint16_t>(FileName.size()); }
  std::int64_t RecordSize() const {
    return kSmartCombineFixedSize + static_cast<std::int64_t>(FileName.size()) + kEndMarkSize;
  }
  friend bool operator==(const TSmartCombine&, const TSmartCombine&) = default;
};

// Writers: the record at the file's current position. A name longer than its 16-bit length field
// can describe is refused with HeaderWriteFailed before anything is written.
HeaderResult WriteSignature(File& file, const TVolumeSignature& signature);
HeaderResult WriteVolumeInfo(File& file, const TVolumeInfo& info);
HeaderResult WriteFileHeader(File& file, const TFileHeader& header);
HeaderResult WriteSmartCombine(File& file, const TSmartCombine& record);

// Readers: fill `out` from the file's current position. On failure the fields read so far stay
// as they are and the position is wherever the failed read stopped.
HeaderResult ReadSignature(File& file, TVolumeSignature& out);
HeaderResult ReadVolumeInfo(File& file, TVolumeInfo& out);
HeaderResult ReadFileHeader(File& file, TFileHeader& out);
HeaderResult ReadSmartCombine(File& file, TSmartCombine& out);

// The signature every volume is written with.
extern const TVolumeSignature CurrentSignature;

}  // namespace kelvane
