#pragma once
// Writing one volume, the counterpart of VolumeWalker: the volume records, pieces whose headers
// are written first and rewritten in place once their size and CRC-32 are known, the set's last
// volume mark, and the stub trailer of a self-joining first volume.
//
//   VolumeWriter writer(std::move(file), info, VolumeWriter::Layout{true, stubSize});
//   writer.WriteRecords();  writer.SetCapacity(capacity);
//   writer.BeginPiece(header);  writer.Append(data, n) ...  writer.EndPiece();
//   writer.MarkLast();  writer.Finish();
//
// The writer knows nothing of disks, names or sources: the split job decides what goes where.

#include <cstdint>
#include <memory>

#include "formats/file.h"
#include "formats/volume_records.h"

namespace kelvane {

class VolumeWriter {
 public:
  struct Layout {
    bool records = true;        // binary slices have no records and no piece headers
    std::int64_t stubSize = 0;  // bytes of the stub already in front of the records
  };

  // `file` is the new volume, positioned just after the stub (if any).
  VolumeWriter(std::unique_ptr<File> file, const TVolumeInfo& info, Layout layout);
  ~VolumeWriter();
  VolumeWriter(const VolumeWriter&) = delete;
  VolumeWriter& operator=(const VolumeWriter&) = delete;

  // The signature and the volume information; nothing for a volume without records.
  HeaderResult WriteRecords();

  // Bytes after the stub that the volume may hold: records, headers and data. A header is always
  // written whole, even when it reaches past the capacity; data never are.
  void SetCapacity(std::int64_t capacity) { capacity_ = capacity; }
  std::int64_t Capacity() const { return capacity_; }
  std::int64_t Written() const { return written_; }
  std::int64_t Room() const { return capacity_ > written_ ? capacity_ - written_ : 0; }
  bool Full() const { return written_ >= capacity_; }

  // Starts a piece with its header (size and CRC still 0). Without records only the piece's byte
  // count is kept.
  HeaderResult BeginPiece(const TFileHeader& header);
  HeaderResult BeginPiece(const TSmartCombine& header);
  // Appends data of the current piece; false on a failed or short write.
  bool Append(const void* data, std::int64_t size);
  // Writes the piece's header again, now with its size (and, for a file piece, its CRC-32), and
  // returns to the end of the data.
  HeaderResult EndPiece();
  bool InPiece() const { return inPiece_; }
  std::int64_t PieceBytes() const { return pieceBytes_; }
  // The header of the current or last piece, as it stands.
  const TFileHeader& FileHeader() const { return fileHeader_; }
  const TSmartCombine& RecoveryHeader() const { return recoveryHeader_; }

  // The volume becomes the set's last: its records are written again with LastVolume set.
  HeaderResult MarkLast();
  bool MarkedLast() const { return info_.LastVolume != 0; }
  // Where the records end: marking a closed volume the set's last writes nothing beyond.
  std::int64_t RecordsEnd() const { return layout_.stubSize + kRecordsSize; }
  const TVolumeInfo& Info() const { return info_; }

  // Appends the stub trailer (a self-joining first volume; at most once). False when it could not
  // be written. The file stays open until the writer goes: the caller puts it in place.
  bool Finish();

  // The open volume, for flushing and read-back checks of what was just appended.
  File& Output() { return *file_; }
  const File& Output() const { return *file_; }

 private:
  HeaderResult WriteHeaderAt(std::int64_t position);
  bool WriteTrailer();

  std::unique_ptr<File> file_;
  TVolumeInfo info_;
  Layout layout_;
  std::int64_t capacity_ = 0;
  std::int64_t written_ = 0;
  bool trailerWritten_ = false;

  bool inPiece_ = false;
  bool recoveryPiece_ = false;
  std::int64_t headerPosition_ = 0;
  std::int64_t pieceBytes_ = 0;
  std::uint32_t crcRegister_ = 0;
  TFileHeader fileHeader_;
  TSmartCombine recoveryHeader_;
};

// Marks a volume closed earlier as the set's last (its records rewritten with LastVolume set),
// wherever its records start.
HeaderResult MarkVolumeLast(File& volume);

}  // namespace kelvane
