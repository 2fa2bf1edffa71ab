/*
 * Reads sets of volumes back from disk for the list and test commands, checks the CRC-32 of every
 * piece, and prints what it finds as text or JSON. For each named path ListSets reads the volume.
 * A path that is not a volume may be listed as a set catalog (list only); otherwise it is refused.
 * For a volume, ReadListedSet gathers the files in its folder that share its base name and split
 * stamp, each read through a VolumeWalker by ReadListedVolume. LedgerOf feeds them to a SetLedger,
 * which finds missing volumes and file problems. Each set is shown once per folder and identity,
 * with its parity files assessed beside it.
 */
#include "cli/run_list.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unordered_map>

#include "cli/cli.h"
#include "cli/run_worker.h"
#include "cli/terminal_window.h"
#include "formats/crc32.h"
#include "formats/printable_text.h"
#include "formats/set_catalog.h"
#include "formats/time_stamp.h"
#include "formats/volume_names.h"
#include "formats/volume_walker.h"
#include "parity/parity_repair.h"
#include "run/source_probe.h"
#include "settings/size_text.h"
#include "shell/file_system.h"

namespace kelvane::cli {
namespace {

// Caps the read buffer at 1 MiB; smaller volumes get a buffer of their own size.
constexpr std::int64_t kBlockSize = std::int64_t{1} << 20;

// Reads the piece's data from the walker's position and tells whether its CRC-32 matches.
PieceCheck CheckPiece(File& file, const VolumePiece& piece, std::vector<std::uint8_t>& buffer) {
  std::uint32_t crc = 0;
  std::int64_t left = piece.dataAvailable;
  // A piece with no data still finishes the CRC through one empty call, flagged both first and
  // last.
  if (left == 0) UpdateCRC32(buffer.data(), 0, crc, true, true);
  for (bool first = true; left > 0; first = false) {
    const std::int64_t size = std::min(left, static_cast<std::int64_t>(buffer.size()));
    if (!ReadFully(file, buffer.data(), size)) return PieceCheck::ReadError;
    left -= size;
    UpdateCRC32(buffer.data(), static_cast<std::size_t>(size), crc, first, left == 0);
  }
  // The data is read before truncation is judged, so a truncated piece's available bytes are
  // consumed; a negative size also counts as truncated.
  if (piece.dataAvailable < piece.PieceSize() || piece.PieceSize() < 0) {
    return PieceCheck::Truncated;
  }
  // Recovery pieces carry no CRC to compare, so after the truncation check they are only marked
  // NotChecked.
  if (piece.isRecovery) return PieceCheck::NotChecked;
  return crc == piece.header.PieceCRC ? PieceCheck::Ok : PieceCheck::CrcFailed;
}

// The words shown in text output; CheckWord gives the fixed words used in JSON.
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

// A kind this code does not know is shown with its number rather than refused.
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

// A file that cannot be opened comes back as a ListedVolume holding only its path, which callers
// treat like a file that is no volume.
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
// Volumes under the set's name that another split wrote: named, so that nobody takes them for
// this set's (nor this set's missing volumes for absent ones).
std::string OtherSetText(const ListedSet& set) {
  // For two such files it reads "a.001, a.002 here are volumes of another set of the same name
  // (another split), not of this one"; only the name part of each path is shown.
  if (set.otherSetVolumes.empty()) return {};
  std::string text;
  for (const std::string& path : set.otherSetVolumes) {
    text += (text.empty() ? "" : ", ") + PrintableText(std::string(NamePart(path)));
  }
  return text + (set.otherSetVolumes.size() == 1 ? " here is a volume" : " here are volumes") +
         " of another set of the same name (another split), not of this one";
}

// Lists each volume and its pieces, then the ledger's warnings, other sets' volumes and unreadable
// files, and ends with the set's overall verdict.
bool PrintSet(const ListedSet& set, std::FILE* out) {
  for (const ListedVolume& volume : set.volumes) {
    const TVolumeInfo& info = volume.info;
    std::fprintf(out, "volume %d  %s\n", info.VolumeNumber, PrintableText(volume.path).c_str());
    std::fprintf(out, "  set kind %s  set size %s  last volume %s\n",
                 KindText(info.SetKind).c_str(), SizeDisplayText(info.SetSize).c_str(),
                 info.LastVolume != 0 ? "yes" : "no");
    for (const ListedPiece& piece : volume.pieces) {
      std::fprintf(out, "  %s  file size %s  offset %lld  size %s  %s\n",
                   PrintableText(piece.fileName).c_str(), SizeDisplayText(piece.fileSize).c_str(),
                   static_cast<long long>(piece.pieceOffset),
                   SizeDisplayText(piece.pieceSize).c_str(), CheckText(piece.check));
    }
    // A negative damagedHeaderAt means the walk found no damaged header.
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
  // Without a last volume the set's end is unknown, so the warning names the highest number seen.
  if (!ledger.LastKnown()) {
    std::fprintf(out, "warning: no volume is marked last: volumes after %d may be missing\n",
                 ledger.HighestNumber());
  }
  for (const SetProblem& problem : ledger.Problems()) {
    std::fprintf(out, "warning: %s\n", PrintableText(DescribeProblem(problem)).c_str());
  }
  if (const std::string others = OtherSetText(set); !others.empty()) {
    std::fprintf(out, "warning: %s\n", others.c_str());
  }
  for (const std::string& unreadable : set.unreadable) {
    std::fprintf(out, "warning: cannot read %s\n", unreadable.c_str());
  }
  const bool good = set.Good();
  std::fprintf(out, "%s\n", good ? "all pieces check" : "damage found");
  return good;
}

}  // namespace

// A file that is no volume, a damaged header, or any piece that failed makes the volume damaged;
// recovery pieces marked NotChecked do not.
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
  // A file whose header does not open is returned as no volume, holding only its path.
  if (walker.Open() != HeaderOk) return volume;
  volume.isVolume = true;
  volume.info = walker.Info();
  // A volume smaller than a block needs no more than its size.
  std::vector<std::uint8_t> buffer(
      static_cast<std::size_t>(std::clamp<std::int64_t>(file.Size(), 1, kBlockSize)));
  // next starts just after the volume header, so a header damaged before any piece is reported at
  // that offset.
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
  // A walk that stopped neither inside a piece nor at the end of the data hit a header it could
  // not read, at the byte after the last whole piece.
  if (!walker.EndedInsidePiece() && !walker.EndedAtDataEnd()) volume.damagedHeaderAt = next;
  return volume;
}

// A volume the ledger does not take as Read contributes none of its pieces; each piece it does
// take arrives marked good only when its check passed or was not needed.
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

// Good needs every volume undamaged and the ledger to find the set intact.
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
    // Dot-files are skipped unless the base name itself starts with a dot.
    const bool hidden = name.starts_with('.') && !base.starts_with('.');
    // For base "photos", the files "photos" and "photos.001" match, but "photos2.001" does not.
    if (hidden || (name != base && !name.starts_with(base + "."))) continue;
    // The named volume was already read, so it is reused instead of being opened again.
    if (path == named.path) {
      set.volumes.push_back(named);
      namedListed = true;
      continue;
    }
    std::string error;
    const std::unique_ptr<File> file = files.Open(path, OpenMode::Read, &error);
    if (!file) {
      // Not knowing whose it is, a volume that cannot be read is named rather than counted
      // missing; a folder of that name is nobody's volume.
      if (error != std::generic_category().message(EISDIR))
        set.unreadable.push_back(PrintableText(path) + (error.empty() ? "" : ": " + error));
      continue;
    }
    // Only the records first: the data of other sets' files are not read.
    TVolumeInfo info;
    // A file without a readable volume header is not part of any set and is skipped without a
    // warning.
    if (!ReadVolumeHeader(*file, info)) continue;
    // The split stamp tells sets of the same name apart; a mismatch is named as another set's
    // volume, not counted.
    if (info.SplitStamp != named.info.SplitStamp) {
      set.otherSetVolumes.push_back(path);
      continue;
    }
    set.volumes.push_back(ReadListedVolume(*file, path));
  }
  // The named volume is put in front when the folder listing did not return its path.
  if (!namedListed) set.volumes.insert(set.volumes.begin(), named);
  std::sort(set.otherSetVolumes.begin(), set.otherSetVolumes.end());
  // The ledger is fed in listing order before the display sort below, which orders by volume
  // number and then path; stable_sort keeps the listing order otherwise.
  set.ledger = LedgerOf(set.volumes);
  std::stable_sort(
      set.volumes.begin(), set.volumes.end(), [](const ListedVolume& a, const ListedVolume& b) {
        return std::tie(a.info.VolumeNumber, a.path) < std::tie(b.info.VolumeNumber, b.path);
      });
  return set;
}

std::string JsonString(const std::string& text) {
  const std::string printable = PrintableText(text);
  std::string json = "\"";
  for (const char c : printable) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
      json += escaped;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

namespace {

const char* CheckWord(PieceCheck check) {
  switch (check) {
    case PieceCheck::Ok:
      return "ok";
    case PieceCheck::CrcFailed:
      return "crc-failed";
    case PieceCheck::Truncated:
      return "truncated";
    case PieceCheck::ReadError:
      return "read-error";
    case PieceCheck::NotChecked:
      return "not-checked";
  }
  return "";
}

std::string Bool(bool value) { return value ? "true" : "false"; }

// The set's problems as lines: missing volumes, an unknown last volume, the ledger's findings.
std::vector<std::string> SetWarnings(const ListedSet& set) {
  std::vector<std::string> warnings;
  const SetLedger& ledger = set.ledger;
  const std::vector<NumberRange> missing = ledger.MissingNumbers();
  if (!missing.empty()) warnings.push_back(MissingVolumesText(missing, false, 0) + " missing");
  if (!ledger.LastKnown()) {
    warnings.push_back("no volume is marked last: volumes after " +
                       std::to_string(ledger.HighestNumber()) + " may be missing");
  }
  for (const SetProblem& problem : ledger.Problems()) {
    warnings.push_back(DescribeProblem(problem));
  }
  for (const ListedVolume& volume : set.volumes) {
    if (volume.damagedHeaderAt >= 0) {
      warnings.push_back("damaged piece header in " + PrintableText(volume.path) + " at byte " +
                         std::to_string(volume.damagedHeaderAt) + "; the rest is not read");
    }
  }
  if (const std::string others = OtherSetText(set); !others.empty()) warnings.push_back(others);
  for (const std::string& unreadable : set.unreadable) {
    warnings.push_back("cannot read " + unreadable);
  }
  return warnings;
}

// The set is named "folder/base.*"; each volume lists its pieces with their fixed check words.
std::string JsonSet(const std::string& name, const ListedSet& set) {
  std::string json = "{\"set\": " + JsonString(name + ".*") + ", \"good\": " + Bool(set.Good());
  json += ", \"volumes\": [";
  for (std::size_t v = 0; v < set.volumes.size(); ++v) {
    const ListedVolume& volume = set.volumes[v];
    const TVolumeInfo& info = volume.info;
    json += (v > 0 ? ", " : "") + std::string("{\"number\": ") + std::to_string(info.VolumeNumber) +
            ", \"path\": " + JsonString(volume.path) +
            ", \"kind\": " + JsonString(KindText(info.SetKind)) +
            ", \"set_size\": " + std::to_string(info.SetSize) +
            ", \"last\": " + Bool(info.LastVolume != 0) + ", \"pieces\": [";
    for (std::size_t p = 0; p < volume.pieces.size(); ++p) {
      const ListedPiece& piece = volume.pieces[p];
      json += (p > 0 ? ", " : "") + std::string("{\"file\": ") + JsonString(piece.fileName) +
              ", \"file_size\": " + std::to_string(piece.fileSize) +
              ", \"offset\": " + std::to_string(piece.pieceOffset) +
              ", \"size\": " + std::to_string(piece.pieceSize) + ", \"check\": \"" +
              CheckWord(piece.check) + "\"}";
    }
    json += "]}";
  }
  // As ranges: a header may claim any number, and its listing stays as short as the set.
  json += "], \"missing_volumes\": [";
  bool first = true;
  for (const NumberRange& range : set.ledger.MissingNumbers()) {
    json += (first ? "" : ", ") + std::string("{\"first\": ") + std::to_string(range.first) +
            ", \"last\": " + std::to_string(range.last) + "}";
    first = false;
  }
  json += "], \"warnings\": [";
  const std::vector<std::string> warnings = SetWarnings(set);
  for (std::size_t w = 0; w < warnings.size(); ++w) {
    json += (w > 0 ? ", " : "") + JsonString(warnings[w]);
  }
  return json + "]}";
}

// One file of a set as test judges it.
struct FileVerdict {
  std::string name;
  std::int64_t size = 0;
  const char* state = "ok";  // ok, damaged, incomplete
  std::string why;
};

// A piece's CRC or read damage outranks the ledger's problems, and gaps count only when no reason
// was found; a CRC failure in volume 3 gives "damaged" with "CRC FAILED in volume 3".
std::vector<FileVerdict> FileVerdicts(const ListedSet& set) {
  // Each file's last damaged piece and first problem, found in one pass each: a set may hold
  // many thousand files.
  std::unordered_map<std::string_view, std::string> pieceDamage;
  for (const ListedVolume& volume : set.volumes) {
    for (const ListedPiece& piece : volume.pieces) {
      if (piece.check == PieceCheck::Ok || piece.check == PieceCheck::NotChecked) continue;
      pieceDamage[piece.fileName] = std::string(CheckText(piece.check)) + " in volume " +
                                    std::to_string(volume.info.VolumeNumber);
    }
  }
  const std::vector<SetProblem> problems = set.ledger.Problems();
  std::unordered_map<std::string_view, const SetProblem*> firstProblem;
  // try_emplace keeps the first problem for each file; the keys view into problems, which outlives
  // this map.
  for (const SetProblem& problem : problems) firstProblem.try_emplace(problem.file, &problem);

  std::vector<FileVerdict> verdicts;
  for (const SetLedger::FileState& file : set.ledger.Files()) {
    FileVerdict verdict;
    verdict.name = file.name;
    verdict.size = file.Length();
    if (const auto damage = pieceDamage.find(file.name); damage != pieceDamage.end()) {
      verdict.state = "damaged";
      verdict.why = damage->second;
    } else if (const auto problem = firstProblem.find(file.name); problem != firstProblem.end()) {
      verdict.state =
          problem->second->kind == SetProblemKind::FileIncomplete ? "incomplete" : "damaged";
      verdict.why = DescribeProblem(*problem->second);
    }
    // A file with no reason yet but gaps in its coverage is judged incomplete.
    if (verdict.why.empty() && !SetLedger::Gaps(file).empty()) {
      verdict.state = "incomplete";
      verdict.why = "volumes are missing";
    }
    verdicts.push_back(std::move(verdict));
  }
  return verdicts;
}

// Built like JsonSet, but with one verdict per file in place of volumes and pieces.
std::string JsonTest(const std::string& name, const ListedSet& set) {
  std::string json =
      "{\"set\": " + JsonString(name + ".*") + ", \"good\": " + Bool(set.Good()) + ", \"files\": [";
  const std::vector<FileVerdict> verdicts = FileVerdicts(set);
  for (std::size_t i = 0; i < verdicts.size(); ++i) {
    const FileVerdict& verdict = verdicts[i];
    json += (i > 0 ? ", " : "") + std::string("{\"file\": ") + JsonString(verdict.name) +
            ", \"size\": " + std::to_string(verdict.size) + ", \"state\": \"" + verdict.state +
            "\", \"why\": " + JsonString(verdict.why) + "}";
  }
  json += "], \"warnings\": [";
  const std::vector<std::string> warnings = SetWarnings(set);
  for (std::size_t w = 0; w < warnings.size(); ++w) {
    json += (w > 0 ? ", " : "") + JsonString(warnings[w]);
  }
  return json + "]}";
}

// What the set's parity files (if any) say: which volumes are lost or damaged and whether the
// parity covers them.
struct ParityVerdict {
  // True only when the parity set found is usable.
  bool present = false;
  int files = 0;
  // Stays true when no parity is present, so readers must check present first.
  bool repairable = true;
  int moreNeeded = 0;
  std::vector<std::pair<std::string, const char*>> broken;  // volume name, "missing" or "damaged"
  std::vector<std::string> notices;
};

// Notices are kept even when the parity is unusable; each volume to rebuild is tagged missing or
// damaged from its assessed state.
ParityVerdict ParityOf(FileSystem& files, const std::string& namedPath, std::int64_t stamp) {
  ParityVerdict verdict;
  const ParitySet set = FindParity(files, namedPath, stamp);
  verdict.notices = set.notices;
  if (!set.Usable()) return verdict;
  verdict.present = true;
  verdict.files = static_cast<int>(set.shards.size());
  const ParityAssessment assessment = AssessSet(files, set);
  verdict.repairable = assessment.repairable;
  verdict.moreNeeded = assessment.parityShort;
  for (const int v : assessment.VolumesToRebuild()) {
    const bool missing =
        assessment.volumes[static_cast<std::size_t>(v)].state == VolumeCondition::State::kMissing;
    verdict.broken.emplace_back(set.layout.volumes[static_cast<std::size_t>(v)].name,
                                missing ? "missing" : "damaged");
  }
  return verdict;
}

// Example: "a.003 missing: not repairable, 2 more parity volume(s) would have been needed".
std::string ParityText(const ParityVerdict& verdict) {
  if (verdict.broken.empty()) {
    return std::to_string(verdict.files) + " parity file(s); every volume intact";
  }
  std::string text;
  for (const auto& [name, state] : verdict.broken) {
    text += (text.empty() ? "" : ", ") + PrintableText(name) + " " + state;
  }
  if (verdict.repairable) return text + ": repairable (kelva-cli repair, or a combine)";
  return text + ": not repairable, " + std::to_string(verdict.moreNeeded) +
         " more parity volume(s) would have been needed";
}

// Notices are printed even when no usable parity was found.
void PrintParity(const std::string& name, const ParityVerdict& verdict, std::FILE* out) {
  for (const std::string& notice : verdict.notices) {
    std::fprintf(out, "%-10s %s\n", "warning", PrintableText(notice).c_str());
  }
  if (!verdict.present) return;
  std::fprintf(out, "%-10s set %s.*: %s\n", "parity", PrintableText(name).c_str(),
               ParityText(verdict).c_str());
}

// Starts with ", " because ListSets splices the result just before an entry's closing brace. The
// value is null only when there is neither parity nor a notice; notices alone give an object whose
// repairable is false.
std::string JsonParity(const ParityVerdict& verdict) {
  std::string json = ", \"parity\": ";
  if (!verdict.present && verdict.notices.empty()) return json + "null";
  json += "{\"files\": " + std::to_string(verdict.files) +
          ", \"repairable\": " + Bool(verdict.present && verdict.repairable) +
          ", \"more_needed\": " + std::to_string(verdict.moreNeeded) + ", \"volumes\": [";
  for (std::size_t i = 0; i < verdict.broken.size(); ++i) {
    json += (i > 0 ? ", " : "") + std::string("{\"name\": ") + JsonString(verdict.broken[i].first) +
            ", \"state\": \"" + verdict.broken[i].second + "\"}";
  }
  json += "], \"notices\": [";
  for (std::size_t i = 0; i < verdict.notices.size(); ++i) {
    json += (i > 0 ? ", " : "") + JsonString(verdict.notices[i]);
  }
  return json + "]}";
}

// With quiet, files judged ok are hidden, but set warnings are always printed.
void PrintTest(const std::string& name, const ListedSet& set, bool quiet, std::FILE* out) {
  for (const FileVerdict& verdict : FileVerdicts(set)) {
    const bool ok = std::string_view(verdict.state) == "ok";
    if (quiet && ok) continue;
    std::fprintf(out, "%-10s %s  %s%s%s\n", verdict.state, PrintableText(verdict.name).c_str(),
                 SizeDisplayText(verdict.size).c_str(), verdict.why.empty() ? "" : "  ",
                 PrintableText(verdict.why).c_str());
  }
  for (const std::string& warning : SetWarnings(set)) {
    std::fprintf(out, "%-10s set %s.*: %s\n", "warning", PrintableText(name).c_str(),
                 PrintableText(warning).c_str());
  }
}

// Why an item of a catalog cannot be restored from what lies beside the catalog (no volume of its
// set there), or nothing. `stamps` holds the stamps of the volumes in the catalog's folder, by
// their names without extension.
std::string ItemProblem(const CatalogEntry& item,
                        const std::map<std::string, std::set<std::int64_t>>& stamps) {
  // Matches by the item's name without extension, so set.001 and set.002 share one entry; the
  // item's id must be among that name's split stamps.
  const auto found = stamps.find(ReplaceExtension(NamePart(item.itemPath), ""));
  if (found != stamps.end() && found->second.contains(item.itemId)) return {};
  return "no volume of its set is beside the catalog";
}

// A set catalog named to list: its items, with the numbers restore --item takes. An item that
// cannot be restored (its entry is damaged, no volume of its set is there) is damage.
bool ListCatalog(FileSystem& files, const std::string& path, const ListStyle& style, bool separate,
                 std::FILE* out, std::string& json, bool& damaged) {
  FileSet probe;
  probe.FileName = path;
  if (ProbeSourceFile(probe) != KindCatalog) return false;
  const CatalogContents contents = ReadSetCatalog(path);
  if (!contents.readable || contents.tooNew) return false;
  // The volumes beside the catalog, read once: which sets each name holds.
  std::map<std::string, std::set<std::int64_t>> stamps;
  const std::string folder = FolderOf(path);
  for (const std::string& name : files.ListFiles(folder)) {
    const std::unique_ptr<File> file = files.Open(folder + name, OpenMode::Read, nullptr);
    TVolumeInfo info;
    // Files that cannot be opened or carry no volume header are passed over.
    if (file && ReadVolumeHeader(*file, info)) {
      stamps[ReplaceExtension(name, "")].insert(TimeStampAsInt64(info.SplitStamp));
    }
  }
  std::vector<std::pair<int, std::string>> problems;
  for (const int section : contents.unusableSections) {
    problems.emplace_back(section, "its entry in the catalog is damaged");
  }
  for (const CatalogEntry& item : contents.items) {
    if (std::string why = ItemProblem(item, stamps); !why.empty()) {
      problems.emplace_back(item.section, std::move(why));
    }
  }
  // Sorting by item number, then reason, puts damaged entries and missing-set items in one
  // numbered list.
  std::sort(problems.begin(), problems.end());
  // A catalog with no items is not good even when nothing was flagged.
  const bool good = problems.empty() && !contents.items.empty();
  damaged = damaged || !good;
  if (style.json) {
    json += "{\"catalog\": " + JsonString(path) + ", \"set\": " + JsonString(contents.setName) +
            ", \"good\": " + Bool(good) + ", \"not_restorable\": [";
    for (std::size_t i = 0; i < problems.size(); ++i) {
      json += (i > 0 ? ", " : "") + std::string("{\"item\": ") + std::to_string(problems[i].first) +
              ", \"why\": " + JsonString(problems[i].second) + "}";
    }
    json += "], \"items\": [";
    for (std::size_t i = 0; i < contents.items.size(); ++i) {
      const CatalogEntry& item = contents.items[i];
      json += (i > 0 ? ", " : "") + std::string("{\"item\": ") + std::to_string(item.section) +
              ", \"file\": " + JsonString(std::string(NamePart(item.itemPath))) +
              ", \"size\": " + std::to_string(item.itemSize) +
              ", \"volumes\": " + std::to_string(item.itemVolumes) +
              ", \"disks\": " + JsonString(item.itemDisks) + "}";
    }
    json += "]}";
    return true;
  }
  // separate adds a blank line when something was already printed.
  if (separate) std::fputs("\n", out);
  std::fprintf(out, "catalog %s: set %s, %zu item(s)\n", PrintableText(path).c_str(),
               PrintableText(contents.setName).c_str(), contents.items.size());
  std::fprintf(out, "  %4s  %-30s %-30s %7s  %s\n", "item", "file", "size", "volumes", "disks");
  for (const CatalogEntry& item : contents.items) {
    std::fprintf(out, "  %4d  %-30s %-30s %7d  %s\n", item.section,
                 PrintableText(std::string(NamePart(item.itemPath))).c_str(),
                 SizeDisplayText(item.itemSize).c_str(), item.itemVolumes,
                 PrintableText(item.itemDisks).c_str());
  }
  for (const auto& [section, why] : problems) {
    std::fprintf(out, "%-10s item %d cannot be restored: %s\n", "damaged", section,
                 PrintableText(why).c_str());
  }
  // This line appears only when the catalog has neither items nor damaged entries to report.
  if (contents.items.empty() && contents.unusableSections.empty()) {
    std::fprintf(out, "%-10s the catalog lists no file\n", "damaged");
  }
  std::fputs("restore some of them with: kelva-cli restore -d FOLDER --item N CATALOG\n", out);
  return true;
}

}  // namespace

int ListSets(FileSystem& files, const std::vector<std::string>& paths, std::FILE* out,
             std::FILE* err, const ListStyle& style) {
  bool notVolume = false;
  bool damaged = false;
  std::vector<std::pair<std::string, std::string>> errors;  // each name that was no set, and why
  // Every refusal goes to err at once and is also kept for the JSON "errors" array.
  const auto refuse = [&](const std::string& path, const std::string& why) {
    std::fprintf(err, "%s%s\n", kMessagePrefix, why.c_str());
    errors.emplace_back(path, why);
    notVolume = true;
  };
  std::set<std::pair<std::string, std::int64_t>> listed;  // the folder and identity of each set
  std::vector<std::string> json;
  bool printed = false;
  for (const std::string& path : paths) {
    // readProblem is optional; when set, a non-empty reason refuses the name before it is read.
    if (style.readProblem) {
      if (const std::string why = style.readProblem(path); !why.empty()) {
        refuse(path, why);
        continue;
      }
    }
    const ListedVolume named = ReadNamedVolume(files, path);
    if (!named.isVolume) {
      std::string catalog;
      // Catalogs are listed only by list; test refuses them as it refuses any other file that is
      // no volume.
      if (!style.test && ListCatalog(files, path, style, printed, out, catalog, damaged)) {
        if (style.json) json.push_back(catalog);
        printed = true;
        continue;
      }
      refuse(path, PrintableText(path) + " is no volume of a set" +
                       (style.test ? "" : " and no set catalog"));
      continue;
    }
    const std::string set = FolderOf(path) + ReplaceExtension(NamePart(path), "");
    // A second name from the same folder, base and stamp is skipped, so naming a.001 and a.002
    // shows one set.
    if (!listed.emplace(set, TimeStampAsInt64(named.info.SplitStamp)).second) continue;
    const ListedSet contents = ReadListedSet(files, named);
    damaged = !contents.Good() || damaged;
    const ParityVerdict parity = ParityOf(files, path, TimeStampAsInt64(named.info.SplitStamp));
    if (style.json) {
      std::string entry = style.test ? JsonTest(set, contents) : JsonSet(set, contents);
      entry.insert(entry.size() - 1, JsonParity(parity));  // before the closing brace
      json.push_back(std::move(entry));
      continue;
    }
    if (style.test) {
      PrintTest(set, contents, style.quiet, out);
      PrintParity(set, parity, out);
      continue;
    }
    // Sets after the first are separated by a blank line.
    if (printed) std::fputs("\n", out);
    printed = true;
    std::fprintf(out, "set %s.*\n", PrintableText(set).c_str());
    // Its verdict is not needed, because damaged already took Good into account.
    static_cast<void>(PrintSet(contents, out));
    PrintParity(set, parity, out);
  }
  if (style.json) {
    std::fputs("{\"sets\": [", out);
    for (std::size_t i = 0; i < json.size(); ++i) {
      std::fprintf(out, "%s%s", i > 0 ? ", " : "", json[i].c_str());
    }
    std::fputs("], \"errors\": [", out);
    for (std::size_t i = 0; i < errors.size(); ++i) {
      std::fprintf(out, "%s{\"file\": %s, \"error\": %s}", i > 0 ? ", " : "",
                   JsonString(errors[i].first).c_str(), JsonString(errors[i].second).c_str());
    }
    // good is false when any damage was found or any name was refused.
    std::fprintf(out, "], \"good\": %s, \"version\": 1}\n", Bool(!damaged && !notVolume).c_str());
  }
  std::fflush(out);
  // Damage is what matters most: a name that was no set never hides it.
  if (damaged) return ExitDamaged;
  return notVolume ? ExitBadCommandLine : ExitDone;
}

// Names are made absolute and normalized so that "./a.001" and "a.001" give the same folder and
// set key.
int ListSets(const std::vector<std::string>& names, std::FILE* out, std::FILE* err,
             const ListStyle& style) {
  SystemFileSystem files;
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    paths.push_back(std::filesystem::absolute(name).lexically_normal().string());
  }
  return ListSets(files, paths, out, err, style);
}

int RunList(const CommandLine& line) {
  if (line.names.empty()) return CommandLineError("no volumes given");
  ListStyle style;
  style.json = line.json;
  // Both commands share ListSets; RunTest below differs only in the test and quiet flags.
  style.readProblem = ReadProblem;
  return ListSets(line.names, stdout, stderr, style);
}

int RunTest(const CommandLine& line) {
  if (line.names.empty()) return CommandLineError("no volumes given");
  ListStyle style;
  style.test = true;
  style.json = line.json;
  style.quiet = line.quiet;
  style.readProblem = ReadProblem;
  return ListSets(line.names, stdout, stderr, style);
}

}  // namespace kelvane::cli
