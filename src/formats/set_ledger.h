#pragma once
// What a set delivered, held against what its headers promise. The combine, kelva-cli list and the
// self-joining stub feed it the volumes they accept and the pieces they read, and take from it
// whether the set is complete, which volume numbers are missing and what is damaged, so that the
// three judge every set alike. Its memory grows with what was read, never with a number that a
// header holds.
//
//   SetLedger ledger;
//   switch (ledger.AddVolume(info)) { ... }              // each volume of the set's stamp
//   if (ledger.AcceptPiece(piece) == PieceVerdict::Write) { ...write...; }
//   ledger.PieceArrived(piece, intact);                  // what came of it
//   ...
//   if (ledger.Complete()) { ledger.Problems(); ledger.Files(); ... }

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/name_index.h"
#include "formats/volume_records.h"

namespace kelvane {

// A name from a piece header for a file in the destination folder: a plain name, never a path
// (no separator, not "." or "..", no control character).
bool IsPlainFileName(std::string_view name);

// Volume numbers first..last, both included.
struct NumberRange {
  std::int32_t first = 0;
  std::int32_t last = 0;

  friend bool operator==(const NumberRange&, const NumberRange&) = default;
};

struct ByteRange {
  std::int64_t offset = 0;
  std::int64_t length = 0;

  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// "volume 2", "volumes 2, 5-9 and 12"; `openEnded` adds "and every volume after N" (N = `after`).
std::string MissingVolumesText(const std::vector<NumberRange>& missing, bool openEnded,
                               std::int32_t after);

enum class SetProblemKind : std::uint8_t {
  SetSizeDiffers,     // volumes disagree on the set's size (first, second: the two sizes)
  KindDiffers,        // a volume of another kind than the set's (volume)
  LastDiffers,        // two volumes both marked last (volume, first: the other's number)
  NumberOutsideSet,   // a volume numbered below 1 or past the last (volume, first: the last)
  NameNotPlain,       // a piece names no plain file; nothing was written for it (file)
  PieceOutsideSet,    // a piece with impossible sizes or past the set's size; not written (file,
                      // first: offset, second: size)
  PiecePastFileSize,  // a piece ends past its file's size (file, first: end, second: size)
  FileSizeDiffers,    // the headers of a file disagree on its size (file, first, second)
  PiecesOverlap,      // pieces of a file overlap (file, first: where)
  FileIncomplete,     // no piece holds some bytes of a file (file, first: where the first gap
                      // starts, second: bytes missing in all)
  TotalDiffers,       // what the files (or recovery pieces) add up to is not the set's size
                      // (first: their total, -1 when it does not fit; second: the set's size)
};

struct SetProblem {
  SetProblemKind kind = SetProblemKind::SetSizeDiffers;
  std::int32_t volume = 0;
  std::string file;
  std::int64_t first = 0;
  std::int64_t second = 0;

  friend bool operator==(const SetProblem&, const SetProblem&) = default;
};

// One line about a problem, for a message box, the console or a listing.
std::string DescribeProblem(const SetProblem& problem);

enum class VolumeVerdict : std::uint8_t {
  Read,       // a volume of the set whose number was not seen yet: read its pieces
  Copy,       // its number was seen already: pass it over
  NotPieces,  // recovery data among files, or files among recovery data: it counts (and is
              // damage), but its pieces must not be applied
};

enum class PieceVerdict : std::uint8_t {
  Write,    // may be written
  BadName,  // names no plain file: nothing may be written for it
  Outside,  // impossible offset or size, or past the set's size: nothing may be written for it
};

// One piece as the ledger sees it. For recovery data `name` is the repair target and `fileSize`
// is not used.
struct LedgerPiece {
  std::string_view name;
  std::int64_t fileSize = 0;
  std::int64_t offset = 0;
  std::int64_t size = 0;
};

class SetLedger {
 public:
  // One file of the set as its pieces described it.
  struct FileState {
    std::string name;
    std::int64_t smallestSize = 0;  // the FileSize values its headers gave
    std::int64_t largestSize = 0;
    std::int64_t end = 0;            // where its furthest piece ends
    std::vector<ByteRange> covered;  // what pieces claimed, in arrival order, runs merged

    // The length a rebuilt file gets: never less than a header claims nor than a piece wrote.
    std::int64_t Length() const { return largestSize > end ? largestSize : end; }
  };

  // A volume whose SplitStamp is the set's. The first one fixes the set's size and kind.
  VolumeVerdict AddVolume(const TVolumeInfo& info);
  bool HasNumber(std::int32_t number) const;
  int VolumeCount() const { return static_cast<int>(numbers_.size()); }
  bool RecoverySet() const { return kind_ == SetKindRecovery; }
  std::int64_t SetSize() const { return setSize_; }

  // Whether the piece may be written; the problem that forbids it is recorded.
  PieceVerdict AcceptPiece(const LedgerPiece& piece);
  // What came of a written piece: the range it covers, and whether its data arrived intact (read
  // completely and, for file pieces, matching their CRC-32).
  void PieceArrived(const LedgerPiece& piece, bool intact);

  // Every number from 1 to the last volume's has been seen.
  bool Complete() const;
  bool LastKnown() const { return last_ > 0; }
  // The highest positive number seen (0 when none).
  std::int32_t HighestNumber() const;
  // The numbers below the last one (below the highest seen while no volume is marked last) that
  // no volume carried, as ranges. While the last is unknown, every number after the highest may
  // be missing too.
  std::vector<NumberRange> MissingNumbers() const;

  const std::vector<FileState>& Files() const { return files_; }
  // The bytes of a file below its length that no piece covers.
  static std::vector<ByteRange> Gaps(const FileState& file);

  // Everything that is wrong with the set so far. The checks of the whole set (numbers outside
  // it, uncovered bytes, the total against the set's size) are made once it is complete.
  std::vector<SetProblem> Problems() const;
  // Complete, every piece intact, nothing wrong.
  bool Intact() const { return Complete() && damagedPieces_ == 0 && Problems().empty(); }

 private:
  void Record(SetProblem problem);
  FileState* FindFile(std::string_view name);

  bool started_ = false;
  std::uint8_t kind_ = 0;
  std::int64_t setSize_ = 0;
  std::int32_t last_ = 0;              // the highest number marked last; 0 while none is
  std::vector<std::int32_t> numbers_;  // seen, sorted
  std::vector<FileState> files_;       // in order of first appearance
  NameIndex fileIndex_;                // their names: the position in files_
  NameIndex recordedKeys_;             // kind, volume and file of each problem in recorded_
  std::int64_t recoveryTotal_ = 0;
  bool recoveryTotalFits_ = true;
  int damagedPieces_ = 0;
  std::vector<SetProblem> recorded_;
};

}  // namespace kelvane
