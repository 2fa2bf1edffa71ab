/*
 * Finds a volume's records, either at offset 0 or after a self-joining stub whose size the last
 * four bytes hold, and walks the piece headers that follow. VolumeWalker keeps the next header's
 * offset in nextHeader_. Open sets it just after the volume information, and each Next seeks
 * there, reads a header of the set's kind, and moves past the piece's data. When the walk ends it
 * becomes -1, so Next returns false until Open succeeds.
 */
#include "formats/volume_walker.h"

#include <algorithm>
#include <array>

#include "formats/coding.h"

namespace kelvane {

HeaderResult FindVolumeRecords(File& file, TVolumeSignature& signature,
                               std::int64_t& recordsOffset) {
  recordsOffset = 0;
  // A failed seek to 0 counts as a short read; the trailer is tried only when offset 0 holds no
  // valid signature.
  HeaderResult result = file.Seek(0) ? ReadSignature(file, signature) : HeaderShortRead;
  if (result == HeaderOk) return result;

  const std::int64_t size = file.Size();
  if (size < kStubTrailerSize || !file.Seek(size - kStubTrailerSize)) return result;
  std::array<std::uint8_t, kStubTrailerSize> trailer{};
  if (!ReadFully(file, trailer.data(), kStubTrailerSize)) return HeaderShortRead;
  const auto stubSize = DecodeLittleEndian<std::int32_t>(trailer.data());
  // The stub must end before the trailer. In a 5000-byte file a trailer of 4096 seeks to 4096,
  // while 0, a negative value or anything above 4996 gives HeaderShortRead.
  if (stubSize <= 0 || stubSize > size - kStubTrailerSize || !file.Seek(stubSize)) {
    return HeaderShortRead;
  }
  result = ReadSignature(file, signature);
  if (result == HeaderOk) recordsOffset = stubSize;
  return result;
}

bool ReadVolumeHeader(File& file, TVolumeInfo& info) {
  TVolumeSignature signature;
  std::int64_t recordsOffset = 0;
  return FindVolumeRecords(file, signature, recordsOffset) == HeaderOk &&
         ReadVolumeInfo(file, info) == HeaderOk;
}

std::int64_t VolumeWalker::DataEnd() const {
  // The four trailer bytes are excluded only when the records start past offset 0.
  return file_.Size() - (recordsOffset_ > 0 ? kStubTrailerSize : 0);
}

HeaderResult VolumeWalker::Open() {
  nextHeader_ = -1;
  endedAt_ = -1;
  endedInsidePiece_ = false;
  HeaderResult result = FindVolumeRecords(file_, signature_, recordsOffset_);
  if (result == HeaderOk) result = ReadVolumeInfo(file_, info_);
  endResult_ = result;
  if (result == HeaderOk) nextHeader_ = file_.Position();
  return result;
}

bool VolumeWalker::Next() {
  if (nextHeader_ < 0) return false;
  if (!file_.Seek(nextHeader_)) {
    endResult_ = HeaderShortRead;
    nextHeader_ = -1;
    return false;
  }
  // Only a recovery set's pieces carry recovery headers; every other set kind reads file headers.
  piece_.isRecovery = info_.SetKind == SetKindRecovery;
  piece_.headerOffset = nextHeader_;
  endResult_ = piece_.isRecovery ? ReadSmartCombine(file_, piece_.recovery)
                                 : ReadFileHeader(file_, piece_.header);
  if (endResult_ != HeaderOk) {
    endedAt_ = nextHeader_;
    nextHeader_ = -1;
    return false;
  }
  piece_.dataOffset = file_.Position();
  // A self-joining first volume ends with the stub trailer, which is no piece data.
  const std::int64_t dataEnd = DataEnd();
  // room is 0 when the header itself already ends past DataEnd.
  const std::int64_t room = std::max<std::int64_t>(0, dataEnd - piece_.dataOffset);
  const std::int64_t size = piece_.PieceSize();
  piece_.dataAvailable = std::clamp<std::int64_t>(size, 0, room);
  if (size < 0 || size > room) {
    // Nothing after this piece can be trusted: the volume ends inside it.
    endedInsidePiece_ = true;
    endResult_ = HeaderShortRead;
    nextHeader_ = -1;
  } else {
    nextHeader_ = piece_.dataOffset + size;
  }
  return true;
}

}  // namespace kelvane
