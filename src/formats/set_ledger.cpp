/*
 * Keeps the running account of one set. AddVolume files each new volume number in a sorted vector
 * and takes the set's kind and size from the first one. AcceptPiece then judges each piece against
 * that size and kind, and PieceArrived merges the range of a written piece into its file's state.
 * Problems found along the way pass through Record, which keeps one per kind, volume and file.
 * Problems adds the whole-set checks once Complete holds. Volumes must be added before their
 * pieces, since AcceptPiece reads setSize_ and the recovery kind that the first volume fixed.
 */
#include "formats/set_ledger.h"

#include <algorithm>

#include "formats/checked_int.h"

namespace kelvane {
namespace {

bool IsRecoveryKind(std::uint8_t kind) { return kind == SetKindRecovery; }

std::string Number(std::int64_t value) { return std::to_string(value); }

// Takes the ranges by value, so the arrival order kept in FileState::covered is left as it is.
std::vector<ByteRange> ByOffset(std::vector<ByteRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
  return ranges;
}

// A single number prints alone: {4,4} gives "4", while {5,9} gives "5-9".
std::string RangeText(const NumberRange& range) {
  return range.first == range.last ? Number(range.first)
                                   : Number(range.first) + "-" + Number(range.last);
}

}  // namespace

// Bytes of 0x80 and above pass, so multi-byte UTF-8 names are allowed.
bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

// With {2}, {5-9} and {12} the text is "volumes 2, 5-9 and 12". With openEnded and after 20 it is
// "volumes 2, 5-9, 12 and every volume after 20". With no ranges and openEnded it is just "every
// volume after 20", and with neither it is empty.
std::string MissingVolumesText(const std::vector<NumberRange>& missing, bool openEnded,
                               std::int32_t after) {
  std::string text;
  // The singular is used only for one lone number with nothing open-ended after it; {5-9} alone
  // still reads "volumes 5-9".
  const bool one = missing.size() == 1 && missing[0].first == missing[0].last && !openEnded;
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (i > 0) text += i + 1 == missing.size() && !openEnded ? " and " : ", ";
    text += RangeText(missing[i]);
  }
  if (!text.empty()) text = (one ? "volume " : "volumes ") + text;
  if (openEnded) {
    text += (text.empty() ? "" : " and ") + std::string("every volume after ") + Number(after);
  }
  return text;
}

// The texts of the problems, in the order of SetProblemKind: %f stands for the file's name in
// quotes, %v for the volume's number, %1 and %2 for the two figures. One small formatter keeps
// the stub, which carries these texts too, small.
constexpr const char* kProblemTexts[] = {
    "the volumes disagree on the set's size: %1 and %2 bytes",
    "volume %v is of another kind than the set",
    "volumes %1 and %v are both marked as the last one",
    "volume %v is numbered past the last volume, %1",
    "a piece names the file %f, which is not a plain file name; nothing was written for it",
    "a piece of %f (offset %1, size %2) lies outside the set; nothing was written for it",
    "a piece of %f ends at byte %1, past its size of %2 bytes",
    "the headers of %f disagree on its size: %1 and %2 bytes",
    "pieces of %f overlap at byte %1",
    "%f is incomplete: no piece holds %2 of its bytes, from byte %1 on",
    "the pieces add up to %1 bytes, the volumes promise %2",
};

std::string DescribeProblem(const SetProblem& p) {
  // The index relies on kProblemTexts following SetProblemKind entry for entry, so a new kind
  // needs its text at the same place.
  const char* text = kProblemTexts[static_cast<std::size_t>(p.kind)];
  // A volume numbered 0 or below is not "past the last", and a total stored as -1 has overflowed,
  // so both get their own wording.
  if (p.kind == SetProblemKind::NumberOutsideSet && p.volume < 1) {
    text = "a volume carries the impossible number %v";
  } else if (p.kind == SetProblemKind::TotalDiffers && p.first < 0) {
    text = "the pieces add up to more than any size, the volumes promise %2";
  }
  std::string out;
  // A % at the very end is copied as is; any character after % other than f, v or 1 prints the
  // second figure.
  for (; *text != '\0'; ++text) {
    if (text[0] != '%' || text[1] == '\0') {
      out += *text;
      continue;
    }
    switch (*++text) {
      case 'f':
        out += "\"" + p.file + "\"";
        break;
      case 'v':
        out += Number(p.volume);
        break;
      case '1':
        out += Number(p.first);
        break;
      default:
        out += Number(p.second);
        break;
    }
  }
  return out;
}

// One problem of a kind for each volume or file is enough to tell it. Known ones are found by
// hash: a crafted set may give every one of a million files a problem.
void SetLedger::Record(SetProblem problem) {
  // The key is one kind byte, then the volume's bytes lowest first, then the file name; the
  // fixed-width middle keeps volume 1 with file "2x" apart from volume 12 with file "x".
  std::string key(1 + sizeof problem.volume, static_cast<char>(problem.kind));
  for (std::size_t i = 0; i < sizeof problem.volume; ++i) {
    key[1 + i] = static_cast<char>(static_cast<std::uint32_t>(problem.volume) >> (8 * i));
  }
  key += problem.file;
  const std::size_t known = recordedKeys_.Size();
  // A position below the size before the call is taken as a key already present, so the repeat is
  // dropped.
  if (recordedKeys_.Add(key) < known) return;
  recorded_.push_back(std::move(problem));
}

// A number seen before returns Copy before any check, so a second copy of a volume neither counts
// nor records problems.
VolumeVerdict SetLedger::AddVolume(const TVolumeInfo& info) {
  const std::int32_t number = info.VolumeNumber;
  const auto at = std::lower_bound(numbers_.begin(), numbers_.end(), number);
  if (at != numbers_.end() && *at == number) return VolumeVerdict::Copy;
  // Inserting at the lower_bound keeps numbers_ sorted and free of repeats, which HasNumber,
  // Complete and MissingNumbers rely on.
  numbers_.insert(at, number);
  if (!started_) {
    started_ = true;
    kind_ = info.SetKind;
    setSize_ = info.SetSize;
  }
  if (info.SetSize != setSize_) {
    Record({SetProblemKind::SetSizeDiffers, 0, {}, setSize_, info.SetSize});
  }
  if (info.LastVolume != 0) {
    // If volumes 7 and 9 are both marked last, the problem is stored as volume 9 with first 7,
    // whichever came first, and last_ becomes 9. A later third pair with the same higher number is
    // dropped by Record.
    if (last_ > 0 && last_ != number) {
      Record({SetProblemKind::LastDiffers, std::max(last_, number), {}, std::min(last_, number)});
    }
    last_ = std::max(last_, number);
  }
  if (info.SetKind != kind_) {
    Record({SetProblemKind::KindDiffers, number, {}, 0, 0});
    // A differing kind on the same side of recovery versus files is still read; only crossing that
    // line stops its pieces.
    if (IsRecoveryKind(info.SetKind) != IsRecoveryKind(kind_)) return VolumeVerdict::NotPieces;
  }
  return VolumeVerdict::Read;
}

bool SetLedger::HasNumber(std::int32_t number) const {
  return std::binary_search(numbers_.begin(), numbers_.end(), number);
}

SetLedger::FileState* SetLedger::FindFile(std::string_view name) {
  const std::uint32_t position = fileIndex_.Find(name);
  // The pointer goes into files_, which a push_back in PieceArrived may move, so it is held only
  // until the next new file.
  return position == NameIndex::kNone ? nullptr : &files_[position];
}

PieceVerdict SetLedger::AcceptPiece(const LedgerPiece& piece) {
  std::int64_t end = 0;
  const bool sizesPossible =
      piece.offset >= 0 && piece.size >= 0 && AddChecked(piece.offset, piece.size, end);
  // For recovery data only the arithmetic of offset and size is checked; the name and size bounds
  // apply to file pieces.
  if (RecoverySet()) {
    if (sizesPossible) return PieceVerdict::Write;
    Record({SetProblemKind::PieceOutsideSet, 0, std::string(piece.name), piece.offset, piece.size});
    return PieceVerdict::Outside;
  }
  if (!IsPlainFileName(piece.name)) {
    Record({SetProblemKind::NameNotPlain, 0, std::string(piece.name), 0, 0});
    return PieceVerdict::BadName;
  }
  // No file of a set is larger than the set, and the set's size is what the free space was
  // checked against: nothing beyond it is ever written.
  if (!sizesPossible || piece.fileSize < 0 || piece.fileSize > setSize_ || end > setSize_) {
    Record({SetProblemKind::PieceOutsideSet, 0, std::string(piece.name), piece.offset, piece.size});
    return PieceVerdict::Outside;
  }
  // This piece is still written: the problem is recorded, and Length() later grows the file to
  // this end.
  if (end > piece.fileSize) {
    Record({SetProblemKind::PiecePastFileSize, 0, std::string(piece.name), end, piece.fileSize});
  }
  // A file whose pieces claim 500 and then 600 is reported with 500 and 600. Only names already
  // registered by PieceArrived are found here.
  if (const FileState* file = FindFile(piece.name);
      file != nullptr &&
      (piece.fileSize != file->smallestSize || piece.fileSize != file->largestSize)) {
    Record({SetProblemKind::FileSizeDiffers, 0, std::string(piece.name),
            std::min(file->smallestSize, piece.fileSize),
            std::max(file->largestSize, piece.fileSize)});
  }
  return PieceVerdict::Write;
}

void SetLedger::PieceArrived(const LedgerPiece& piece, bool intact) {
  if (!intact) ++damagedPieces_;
  if (RecoverySet()) {
    // The short-circuit stops adding once a sum has overflowed, and recoveryTotalFits_ stays false
    // from then on.
    recoveryTotalFits_ =
        recoveryTotalFits_ && AddChecked(recoveryTotal_, piece.size, recoveryTotal_);
    return;
  }
  FileState* file = FindFile(piece.name);
  if (file == nullptr) {
    // The name goes into fileIndex_ just as the file goes into files_, so the index's position is
    // the vector's position.
    fileIndex_.Add(piece.name);
    files_.push_back({std::string(piece.name), piece.fileSize, piece.fileSize, 0, {}});
    file = &files_.back();
  }
  file->smallestSize = std::min(file->smallestSize, piece.fileSize);
  file->largestSize = std::max(file->largestSize, piece.fileSize);
  // An empty piece still updates the header sizes but adds no range, so every range in covered has
  // a positive length.
  if (piece.size <= 0) return;
  const std::int64_t end = piece.offset + piece.size;  // checked by AcceptPiece
  file->end = std::max(file->end, end);
  // Pieces mostly follow one another: such a run stays one range.
  if (!file->covered.empty() &&
      file->covered.back().offset + file->covered.back().length == piece.offset) {
    // Pieces 0+100 and then 100+50 become one range, 0+150. A piece arriving later at 50 is
    // appended out of order, which Gaps and Problems sort before use.
    file->covered.back().length += piece.size;
  } else {
    file->covered.push_back({piece.offset, piece.size});
  }
}

bool SetLedger::Complete() const {
  // With last_ 4 and numbers {0,1,2,3,4,7}, the entries within 1..4 number 4, so the set is
  // complete; entries below 1 or past last_ do not count.
  if (last_ <= 0) return false;
  const auto from = std::lower_bound(numbers_.begin(), numbers_.end(), 1);
  const auto to = std::upper_bound(numbers_.begin(), numbers_.end(), last_);
  return to - from == last_;
}

std::int32_t SetLedger::HighestNumber() const {
  return numbers_.empty() || numbers_.back() < 1 ? 0 : numbers_.back();
}

std::vector<NumberRange> SetLedger::MissingNumbers() const {
  const std::int32_t top = last_ > 0 ? last_ : HighestNumber();
  std::vector<NumberRange> missing;
  std::int64_t next = 1;  // the lowest number not known to be there; may pass the largest int32
  // With no last and numbers {2,5,6}, top is 6 and the result is {1,1} and {3,4}; numbers below 1
  // are skipped because next starts at 1.
  for (const std::int32_t number : numbers_) {
    if (number < next) continue;
    if (number > top) break;
    if (number > next) missing.push_back({static_cast<std::int32_t>(next), number - 1});
    next = std::int64_t{number} + 1;
  }
  if (next <= top) missing.push_back({static_cast<std::int32_t>(next), top});
  return missing;
}

std::vector<ByteRange> SetLedger::Gaps(const FileState& file) {
  const std::vector<ByteRange> ranges = ByOffset(file.covered);
  std::vector<ByteRange> gaps;
  std::int64_t at = 0;
  // The variable at only moves forward, so overlapping ranges never give a negative gap. For
  // length 300 with ranges 0+100 and 150+100, the gaps are 100+50 and 250+50.
  for (const ByteRange& range : ranges) {
    if (range.offset > at) gaps.push_back({at, range.offset - at});
    at = std::max(at, range.offset + range.length);
  }
  // Length() passes the last range when a header promises more bytes than the pieces wrote.
  if (at < file.Length()) gaps.push_back({at, file.Length() - at});
  return gaps;
}

std::vector<SetProblem> SetLedger::Problems() const {
  std::vector<SetProblem> problems = recorded_;
  for (const FileState& file : files_) {
    const std::vector<ByteRange> ranges = ByOffset(file.covered);
    std::int64_t at = 0;
    for (const ByteRange& range : ranges) {
      // Lengths are positive, so two ranges at the same offset count as an overlap. Only the first
      // overlap of each file is reported.
      if (range.offset < at) {
        problems.push_back({SetProblemKind::PiecesOverlap, 0, file.name, range.offset, 0});
        break;
      }
      at = range.offset + range.length;
    }
  }
  // Before every volume is in, gaps and totals would only reflect volumes not yet read, so these
  // checks wait.
  if (!Complete()) return problems;

  for (const std::int32_t number : numbers_) {
    if (number < 1 || number > last_) {
      problems.push_back({SetProblemKind::NumberOutsideSet, number, {}, last_, 0});
    }
  }
  std::int64_t total = 0;
  bool fits = true;
  if (RecoverySet()) {
    // A recovery set has no entries in files_, so its total is just the sum of its recovery
    // pieces.
    total = recoveryTotal_;
    fits = recoveryTotalFits_;
  }
  for (const FileState& file : files_) {
    // After one overflow fits stays false and nothing more is added.
    fits = fits && AddChecked(total, file.largestSize, total);
    const std::vector<ByteRange> gaps = Gaps(file);
    if (gaps.empty()) continue;
    std::int64_t missing = 0;
    for (const ByteRange& gap : gaps) missing += gap.length;  // gaps lie within the file's length
    problems.push_back(
        {SetProblemKind::FileIncomplete, 0, file.name, gaps.front().offset, missing});
  }
  if (!fits || total != setSize_) {
    // The value -1 marks an overflowed total, and DescribeProblem words that case differently.
    problems.push_back({SetProblemKind::TotalDiffers, 0, {}, fits ? total : -1, setSize_});
  }
  return problems;
}

}  // namespace kelvane
