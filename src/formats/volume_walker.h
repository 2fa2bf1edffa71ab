#pragma once
// Reading a volume from its records to its last piece, wherever its records start.

#include <cstdint>

#include "formats/file.h"
#include "formats/volume_records.h"

namespace kelvane {

// Finds a volume's signature: at offset 0, or, for a self-joining first volume, at the offset that
// the file's last 4 bytes hold (the stub's size). On success the file is positioned just after the
// signature and `recordsOffset` is where the signature starts. Any other result means the file is
// no volume; it is the result of the last signature read tried.
HeaderResult FindVolumeRecords(File& file, TVolumeSignature& signature,
                               std::int64_t& recordsOffset);

// Whether the file reads as a volume (through the stub trailer when needed); `info` is then its
// volume information. The file's position is left anywhere.
bool ReadVolumeHeader(File& file, TVolumeInfo& info);

// One piece of a volume: its header and where its data lie in the volume file.
struct VolumePiece {
  std::int64_t headerOffset = 0;
  std::int64_t dataOffset = 0;
  // Data bytes of the piece that the volume really holds: less than the header's size when the
  // volume ends inside the piece.
  std::int64_t dataAvailable = 0;
  TFileHeader header;      // pieces of solid and separate sets
  TSmartCombine recovery;  // pieces of recovery data sets
  bool isRecovery = false;

  std::int64_t PieceOffset() const {
    return isRecovery ? recovery.PieceOffset : header.PieceOffset;
  }
  std::int64_t PieceSize() const { return isRecovery ? recovery.PieceSize : header.PieceSize; }
  const std::string& FileName() const { return isRecovery ? recovery.FileName : header.FileName; }
};

// Walks the pieces of one volume:
//
//   VolumeWalker walker(file);
//   if (walker.Open() != HeaderOk) ...not a volume...
//   while (walker.Next()) { ...walker.Piece()... }
//
// The file is left at the current piece's data after each Next(), so the caller may read it; the
// next call finds the following header by position, whatever the caller read.
class VolumeWalker {
 public:
  explicit VolumeWalker(File& file) : file_(file) {}

  // Reads the signature (through the stub trailer when needed) and the volume information.
  HeaderResult Open();

  // Moves to the next piece. False when the volume ends: at the first header that does not read
  // (the trailer of a self-joining volume ends it that way), or after a piece whose data run past
  // the end of the file or whose size is negative. EndResult() tells which header result ended it.
  bool Next();

  const TVolumeSignature& Signature() const { return signature_; }
  const TVolumeInfo& Info() const { return info_; }
  std::int64_t RecordsOffset() const { return recordsOffset_; }
  const VolumePiece& Piece() const { return piece_; }
  HeaderResult EndResult() const { return endResult_; }
  // True when the volume ended inside a piece's data (the last piece returned is incomplete).
  bool EndedInsidePiece() const { return endedInsidePiece_; }
  // True once the walk is over and it ended where the volume's data end: every byte was part of a
  // record or a piece. Bytes that are no header before that point mean a damaged volume.
  bool EndedAtDataEnd() const { return nextHeader_ < 0 && endedAt_ >= 0 && endedAt_ == DataEnd(); }
  // Where the volume's records and pieces end: its size, less the trailer of a self-joining volume.
  std::int64_t DataEnd() const;

 private:
  File& file_;
  TVolumeSignature signature_;
  TVolumeInfo info_;
  VolumePiece piece_;
  std::int64_t recordsOffset_ = 0;
  std::int64_t nextHeader_ = -1;  // -1 until Open() succeeds and after the walk
  std::int64_t endedAt_ = -1;     // where the header read that ended the walk began
  HeaderResult endResult_ = HeaderOk;
  bool endedInsidePiece_ = false;
};

}  // namespace kelvane
