/*
 * Writes one volume: the records come first, then pieces whose headers go out with size and CRC
 * set to 0. EndPiece rewrites each header in place by seeking back to the saved header position,
 * then returns to the end of the data. written_ counts records, headers and data for Room and
 * Full. layout_.records turns off all record writing for binary slices, so only byte counts are
 * kept. MarkLast and MarkVolumeLast rewrite the volume information with LastVolume set, and Finish
 * appends the stub's length as a trailer.
 */
#include "split/volume_writer.h"

#include "formats/coding.h"
#include "formats/crc32.h"
#include "formats/volume_walker.h"

namespace kelvane {

VolumeWriter::VolumeWriter(std::unique_ptr<File> file, const TVolumeInfo& info, Layout layout)
    : file_(std::move(file)), info_(info), layout_(layout) {}

VolumeWriter::~VolumeWriter() = default;

HeaderResult VolumeWriter::WriteRecords() {
  if (!layout_.records) return HeaderOk;
  if (const HeaderResult result = WriteSignature(*file_, CurrentSignature); result != HeaderOk) {
    return result;
  }
  if (const HeaderResult result = WriteVolumeInfo(*file_, info_); result != HeaderOk) {
    return result;
  }
  // Counted only after both writes succeed; the stub in front is never part of written_.
  written_ += kSignatureSize + kVolumeInfoSize;
  return HeaderOk;
}

HeaderResult VolumeWriter::BeginPiece(const TFileHeader& header) {
  fileHeader_ = header;
  fileHeader_.PieceSize = 0;
  fileHeader_.PieceCRC = 0;
  recoveryPiece_ = false;
  return WriteHeaderAt(file_->Position());
}

HeaderResult VolumeWriter::BeginPiece(const TSmartCombine& header) {
  recoveryHeader_ = header;
  recoveryHeader_.PieceSize = 0;
  recoveryPiece_ = true;
  return WriteHeaderAt(file_->Position());
}

HeaderResult VolumeWriter::WriteHeaderAt(std::int64_t position) {
  inPiece_ = true;
  pieceBytes_ = 0;
  crcRegister_ = 0xFFFFFFFFu;
  headerPosition_ = position;
  if (!layout_.records) return HeaderOk;
  const HeaderResult result = recoveryPiece_ ? WriteSmartCombine(*file_, recoveryHeader_)
                                             : WriteFileHeader(*file_, fileHeader_);
  if (result == HeaderOk) {
    // Only this first write of the header is counted; the rewrite in EndPiece adds nothing to
    // written_.
    written_ += recoveryPiece_ ? recoveryHeader_.RecordSize() : fileHeader_.RecordSize();
  }
  return result;
}

bool VolumeWriter::Append(const void* data, std::int64_t size) {
  if (!WriteFully(*file_, data, size)) return false;
  // The register is preset at the piece's start and inverted at its end, so appends of any size
  // give the CRC-32 of the whole piece. Binary slices and recovery pieces carry none.
  if (layout_.records && !recoveryPiece_) {
    UpdateCRC32(data, static_cast<std::size_t>(size), crcRegister_, false, false);
  }
  pieceBytes_ += size;
  written_ += size;
  return true;
}

HeaderResult VolumeWriter::EndPiece() {
  inPiece_ = false;
  if (!layout_.records) return HeaderOk;
  const std::int64_t end = file_->Position();
  // If the seek or the header rewrite fails, the file stays at the header instead of returning to
  // the end of the data.
  if (!file_->Seek(headerPosition_)) return HeaderWriteFailed;
  HeaderResult result;
  if (recoveryPiece_) {
    recoveryHeader_.PieceSize = pieceBytes_;
    result = WriteSmartCombine(*file_, recoveryHeader_);
  } else {
    fileHeader_.PieceSize = pieceBytes_;
    fileHeader_.PieceCRC = ~crcRegister_;
    result = WriteFileHeader(*file_, fileHeader_);
  }
  if (result != HeaderOk) return result;
  return file_->Seek(end) ? HeaderOk : HeaderWriteFailed;
}

HeaderResult VolumeWriter::MarkLast() {
  if (!layout_.records) return HeaderOk;
  const std::int64_t end = file_->Position();
  info_.LastVolume = 1;
  // The records sit right after the stub, so seeking to stubSize overwrites the signature and
  // information in place and leaves the data after them untouched.
  if (!file_->Seek(layout_.stubSize)) return HeaderWriteFailed;
  if (const HeaderResult result = WriteSignature(*file_, CurrentSignature); result != HeaderOk) {
    return result;
  }
  if (const HeaderResult result = WriteVolumeInfo(*file_, info_); result != HeaderOk) {
    return result;
  }
  return file_->Seek(end) ? HeaderOk : HeaderWriteFailed;
}

bool VolumeWriter::WriteTrailer() {
  // Nothing is written without a stub, and trailerWritten_ keeps a second Finish from appending a
  // second trailer.
  if (layout_.stubSize <= 0 || trailerWritten_) return true;
  std::uint8_t trailer[kStubTrailerSize];
  EncodeLittleEndian(trailer, static_cast<std::int32_t>(layout_.stubSize));
  // The trailer goes at the file's current end, after every piece, so it follows the last
  // EndPiece.
  if (!file_->Seek(file_->Size()) || !WriteFully(*file_, trailer, kStubTrailerSize)) return false;
  trailerWritten_ = true;
  return true;
}

bool VolumeWriter::Finish() { return WriteTrailer(); }

HeaderResult MarkVolumeLast(File& volume) {
  TVolumeSignature signature;
  std::int64_t recordsOffset = 0;
  if (const HeaderResult found = FindVolumeRecords(volume, signature, recordsOffset);
      found != HeaderOk) {
    return found;
  }
  TVolumeInfo info;
  if (const HeaderResult read = ReadVolumeInfo(volume, info); read != HeaderOk) return read;
  info.LastVolume = 1;
  // The information follows the signature, so only the information is rewritten, at recordsOffset
  // plus the signature size.
  if (!volume.Seek(recordsOffset + kSignatureSize)) return HeaderWriteFailed;
  return WriteVolumeInfo(volume, info);
}

}  // namespace kelvane
