// The rule every reader of a set shares: what the volumes and pieces delivered against what their
// headers promise.

#include "formats/set_ledger.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace kelvane {
namespace {

// Largest int64, used for sizes whose sums or ends would pass what int64 can hold.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// One volume header as the test feeds it; kind defaults to SetKindSolid, so most cases give only
// the number, the last flag and the set size.
struct Volume {
  std::int32_t number;
  bool last;
  std::int64_t setSize;
  std::uint8_t kind = SetKindSolid;
};

// One piece header: the file it belongs to, the size its header claims for that file, and where
// the piece's bytes lie in it; intact is the check result reported on arrival.
struct Piece {
  std::string name;
  std::int64_t fileSize;
  std::int64_t offset;
  std::int64_t size;
  bool intact = true;
};

// Verdicts in the order the ledger gave them, for tests that look at what was passed over.
struct Fed {
  std::vector<VolumeVerdict> volumes;
  std::vector<PieceVerdict> pieces;
};

// Each volume, then the pieces listed for it (by index into `volumes`).
Fed Feed(SetLedger& ledger, const std::vector<Volume>& volumes,
         const std::vector<std::pair<std::size_t, Piece>>& pieces) {
  Fed fed;
  for (std::size_t v = 0; v < volumes.size(); ++v) {
    TVolumeInfo info;
    info.VolumeNumber = volumes[v].number;
    info.LastVolume = volumes[v].last ? 1 : 0;
    info.SetSize = volumes[v].setSize;
    info.SetKind = volumes[v].kind;
    fed.volumes.push_back(ledger.AddVolume(info));
    // A piece is offered only after its own volume, and only if that volume was Read, so a copy or
    // a volume of another kind gets none of its pieces accepted.
    for (const auto& [at, piece] : pieces) {
      if (at != v || fed.volumes.back() != VolumeVerdict::Read) continue;
      const LedgerPiece entry{piece.name, piece.fileSize, piece.offset, piece.size};
      fed.pieces.push_back(ledger.AcceptPiece(entry));
      // PieceArrived follows only a Write verdict, carrying the piece's check result; a refused
      // piece is never reported as arrived.
      if (fed.pieces.back() == PieceVerdict::Write) ledger.PieceArrived(entry, piece.intact);
    }
  }
  return fed;
}

std::vector<SetProblemKind> KindsOf(const std::vector<SetProblem>& problems) {
  std::vector<SetProblemKind> kinds;
  for (const SetProblem& problem : problems) kinds.push_back(problem.kind);
  return kinds;
}

TEST(SetLedgerTest, JudgesWhatTheSetDeliveredAgainstItsHeaders) {
  using enum SetProblemKind;
  // a.bin 300 bytes over volumes 1 and 2, b.bin 37 bytes in volume 3: a set of 337 bytes.
  const std::vector<Volume> intactSet = {{1, false, 337}, {2, false, 337}, {3, true, 337}};
  // Pieces are paired with the index of the volume that carries them, not with the volume number,
  // so reordered volumes keep their pieces.
  const std::vector<std::pair<std::size_t, Piece>> intactPieces = {
      {0, {"a.bin", 300, 0, 200}}, {1, {"a.bin", 300, 200, 100}}, {2, {"b.bin", 37, 0, 37}}};
  const struct {
    const char* name;
    std::vector<Volume> volumes;
    std::vector<std::pair<std::size_t, Piece>> pieces;
    bool complete;
    std::vector<SetProblemKind> problems;
    bool intact;
  } cases[] = {
      {"intact", intactSet, intactPieces, true, {}, true},
      {"volumes in another order",
       {{3, true, 337}, {1, false, 337}, {2, false, 337}},
       {{1, {"a.bin", 300, 0, 200}}, {2, {"a.bin", 300, 200, 100}}, {0, {"b.bin", 37, 0, 37}}},
       true,
       {},
       true},
      {"a piece failed its check",
       intactSet,
       {{0, {"a.bin", 300, 0, 200}},
        {1, {"a.bin", 300, 200, 100, false}},
        {2, {"b.bin", 37, 0, 37}}},
       true,
       {},
       false},
      {"LastVolume damaged on a middle volume: the third file never came",
       {{1, false, 337}, {2, true, 337}},
       {{0, {"a.bin", 300, 0, 200}}, {1, {"a.bin", 300, 200, 100}}},
       true,
       {TotalDiffers},
       false},
      {"... and the true last one turned up after all",
       {{1, false, 337}, {2, true, 337}, {3, true, 337}},
       intactPieces,
       true,
       {LastDiffers},
       false},
      {"a volume numbered past the last",
       {{1, false, 337}, {2, false, 337}, {3, true, 337}, {9, false, 337}},
       intactPieces,
       true,
       {NumberOutsideSet},
       false},
      {"a last volume cut at a piece boundary",
       intactSet,
       {{0, {"a.bin", 300, 0, 200}}, {1, {"a.bin", 300, 200, 100}}},
       true,
       {TotalDiffers},
       false},
      {"one header's FileSize changed",
       intactSet,
       {{0, {"a.bin", 300, 0, 200}}, {1, {"a.bin", 267, 200, 100}}, {2, {"b.bin", 37, 0, 37}}},
       true,
       {PiecePastFileSize, FileSizeDiffers},
       false},
      {"the only header's FileSize changed",
       {{1, true, 37}},
       {{0, {"b.bin", 5, 0, 37}}},
       true,
       {PiecePastFileSize, TotalDiffers},
       false},
      {"a FileSize beyond the set is never written",
       {{1, true, 37}},
       {{0, {"b.bin", kMax, 0, 37}}},
       true,
       {PieceOutsideSet, TotalDiffers},
       false},
      {"a piece size of 2^63-1",
       {{1, true, 37}},
       {{0, {"b.bin", 37, 5, kMax}}},
       true,
       {PieceOutsideSet, TotalDiffers},
       false},
      {"a copy of volume 1 numbered 2 stands in for the real volume 2",
       intactSet,
       {{0, {"a.bin", 300, 0, 200}}, {1, {"a.bin", 300, 0, 200}}, {2, {"b.bin", 37, 0, 37}}},
       true,
       {PiecesOverlap, FileIncomplete},
       false},
      {"volumes disagree on the set's size and kind",
       {{1, false, 337}, {2, false, 338, SetKindSeparate}, {3, true, 337}},
       intactPieces,
       true,
       {SetSizeDiffers, KindDiffers},
       false},
      {"a name that is a path",
       {{1, true, 4}},
       {{0, {"../x", 4, 0, 4}}},
       true,
       {NameNotPlain, TotalDiffers},
       false},
      {"volume 2 missing", {{1, false, 337}, {3, true, 337}}, {}, false, {}, false},
      {"no volume marked last", {{1, false, 337}}, {}, false, {}, false},
      {"an impossible number",
       {{0, false, 0}, {1, true, 0}},
       {{1, {"e", 0, 0, 0}}},
       true,
       {NumberOutsideSet},
       false},
  };
  // Volume number 0 and a volume 9 past the last volume 3 both count as outside the set, yet the
  // set stays complete.
  for (const auto& c : cases) {
    SetLedger ledger;
    Feed(ledger, c.volumes, c.pieces);
    // Complete only asks for every number up to a volume marked last: volumes 1 and 2, with 2
    // marked last, are complete even though their pieces give 300 of the 337 bytes the headers
    // promise, which is reported as TotalDiffers.
    EXPECT_EQ(ledger.Complete(), c.complete) << c.name;
    // Problems are compared in the order reported; when a header shrinks a.bin to 267 bytes while
    // its second piece ends at 300, PiecePastFileSize comes before FileSizeDiffers.
    EXPECT_EQ(KindsOf(ledger.Problems()), c.problems) << c.name;
    // In these cases Intact holds only for a complete set with no problems and every piece intact;
    // a failed piece check leaves no problem yet the set is not intact.
    EXPECT_EQ(ledger.Intact(), c.intact) << c.name;
    for (const SetProblem& problem : ledger.Problems()) {
      // Every reported problem must have a description to show.
      EXPECT_FALSE(DescribeProblem(problem).empty()) << c.name;
    }
  }
}

// The second volume numbered 1 is a Copy and is passed over, the recovery-kind volume in a solid
// set gets NotPieces, and the self-joining volume 3 is still Read, but the set is not intact.
TEST(SetLedgerTest, CopiesArePassedOverAndRecoveryDataIsNeverMixedWithFiles) {
  SetLedger ledger;
  const Fed fed = Feed(ledger,
                       {{1, false, 10},
                        {1, false, 10},
                        {2, true, 10, SetKindRecovery},
                        {3, false, 10, SetKindSelfJoining}},
                       {});
  EXPECT_EQ(fed.volumes,
            (std::vector<VolumeVerdict>{VolumeVerdict::Read, VolumeVerdict::Copy,
                                        VolumeVerdict::NotPieces, VolumeVerdict::Read}));
  EXPECT_FALSE(ledger.Intact());

  // Recovery data: the pieces' sizes add up to the set's size; their offsets are the patched
  // file's own.
  SetLedger recovery;
  // Recovery pieces carry FileSize 0 and a full path, and their offsets may lie anywhere in the
  // patched file; 100 + 50 bytes match the set size of 150, so the set is intact.
  Feed(recovery, {{1, false, 150, SetKindRecovery}, {2, true, 150, SetKindRecovery}},
       {{0, {"/home/u/a.bin", 0, 1 << 20, 100}}, {1, {"/home/u/a.bin", 0, 0, 50}}});
  EXPECT_TRUE(recovery.RecoverySet());
  EXPECT_TRUE(recovery.Intact());
  SetLedger shortRecovery;
  // Only 100 of the 150 promised bytes arrive, giving TotalDiffers.
  Feed(shortRecovery, {{1, true, 150, SetKindRecovery}}, {{0, {"/home/u/a.bin", 0, 0, 100}}});
  EXPECT_EQ(KindsOf(shortRecovery.Problems()), std::vector{SetProblemKind::TotalDiffers});
  // Recovery sizes that add up past 2^63-1 are a difference, not an overflow.
  SetLedger hugeRecovery;
  // Two pieces of kMax bytes each in one volume, against a set size of kMax.
  Feed(hugeRecovery, {{1, true, kMax, SetKindRecovery}},
       {{0, {"/a", 0, 0, kMax}}, {0, {"/a", 0, 0, kMax}}});
  EXPECT_EQ(KindsOf(hugeRecovery.Problems()), std::vector{SetProblemKind::TotalDiffers});
}

TEST(SetLedgerTest, GapsAndLengthOfARebuiltFile) {
  SetLedger ledger;
  // The pieces cover 0 to 100 and 100 to 220, which touch, then 440 to 540; the gaps are 220 bytes
  // from 220 and 60 bytes from 540 up to the claimed 600.
  Feed(ledger, {{1, true, 600}},
       {{0, {"a", 600, 0, 100}}, {0, {"a", 600, 100, 120}}, {0, {"a", 600, 440, 100}}});
  ASSERT_EQ(ledger.Files().size(), 1u);
  const SetLedger::FileState& file = ledger.Files()[0];
  EXPECT_EQ(file.covered.size(), 2u);  // the first two pieces merged into one range
  EXPECT_EQ(SetLedger::Gaps(file), (std::vector<ByteRange>{{220, 220}, {540, 60}}));
  // Length is the claimed size of 600 even though the last covered byte is 539.
  EXPECT_EQ(file.Length(), 600);

  // A piece that reaches past what its header claims keeps its bytes.
  SetLedger cut;
  // The header claims 267 bytes but the piece covers 0 to 300, so Length is 300.
  Feed(cut, {{1, true, 300}}, {{0, {"a", 267, 0, 300}}});
  EXPECT_EQ(cut.Files()[0].Length(), 300);
}

// MissingNumbers lists the absent numbers from 1 up to the highest seen as closed ranges,
// including around the int32 maximum; when no volume is marked last, the text adds every volume
// after the highest.
TEST(SetLedgerTest, MissingNumbersAreRangesWhateverTheHeadersSay) {
  const struct {
    std::vector<Volume> volumes;
    std::vector<NumberRange> missing;
    std::string text;
  } cases[] = {
      {{{1, false, 0}, {4, true, 0}}, {{2, 3}}, "volumes 2-3"},
      {{{2, false, 0}, {5, false, 0}, {7, true, 0}},
       {{1, 1}, {3, 4}, {6, 6}},
       "volumes 1, 3-4 and 6"},
      {{{1, false, 0}, {2147483647, true, 0}}, {{2, 2147483646}}, "volumes 2-2147483646"},
      {{{2147483647, false, 0}},
       {{1, 2147483646}},
       "volumes 1-2147483646 and every volume after 2147483647"},
      {{{1, false, 0}, {3, false, 0}}, {{2, 2}}, "volumes 2 and every volume after 3"},
      {{{1, false, 0}}, {}, "every volume after 1"},
      {{{1, false, 0}, {3, true, 0}}, {{2, 2}}, "volume 2"},
  };
  for (const auto& c : cases) {
    SetLedger ledger;
    Feed(ledger, c.volumes, {});
    EXPECT_EQ(ledger.MissingNumbers(), c.missing) << c.text;
    // The text writes "volume" for one number and "volumes" otherwise, a range as a-b, and joins
    // items with commas and a final "and"; the second argument asks for the open tail after
    // HighestNumber.
    EXPECT_EQ(
        MissingVolumesText(ledger.MissingNumbers(), !ledger.LastKnown(), ledger.HighestNumber()),
        c.text);
  }
}

// Empty names, dot names, either path separator, and control characters such as tab and DEL are
// refused; a leading double dot, non-ASCII letters and spaces are allowed.
TEST(SetLedgerTest, PlainFileNames) {
  for (const char* name : {"", ".", "..", "a/b", "a\\b", "tab\tname", "del\x7F", "/etc/passwd"}) {
    EXPECT_FALSE(IsPlainFileName(name)) << name;
  }
  for (const char* name : {"report.doc", "..hidden", "Résumé.txt", "a b", "x.s1"}) {
    EXPECT_TRUE(IsPlainFileName(name)) << name;
  }
}

}  // namespace
}  // namespace kelvane
