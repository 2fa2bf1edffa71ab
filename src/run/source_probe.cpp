/*
 * Decides what a source file is by reading it. ProbeSourceFile first stats the path and turns away
 * anything that is neither a regular file nor a folder, without opening it. It then opens the file
 * and looks for volume records at offset 0. A file that still reads as plain but starts like an
 * ELF or MZ program gets a second look at an offset named in its trailer. Volume kinds fill the
 * entry's stamp and set size, and any other file is judged by the section header in its first
 * bytes.
 */
#include "run/source_probe.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include "formats/coding.h"
#include "formats/file.h"
#include "formats/time_stamp.h"
#include "formats/volume_records.h"
#include "shell/file_system.h"

namespace kelvane {
namespace {

bool ReadRecords(File& file, std::int64_t offset, TVolumeInfo& info) {
  TVolumeSignature signature;
  return file.Seek(offset) && ReadSignature(file, signature) == HeaderOk &&
         ReadVolumeInfo(file, info) == HeaderOk;
}

// Unknown set kinds make the file count as plain.
std::int32_t KindOfSet(std::uint8_t setKind) {
  switch (setKind) {
    case SetKindSeparate:
    case SetKindSolid:
    case SetKindRecovery:
      return KindVolume;
    case SetKindSelfJoining:
      return KindSelfJoiningVolume;
    default:
      return KindPlainFile;
  }
}

// A self-joining first volume sits behind a program stub; only programs are looked at this way.
bool IsProgram(File& file) {
  std::array<char, 4> head{};
  if (!file.Seek(0) || !ReadFully(file, head.data(), 4)) return false;
  // Split literal: "\x7FE" would read as one hex escape.
  constexpr std::string_view kElfMagic =
      "\x7F"
      "ELF";
  const std::string_view text(head.data(), head.size());
  return text == kElfMagic || text.starts_with("MZ");
}

// The trailer's first four bytes give, little-endian, where the records sit inside the program; a
// file shorter than the trailer stays plain.
std::int32_t ProgramKind(File& file, TVolumeInfo& info) {
  const std::int64_t size = file.Size();
  std::array<std::uint8_t, kStubTrailerSize> trailer{};
  if (size < kStubTrailerSize || !file.Seek(size - kStubTrailerSize) ||
      !ReadFully(file, trailer.data(), kStubTrailerSize)) {
    return KindPlainFile;
  }
  const auto offset = DecodeLittleEndian<std::int32_t>(trailer.data());
  return ReadRecords(file, offset, info) ? KindSelfJoiningVolume : KindPlainFile;
}

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7F'; }

// Scenario and recovery files are text files that start with their section header; a few bytes
// of slack allow leading blanks or a line break.
std::int32_t TextKind(File& file) {
  // The 18-character section header plus 5 bytes of slack, such as leading blanks or a CRLF.
  constexpr std::int64_t kHeadSize = 23;
  std::array<char, kHeadSize> head{};
  // A failed seek or read leaves an empty view, which counts as plain.
  const std::int64_t count = file.Seek(0) ? file.Read(head.data(), kHeadSize) : -1;
  std::string_view text(head.data(), static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  std::int32_t kind = KindPlainFile;
  if (text.find("[Kelvane Scenario]") != std::string_view::npos) kind = KindCatalog;
  // Checked second, so a head holding both headers counts as a recovery record.
  if (text.find("[Kelvane Recovery]") != std::string_view::npos) kind = KindRecoveryRecord;
  return kind;
}

}  // namespace

std::int32_t ProbeSourceFile(FileSet& entry) {
  struct stat status {};
  if (stat(entry.FileName.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
      !S_ISDIR(status.st_mode)) {
    return KindNotRegular;
  }
  const std::unique_ptr<File> opened =
      SystemFileSystem().Open(entry.FileName, OpenMode::Read, nullptr);
  // Not plain: the source list names such an entry and leaves it out.
  if (!opened) return KindUnclassified;
  File& file = *opened;

  TVolumeInfo info;
  std::int32_t kind = ReadRecords(file, 0, info) ? KindOfSet(info.SetKind) : KindPlainFile;
  // Files whose records name an unknown set kind also reach this check, since KindOfSet returns
  // plain for them.
  if (kind == KindPlainFile && IsProgram(file)) kind = ProgramKind(file, info);
  if (kind == KindVolume || kind == KindSelfJoiningVolume) {
    entry.SplitStamp = TimeStampAsInt64(info.SplitStamp);
    entry.SetSize = info.SetSize;
    return kind;
  }
  return TextKind(file);
}

}  // namespace kelvane
