/*
 * Codes the volume records field by field, at fixed offsets in byte arrays, little-endian. The
 * signature and the volume information have fixed sizes. A file header or recovery header is a
 * fixed part ending in a 16-bit name length, then the name, then the two-byte end mark "DS".
 * Writers build each record whole and hand it to one WriteFully call. Readers read each fixed part
 * in one call and return the first HeaderResult that is not HeaderOk.
 */
#include "formats/volume_records.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "formats/coding.h"

namespace kelvane {

// Its members take their defaults: "QZPART", tag 3, version 2.0.
const TVolumeSignature CurrentSignature{};

namespace {

constexpr std::string_view kEndMark = "DS";
constexpr std::string_view kFileHeaderSignature = "FHDR";
constexpr std::string_view kSmartCombineSignature = "SCR";

// Each file byte is upper-cased before it is compared, so "qzpart" matches "QZPART"; every
// expected text used here is upper-case. `bytes` must hold at least expected.size() bytes.
bool SignatureMatches(const std::uint8_t* bytes, std::string_view expected) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (std::toupper(bytes[i]) != expected[i]) return false;
  }
  return true;
}

HeaderResult WriteBytes(File& file, const void* bytes, std::size_t size) {
  // WriteFully's success maps to HeaderOk and its failure to HeaderWriteFailed; no other result
  // comes from a write.
  return WriteFully(file, bytes, static_cast<std::int64_t>(size)) ? HeaderOk : HeaderWriteFailed;
}

// Writes the fixed part, the name and the end mark as one block, so a record is either written
// whole or reported as failed.
HeaderResult WriteNamedRecord(File& file, const std::uint8_t* fixed, std::size_t fixedSize,
                              const std::string& name) {
  // The size is checked before anything is built, so an overlong name leaves the file untouched.
  // The caller's 16-bit length field would otherwise hold a truncated length.
  if (name.size() > kMaxRecordName) return HeaderWriteFailed;
  std::string record(reinterpret_cast<const char*>(fixed), fixedSize);
  record += name;
  record += kEndMark;
  return WriteBytes(file, record.data(), record.size());
}

// Reads the name whose length ends the fixed part, then checks the end mark.
HeaderResult ReadNameAndEndMark(File& file, std::uint16_t nameLength, std::string& name) {
  // The string is sized first so that the name bytes are read straight into it.
  name.assign(nameLength, '\0');
  if (!ReadFully(file, name.data(), nameLength)) return HeaderShortRead;
  std::array<char, 2> mark{};
  // A plain Read is used so that a short ending can be told from a failure. A negative result is a
  // read error (HeaderShortRead); fewer than two bytes, or two other bytes, give HeaderNoEndMark.
  const std::int64_t got = file.Read(mark.data(), kEndMarkSize);
  if (got < 0) return HeaderShortRead;
  if (got != kEndMarkSize || std::string_view(mark.data(), mark.size()) != kEndMark) {
    return HeaderNoEndMark;
  }
  return HeaderOk;
}

}  // namespace

HeaderResult WriteSignature(File& file, const TVolumeSignature& signature) {
  std::array<std::uint8_t, kSignatureSize> bytes{};
  std::memcpy(bytes.data(), signature.Text.data(), signature.Text.size());
  // The six letters fill bytes 0-5; tag, major and minor follow at 6, 7 and 8, for 9 bytes in all.
  bytes[6] = signature.Tag;
  bytes[7] = signature.Major;
  bytes[8] = signature.Minor;
  return WriteBytes(file, bytes.data(), bytes.size());
}

HeaderResult WriteVolumeInfo(File& file, const TVolumeInfo& info) {
  std::array<std::uint8_t, kVolumeInfoSize> bytes{};
  // The 30 bytes are laid out as: time 0-3, date 4-7, set kind 8, volume number 9-12, last-volume
  // flag 13, set size 14-21, reserved 22-29.
  EncodeLittleEndian(&bytes[0], info.SplitStamp.Time);
  EncodeLittleEndian(&bytes[4], info.SplitStamp.Date);
  bytes[8] = info.SetKind;
  EncodeLittleEndian(&bytes[9], info.VolumeNumber);
  bytes[13] = info.LastVolume;
  EncodeLittleEndian(&bytes[14], info.SetSize);
  std::copy(info.Reserved.begin(), info.Reserved.end(), bytes.begin() + 22);
  return WriteBytes(file, bytes.data(), bytes.size());
}

HeaderResult WriteFileHeader(File& file, const TFileHeader& header) {
  std::array<std::uint8_t, kFileHeaderFixedSize> fixed{};
  // The 34 fixed bytes are: "FHDR" 0-3, file size 4-11, piece offset 12-19, piece size 20-27, CRC
  // 28-31, name length 32-33.
  std::memcpy(fixed.data(), kFileHeaderSignature.data(), kFileHeaderSignature.size());
  EncodeLittleEndian(&fixed[4], header.FileSize);
  EncodeLittleEndian(&fixed[12], header.PieceOffset);
  EncodeLittleEndian(&fixed[20], header.PieceSize);
  EncodeLittleEndian(&fixed[28], header.PieceCRC);
  EncodeLittleEndian(&fixed[32], header.NameLength());
  return WriteNamedRecord(file, fixed.data(), fixed.size(), header.FileName);
}

HeaderResult WriteSmartCombine(File& file, const TSmartCombine& record) {
  std::array<std::uint8_t, kSmartCombineFixedSize> fixed{};
  // The 25 fixed bytes are: "SCR" 0-2, file CRC 3-6, piece offset 7-14, piece size 15-22, name
  // length 23-24.
  std::memcpy(fixed.data(), kSmartCombineSignature.data(), kSmartCombineSignature.size());
  EncodeLittleEndian(&fixed[3], record.FileCRC);
  EncodeLittleEndian(&fixed[7], record.PieceOffset);
  EncodeLittleEndian(&fixed[15], record.PieceSize);
  EncodeLittleEndian(&fixed[23], record.NameLength());
  return WriteNamedRecord(file, fixed.data(), fixed.size(), record.FileName);
}

HeaderResult ReadSignature(File& file, TVolumeSignature& out) {
  std::array<std::uint8_t, kSignatureSize> bytes{};
  if (!ReadFully(file, bytes.data(), kSignatureSize)) return HeaderShortRead;
  std::memcpy(out.Text.data(), bytes.data(), out.Text.size());
  out.Tag = bytes[6];
  out.Major = bytes[7];
  out.Minor = bytes[8];
  // The fields are filled before the checks, so the caller can see the version that was refused.
  // Major must be 2 and minor 0 to 3; the tag is never checked.
  if (!SignatureMatches(bytes.data(), "QZPART")) return HeaderBadSignature;
  if (out.Major != 2 || out.Minor > 3) return HeaderBadVersion;
  return HeaderOk;
}

HeaderResult ReadVolumeInfo(File& file, TVolumeInfo& out) {
  std::array<std::uint8_t, kVolumeInfoSize> bytes{};
  // Volume information has no check of its own: any 30 bytes that read in full decode as HeaderOk.
  if (!ReadFully(file, bytes.data(), kVolumeInfoSize)) return HeaderShortRead;
  out.SplitStamp.Time = DecodeLittleEndian<std::int32_t>(&bytes[0]);
  out.SplitStamp.Date = DecodeLittleEndian<std::int32_t>(&bytes[4]);
  out.SetKind = bytes[8];
  out.VolumeNumber = DecodeLittleEndian<std::int32_t>(&bytes[9]);
  out.LastVolume = bytes[13];
  out.SetSize = DecodeLittleEndian<std::int64_t>(&bytes[14]);
  std::copy(bytes.begin() + 22, bytes.end(), out.Reserved.begin());
  return HeaderOk;
}

HeaderResult ReadFileHeader(File& file, TFileHeader& out) {
  std::array<std::uint8_t, kFileHeaderFixedSize> fixed{};
  if (!ReadFully(file, fixed.data(), kFileHeaderFixedSize)) return HeaderShortRead;
  // The name length comes from the stored field, and the name read replaces whatever FileName held
  // before.
  if (!SignatureMatches(fixed.data(), kFileHeaderSignature)) return HeaderBadSignature;
  out.FileSize = DecodeLittleEndian<std::int64_t>(&fixed[4]);
  out.PieceOffset = DecodeLittleEndian<std::int64_t>(&fixed[12]);
  out.PieceSize = DecodeLittleEndian<std::int64_t>(&fixed[20]);
  out.PieceCRC = DecodeLittleEndian<std::uint32_t>(&fixed[28]);
  return ReadNameAndEndMark(file, DecodeLittleEndian<std::uint16_t>(&fixed[32]), out.FileName);
}

HeaderResult ReadSmartCombine(File& file, TSmartCombine& out) {
  std::array<std::uint8_t, kSmartCombineFixedSize> fixed{};
  if (!ReadFully(file, fixed.data(), kSmartCombineFixedSize)) return HeaderShortRead;
  if (!SignatureMatches(fixed.data(), kSmartCombineSignature)) return HeaderBadSignature;
  out.FileCRC = DecodeLittleEndian<std::uint32_t>(&fixed[3]);
  out.PieceOffset = DecodeLittleEndian<std::int64_t>(&fixed[7]);
  out.PieceSize = DecodeLittleEndian<std::int64_t>(&fixed[15]);
  return ReadNameAndEndMark(file, DecodeLittleEndian<std::uint16_t>(&fixed[23]), out.FileName);
}

}  // namespace kelvane
