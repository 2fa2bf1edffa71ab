/*
 * Builds test volumes with the same record writers the program uses: the constructor writes the
 * signature and volume info into an in-memory body. Each Piece, FilePiece or Raw call appends to
 * that body in call order. Build then puts any stub in front and its size trailer behind. Stub may
 * be called at any time before Build, since it is kept apart from the body.
 */
#include "support/volume_builder.h"

#include "formats/coding.h"
#include "formats/crc32.h"

namespace kelvane {

std::uint32_t CrcOf(std::string_view bytes) {
  std::uint32_t crc = 0;
  // An empty view returns the start value 0 without calling UpdateCRC32.
  if (!bytes.empty()) UpdateCRC32(bytes.data(), bytes.size(), crc, true, true);
  return crc;
}

TVolumeInfo VolumeInfo(TTimeStamp stamp, std::uint8_t setKind, std::int32_t number, bool last,
                       std::int64_t setSize) {
  TVolumeInfo info;
  info.SplitStamp = stamp;
  info.SetKind = setKind;
  info.VolumeNumber = number;
  info.LastVolume = last ? 1 : 0;
  info.SetSize = setSize;
  return info;
}

VolumeBuilder::VolumeBuilder(const TVolumeInfo& info) {
  WriteSignature(body_, CurrentSignature);
  WriteVolumeInfo(body_, info);
}

VolumeBuilder& VolumeBuilder::Stub(std::string_view program) {
  stub_ = program;
  return *this;
}

VolumeBuilder& VolumeBuilder::Piece(const TFileHeader& header, std::string_view data) {
  WriteFileHeader(body_, header);
  return Raw(data);
}

VolumeBuilder& VolumeBuilder::Piece(const TSmartCombine& header, std::string_view data) {
  WriteSmartCombine(body_, header);
  return Raw(data);
}

VolumeBuilder& VolumeBuilder::FilePiece(std::string name, std::int64_t fileSize,
                                        std::int64_t offset, std::string_view data) {
  // The piece size and CRC are taken from `data`, so the header always matches the bytes that
  // follow it.
  return Piece(TFileHeader{fileSize, offset, static_cast<std::int64_t>(data.size()), CrcOf(data),
                           std::move(name)},
               data);
}

VolumeBuilder& VolumeBuilder::Raw(std::string_view bytes) {
  body_.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  return *this;
}

// With a 3-byte stub and a 40-byte body, the result is the 3 stub bytes, the 40 body bytes, then
// kStubTrailerSize bytes holding 3 in little-endian. With no stub, the result is the body alone,
// with no trailer.
std::vector<std::uint8_t> VolumeBuilder::Build() const {
  std::vector<std::uint8_t> bytes(stub_.begin(), stub_.end());
  bytes.insert(bytes.end(), body_.Bytes().begin(), body_.Bytes().end());
  if (!stub_.empty()) {
    std::uint8_t trailer[kStubTrailerSize];
    EncodeLittleEndian(trailer, static_cast<std::int32_t>(stub_.size()));
    bytes.insert(bytes.end(), trailer, trailer + kStubTrailerSize);
  }
  return bytes;
}

std::string VolumeBuilder::Text() const {
  const std::vector<std::uint8_t> bytes = Build();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace kelvane
