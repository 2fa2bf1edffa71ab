#include "cli/run_list.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <tuple>

#include "cli/cli.h"
#include "cli/run_worker.h"
#include "formats/crc32.h"
#include "formats/printable_text.h"
#include "formats/time_stamp.h"
#include "formats/volume_names.h"
#include "formats/volume_walker.h"
#include "shell/file_system.h"

namespace kelvane::cli {
namespace {

constexpr std::int64_t kBlockSize = std::int64_t{1} << 20;

// Reads the piece's data from the walker's position and tells whether its CRC-32 matches.
PieceCheck CheckPiece(File& file, const VolumePiece& piece, std::vector<std::uint8_t>& buffer) {
  std::uint32_t crc = 0;
  std::int64_t left = piece.dataAvailable;
  if (left == 0) UpdateCRC32(buffer.data(), 0, crc, true, true);
  for (bool first = true; left > 0; first = false) {
    const std::int64_t size = std::min(left, static_cast<std::int64_t>(buffer.size()));
    if (!ReadFully(file, buffer.data(), size)) return PieceCheck::ReadError;
    left -= size;
    UpdateCRC32(buffer.data(), static_cast<std::size_t>(size), crc, first, left == 0);
  }
  if (piece.dataAvailable < piece.PieceSize() || piece.PieceSize() < 0) {
    return PieceCheck::Truncated;
  }
  if (piece.isRecovery) return PieceCheck::NotChecked;
  return crc == piece.header.PieceCRC ? PieceCheck::Ok : PieceCheck::CrcFailed;
}

const char* CheckText(PieceCheck check) {
  switch (check) {
    case PieceCheck::Ok:
      return "ok";
    case PieceCheck::CrcFailed:
      return "CRC FAILED";
    case PieceCheck::Truncated:
      return "truncated";
    case PieceCheck::ReadError:
      return "READ ERROR";
    case PieceCheck::NotChecked:
      return "no piece CRC";
  }
  return "";
}

std::string KindText(std::uint8_t kind) {
  switch (kind) {
    case SetKindSeparate:
      return "separate";
    case SetKindSolid:
      return "solid";
    case SetKindRecovery:
      return "recovery data";
    case SetKindSelfJoining:
      return "self-joining";
    default:
      return "unknown (" + std::to_string(kind) + ")";
  }
}

// The folder part of a path, with its trailing '/'.
std::string FolderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

ListedVolume ReadNamedVolume(FileSystem& files, const std::string& path) {
  const std::unique_ptr<File> file = files.Open(path, OpenMode::Read, nullptr);
  if (!file) {
    ListedVolume volume;
    volume.path = path;
    return volume;
  }
  return ReadListedVolume(*file, path);
}

// Prints one set; true when everything checked.
bool PrintSet(const ListedSet& set, std::FILE* out) {
  for (const ListedVolume& volume : set.volumes) {
    const TVolumeInfo& info = volume.info;
    std::fprintf(out, "volume %d  %s\n", info.VolumeNumber, PrintableText(volume.path).c_str());
    std::fprintf(out, "  set kind %s  set size %lld  last volume %s\n",
                 KindText(info.SetKind).c_str(), static_cast<long long>(info.SetSize),
                 info.LastVolume != 0 ? "yes" : "no");
    for (const ListedPiece& piece : volume.pieces) {
      std::fprintf(out, "  %s  file size %lld  offset %lld  size %lld  %s\n",
                   PrintableText(piece.fileName).c_str(), static_cast<long long>(piece.fileSize),
                   static_cast<long long>(piece.pieceOffset),
                   static_cast<long long>(piece.pieceSize), CheckText(piece.check));
    }
    if (volume.damagedHeaderAt >= 0) {
      std::fprintf(out, "  warning: damaged piece header at byte %lld; the rest is not listed\n",
                   static_cast<long long>(volume.damagedHeaderAt));
    }
  }
  const SetLedger& ledger = set.ledger;
  const std::vector<NumberRange> missing = ledger.MissingNumbers();
  if (!missing.empty()) {
    std::fprintf(out, "warning: %s missing\n", MissingVolumesText(missing, false, 0).c_str());
  }
  if (!ledger.LastKnown()) {
    std::fprintf(out, "warning: no volume is marked last: volumes after %d may be missing\n",
                 ledger.HighestNumber());
  }
  for (const SetProblem& problem : ledger.Problems()) {
    std::fprintf(out, "warning: %s\n", PrintableText(DescribeProblem(problem)).c_str());
  }
  const bool good = set.Good();
  std::fprintf(out, "%s\n", good ? "all pieces check" : "damage found");
  return good;
}

}  // namespace

bool ListedVolume::Damaged() const {
  return !isVolume || damagedHeaderAt >= 0 ||
         std::any_of(pieces.begin(), pieces.end(), [](const ListedPiece& piece) {
           return piece.check != PieceCheck::Ok && piece.check != PieceCheck::NotChecked;
         });
}

ListedVolume ReadListedVolume(File& file, const std::string& path) {
  ListedVolume volume;
  volume.path = path;
  VolumeWalker walker(file);
  if (walker.Open() != HeaderOk) return volume;
  volume.isVolume = true;
  volume.info = walker.Info();
  // A volume smaller than a block needs no more than its size.
  std::vector<std::uint8_t> buffer(
      static_cast<std::size_t>(std::clamp<std::int64_t>(file.Size(), 1, kBlockSize)));
  std::int64_t next = file.Position();
  while (walker.Next()) {
    const VolumePiece& piece = walker.Piece();
    ListedPiece listed;
    listed.fileName = piece.FileName();
    listed.fileSize = piece.isRecovery ? 0 : piece.header.FileSize;
    listed.pieceOffset = piece.PieceOffset();
    listed.pieceSize = piece.PieceSize();
    listed.check = CheckPiece(file, piece, buffer);
    volume.pieces.push_back(std::move(listed));
    // A piece the volume holds whole ends inside the file; any other ends the walk.
    if (!walker.EndedInsidePiece()) next = piece.dataOffset + piece.PieceSize();
  }
  if (!walker.EndedInsidePiece() && !walker.EndedAtDataEnd()) volume.damagedHeaderAt = next;
  return volume;
}

SetLedger LedgerOf(const std::vector<ListedVolume>& volumes) {
  SetLedger ledger;
  for (const ListedVolume& volume : volumes) {
    if (!volume.isVolume || ledger.AddVolume(volume.info) != VolumeVerdict::Read) continue;
    for (const ListedPiece& piece : volume.pieces) {
      const LedgerPiece entry{piece.fileName, piece.fileSize, piece.pieceOffset, piece.pieceSize};
      if (ledger.AcceptPiece(entry) != PieceVerdict::Write) continue;
      ledger.PieceArrived(entry,
                          piece.check == PieceCheck::Ok || piece.check == PieceCheck::NotChecked);
    }
  }
  return ledger;
}

bool ListedSet::Good() const {
  return std::none_of(volumes.begin(), volumes.end(),
                      [](const ListedVolume& volume) { return volume.Damaged(); }) &&
         ledger.Intact();
}

// The volumes of the set of `named` in its folder: same base name, any extension, same set
// identity, in the order a combine meets them (by name). The named volume is among them.
ListedSet ReadListedSet(FileSystem& files, const ListedVolume& named) {
  const std::string folder = FolderOf(named.path);
  const std::string base = ReplaceExtension(NamePart(named.path), "");
  ListedSet set;
  bool namedListed = false;
  for (const std::string& name : files.ListFiles(folder)) {
    const std::string path = folder + name;
    const bool hidden = name.starts_with('.') && !base.starts_with('.');
    if (hidden || (name != base && !name.starts_with(base + "."))) continue;
    if (path == named.path) {
      set.volumes.push_back(named);
      namedListed = true;
      continue;
    }
    const std::unique_ptr<File> file = files.Open(path, OpenMode::Read, nullptr);
    if (!file) continue;
    // Only the records first: the data of other sets' files are not read.
    TVolumeInfo info;
    if (!ReadVolumeHeader(*file, info) || info.SplitStamp != named.info.SplitStamp) continue;
    set.volumes.push_back(ReadListedVolume(*file, path));
  }
  if (!namedListed) set.volumes.insert(set.volumes.begin(), named);
  set.ledger = LedgerOf(set.volumes);
  std::stable_sort(
      set.volumes.begin(), set.volumes.end(), [](const ListedVolume& a, const ListedVolume& b) {
        return std::tie(a.info.VolumeNumber, a.path) < std::tie(b.info.VolumeNumber, b.path);
      });
  return set;
}

int ListSets(FileSystem& files, const std::vector<std::string>& paths, std::FILE* out,
             std::FILE* err) {
  bool notVolume = false;
  bool damaged = false;
  std::set<std::pair<std::string, std::int64_t>> listed;  // the folder and identity of each set
  for (const std::string& path : paths) {
    const ListedVolume named = ReadNamedVolume(files, path);
    if (!named.isVolume) {
      std::fprintf(err, "kelva-cli: %s is no volume of a set\n", PrintableText(path).c_str());
      notVolume = true;
      continue;
    }
    const std::string set = FolderOf(path) + ReplaceExtension(NamePart(path), "");
    if (!listed.emplace(set, TimeStampAsInt64(named.info.SplitStamp)).second) continue;
    if (listed.size() > 1) std::fputs("\n", out);
    std::fprintf(out, "set %s.*\n", PrintableText(set).c_str());
    damaged = !PrintSet(ReadListedSet(files, named), out) || damaged;
  }
  std::fflush(out);
  if (notVolume) return ExitFailed;
  return damaged ? ExitDamaged : ExitDone;
}

int ListSets(const std::vector<std::string>& names, std::FILE* out, std::FILE* err) {
  SystemFileSystem files;
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    paths.push_back(std::filesystem::absolute(name).lexically_normal().string());
  }
  return ListSets(files, paths, out, err);
}

int RunList(const CommandLine& line) {
  if (line.names.empty()) return CommandLineError("no volumes given");
  return ListSets(line.names, stdout, stderr);
}

}  // namespace kelvane::cli
