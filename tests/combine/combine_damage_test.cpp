// Damaged volumes: every lost or wrong byte ends up as a range in the recovery record.

#include <gtest/gtest.h>

#include <algorithm>

#include "combine/repair_journal.h"
#include "combine_fixture.h"
#include "formats/crc32.h"
#include "shell/message_texts.h"
#include "support/damaged_sets.h"

namespace kelvane::testing {
namespace {

// The one volume of a recovery data set of 100 bytes.
const TVolumeInfo kRecoveryInfo =
    VolumeInfo(MakeTimeStamp(2026, 1, 1, 0, 0, 0, 0), SetKindRecovery, 1, true, 100);

// a.bin over three 300-byte volumes: pieces 0+220, 220+220, 440+160.
class DamagedSetTest : public CombineTest {
 protected:
  void SetUp() override {
    CombineTest::SetUp();
    AddSource("a.bin", original_);
    Split(300);
  }
  void FlipDataByte(const std::string& volume, std::int64_t offsetInData) {
    std::string bytes = ReadWholeFile(Out(volume));
    bytes[static_cast<std::size_t>(kRecordsSize + FileHeaderSize("a.bin") + offsetInData)] ^= 0x01;
    WriteWholeFile(Out(volume), bytes);
  }
  const std::string original_ = Pattern(600, 4);
};

TEST_F(DamagedSetTest, FlippedByteGivesOneRangeForItsPiece) {
  FlipDataByte("set.s2", 17);
  const CombineReport report = Combine({Out("set.s1")});
  EXPECT_EQ(report.result, RunResult::Done);
  EXPECT_TRUE(report.damaged);
  EXPECT_TRUE(window_.AskedStartingWith("File fails CRC check, generating recovery..."));
  EXPECT_TRUE(window_.AskedStartingWith(std::string(MessageText(MsgRecoveryRecordWritten))));
  ASSERT_EQ(report.recoveryRecords, std::vector<std::string>{Rebuilt("a.qzr")});
  const ProfileFile record = Record("a.qzr");
  EXPECT_EQ(record.ReadSection("Errors"), std::vector<std::string>{"1=220,220"});
  EXPECT_EQ(record.ReadString("Kelvane Recovery", "OriginalFilename", ""), "a.bin");
  EXPECT_EQ(record.ReadString("Kelvane Recovery", "DestinationPath", ""), rebuilt_);
  EXPECT_TRUE(ReadWholeFile(Rebuilt("a.qzr")).starts_with("[Kelvane Recovery]\r\n"));

  // The same damaged set combined again: its range follows behind the first.
  window_.Reset();
  Combine({Out("set.s1")});
  EXPECT_EQ(Record("a.qzr").ReadSection("Errors"),
            (std::vector<std::string>{"1=220,220", "2=220,220"}));
}

// A run that ends before a file is complete (the user cancels; a write fails and the user goes
// on) never puts that file under its name, and gives it no record: there is nothing to repair.
// Nothing of it is left behind.
TEST_F(DamagedSetTest, AFileLeftUnfinishedIsNeitherPutInPlaceNorRecorded) {
  FlipDataByte("set.s1", 5);
  const struct {
    const char* scenario;
    bool cancel;  // else the next piece cannot be written
    RunResult result;
  } cases[] = {{"cancelled", true, RunResult::Cancelled}, {"set failed", false, RunResult::Failed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    fs::remove_all(rebuilt_);
    fs::create_directories(rebuilt_);
    files_.faultsByNameEnd.clear();
    window_.Reset();
    RunControl control;
    window_.answer = [&](const MessageRequest& box) {
      if (box.text.starts_with(MessageText(MsgPieceCrcFailed)) && c.cancel) control.Terminate();
      return box.buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
    };
    if (!c.cancel) files_.faultsByNameEnd["rebuilt/a.bin"] = {.failWriteAt = 300};
    const CombineReport report = Combine({Out("set.s1")}, &control);
    EXPECT_EQ(report.result, c.result);
    EXPECT_TRUE(report.recoveryRecords.empty());
    EXPECT_EQ(report.unfinishedFiles, std::vector<std::string>{Rebuilt("a.bin")});
    EXPECT_TRUE(fs::is_empty(rebuilt_));
  }
  files_.faultsByNameEnd.clear();
}

// A file all of whose pieces arrived is complete, whatever becomes of the rest of its set: it is
// put in place with its record, and the file that lacks a volume is not.
TEST_F(CombineTest, CompleteFilesOfAnUnfinishedSetArePutInPlace) {
  AddSource("first.bin", Pattern(200, 1));
  AddSource("second.bin", Pattern(900, 2));
  Split(400);
  std::string bytes = ReadWholeFile(Out("set.s1"));
  bytes[static_cast<std::size_t>(kRecordsSize + FileHeaderSize("first.bin") + 7)] ^= 0x01;
  WriteWholeFile(Out("set.s1"), bytes);
  fs::remove(Out("set.s3"));
  // No further volume: the user gives up.
  window_.onPrompt = [this](int) { control_.Terminate(); };
  const CombineReport report = Combine({Out("set.s1")});
  EXPECT_EQ(report.result, RunResult::Cancelled);
  std::string expected = Pattern(200, 1);
  expected[7] ^= 0x01;
  EXPECT_EQ(ReadWholeFile(Rebuilt("first.bin")), expected);
  EXPECT_EQ(Record("first.qzr").ReadSection("Errors"), std::vector<std::string>{"1=0,200"});
  EXPECT_FALSE(fs::exists(Rebuilt("second.bin")));
  EXPECT_EQ(report.unfinishedFiles, std::vector<std::string>{Rebuilt("second.bin")});
}

// A piece of several transfers is read one transfer ahead while the transfer before is written.
// Whatever goes wrong on the way is handled as in any piece: an unreadable block is all that is
// lost of it, a volume that ends inside the piece loses the rest, an intact piece checks.
TEST_F(CombineTest, LargePiecesLoseOnlyWhatCannotBeRead) {
  constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  const std::int64_t size = 5 * kMiB + 1000;
  const std::string original = Pattern(static_cast<std::size_t>(size), 9);
  AddSource("big.bin", original);
  Split(8 * kMiB);  // one volume, one piece; transfers of 1 MiB, blocks of 64 bytes
  const std::int64_t data = kRecordsSize + FileHeaderSize("big.bin");
  const struct {
    const char* scenario;
    FaultyFile::Faults faults;
    std::int64_t lostFrom;  // -1: nothing is lost
    std::int64_t lost;
  } cases[] = {
      {"intact", {}, -1, 0},
      {"an unreadable block", {.failReadAt = data + 2 * kMiB + 100}, 2 * kMiB + 64, 64},
      {"the volume ends inside the piece",
       {.endReadAt = data + 3 * kMiB + kMiB / 2},
       3 * kMiB + kMiB / 2,
       size - (3 * kMiB + kMiB / 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    fs::remove_all(rebuilt_);
    fs::create_directories(rebuilt_);
    window_.Reset();
    files_.faultsByNameEnd["set.s1"] = c.faults;
    const CombineReport report = Combine({Out("set.s1")});
    EXPECT_EQ(report.result, RunResult::Done) << ::testing::PrintToString(window_.events);
    EXPECT_EQ(report.damaged, c.lostFrom >= 0);
    std::string rebuilt = ReadWholeFile(Rebuilt("big.bin"));
    ASSERT_EQ(rebuilt.size(), original.size());
    if (c.lostFrom < 0) {
      EXPECT_EQ(rebuilt, original);
      EXPECT_FALSE(fs::exists(Rebuilt("big.qzr")));
      continue;
    }
    EXPECT_FALSE(window_.AskedStartingWith(MessageText(MsgPieceCrcFailed)));
    EXPECT_EQ(
        Record("big.qzr").ReadSection("Errors"),
        std::vector<std::string>{"1=" + std::to_string(c.lostFrom) + "," + std::to_string(c.lost)});
    const auto from = static_cast<std::size_t>(c.lostFrom);
    const auto lost = static_cast<std::size_t>(c.lost);
    rebuilt.replace(from, lost, original.substr(from, lost));
    EXPECT_EQ(rebuilt, original);
  }
  files_.faultsByNameEnd.clear();

  // Cancelled while the next transfer is being read: the run ends there.
  RunControl control;
  window_.Reset();
  window_.onProgress = [&](int, int) { control.Terminate(); };
  EXPECT_EQ(Combine({Out("set.s1")}, &control).result, RunResult::Cancelled);
  EXPECT_EQ(window_.events.back(), "done");
}

// Many damaged pieces of a file go into its one record: every range, under the keys 1 to N. The
// record is written once, at the set's end, not again for every damaged piece (each write
// replaces the whole record, which made thousands of damaged pieces take quadratic time).
TEST_F(CombineTest, EveryDamagedPieceOfASetIsRecordedAtTheSetsEnd) {
  constexpr int kVolumes = 40;
  const std::int64_t perVolume = 300 - kRecordsSize - FileHeaderSize("a.bin");
  AddSource("a.bin", Pattern(static_cast<std::size_t>(kVolumes * perVolume), 3));
  Split(300);
  std::vector<std::string> expected;
  for (int n = 1; n <= kVolumes; ++n) {
    std::string bytes = ReadWholeFile(Out("set.s" + std::to_string(n)));
    bytes[static_cast<std::size_t>(kRecordsSize + FileHeaderSize("a.bin"))] ^= 0x01;
    WriteWholeFile(Out("set.s" + std::to_string(n)), bytes);
    expected.push_back(std::to_string((n - 1) * perVolume) + "," + std::to_string(perVolume));
  }
  int recordsSeenWhileReading = 0;
  window_.answer = [&](const MessageRequest& box) {
    if (box.text.starts_with(MessageText(MsgPieceCrcFailed)) && fs::exists(Rebuilt("a.qzr"))) {
      ++recordsSeenWhileReading;
    }
    return MessageAnswer::Ok;
  };
  const CombineReport report = Combine({Out("set.s1")});
  EXPECT_EQ(report.result, RunResult::Done);
  EXPECT_TRUE(report.damaged);
  EXPECT_EQ(recordsSeenWhileReading, 0);
  EXPECT_EQ(report.recoveryRecords, std::vector<std::string>{Rebuilt("a.qzr")});
  // The volumes are read in the order their folder lists them.
  std::vector<std::string> ranges;
  const std::vector<std::string> lines = Record("a.qzr").ReadSection("Errors");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t equals = lines[i].find('=');
    EXPECT_EQ(lines[i].substr(0, equals), std::to_string(i + 1));
    ranges.push_back(lines[i].substr(equals + 1));
  }
  std::sort(ranges.begin(), ranges.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ranges, expected);
}

TEST_F(DamagedSetTest, UnreadableBlockGivesItsRangeAndNoCrcMessage) {
  settings_.FlushDiskBuffers = kTrue;  // block by block: 64 bytes
  files_.faultsByNameEnd["set.s2"] = {.failReadAt = kRecordsSize + FileHeaderSize("a.bin") + 70};
  const CombineReport report = Combine({Out("set.s1")});
  EXPECT_TRUE(report.damaged);
  EXPECT_FALSE(window_.AskedStartingWith("File fails CRC check"));
  EXPECT_EQ(Record("a.qzr").ReadSection("Errors"), std::vector<std::string>{"1=284,64"});
  // Every other byte arrived.
  std::string rebuilt = ReadWholeFile(Rebuilt("a.bin"));
  ASSERT_EQ(rebuilt.size(), original_.size());
  rebuilt.replace(284, 64, original_.substr(284, 64));
  EXPECT_EQ(rebuilt, original_);
}

TEST_F(DamagedSetTest, UnreadableBlockInALargeTransferLosesOnlyThatBlock) {
  // Without flushing the data move in transfers of 1 MiB; a read error in one costs one block.
  files_.faultsByNameEnd["set.s2"] = {.failReadAt = kRecordsSize + FileHeaderSize("a.bin") + 70};
  const CombineReport report = Combine({Out("set.s1")});
  EXPECT_TRUE(report.damaged);
  EXPECT_EQ(Record("a.qzr").ReadSection("Errors"), std::vector<std::string>{"1=284,64"});
  std::string rebuilt = ReadWholeFile(Rebuilt("a.bin"));
  ASSERT_EQ(rebuilt.size(), original_.size());
  rebuilt.replace(284, 64, original_.substr(284, 64));
  EXPECT_EQ(rebuilt, original_);
}

TEST_F(DamagedSetTest, VolumeEndingInsideAPieceLosesTheRest) {
  std::string bytes = ReadWholeFile(Out("set.s3"));
  bytes.resize(bytes.size() - 100);
  WriteWholeFile(Out("set.s3"), bytes);
  const CombineReport report = Combine({Out("set.s1")});
  EXPECT_TRUE(report.damaged);
  EXPECT_EQ(Record("a.qzr").ReadSection("Errors"), std::vector<std::string>{"1=500,100"});
  EXPECT_EQ(fs::file_size(Rebuilt("a.bin")), 600u);
}

TEST_F(DamagedSetTest, DamagedHeaderIsDamageNotAnEnd) {
  // A second file's header in volume 3 is made unreadable: its data are missing at the end.
  sources_.clear();
  fs::remove_all(out_);
  fs::create_directories(out_);
  AddSource("a.bin", Pattern(100, 1));
  AddSource("b.bin", Pattern(50, 2));
  Split(1000);
  std::string bytes = ReadWholeFile(Out("set.s1"));
  const auto second = static_cast<std::size_t>(kRecordsSize + FileHeaderSize("a.bin") + 100);
  bytes[second] = 'X';  // "FHDR" becomes "XHDR"
  WriteWholeFile(Out("set.s1"), bytes);
  const CombineReport report = Combine({Out("set.s1")});
  EXPECT_TRUE(report.damaged);
  EXPECT_TRUE(window_.AskedStartingWith("The volume " + Out("set.s1") + " is damaged"));
  EXPECT_EQ(ReadWholeFile(Rebuilt("a.bin")), Pattern(100, 1));
  EXPECT_FALSE(fs::exists(Rebuilt("a.qzr")));
}

TEST_F(DamagedSetTest, MissingRangesOfACompleteSetAreRecorded) {
  // Volume 2 reappears with its piece cut out (a valid, empty piece in its place).
  WriteWholeFile(Out("set.s2"), VolumeBuilder(ReadVolumeFile(Out("set.s2")).info)
                                    .Piece(TFileHeader{600, 220, 0, 0, "a.bin"}, "")
                                    .Text());
  const CombineReport report = Combine({Out("set.s1")});
  EXPECT_TRUE(report.damaged);
  EXPECT_EQ(Record("a.qzr").ReadSection("Errors"), std::vector<std::string>{"1=220,220"});
}

TEST_F(DamagedSetTest, RepairPatchesTheFileAfterConfirmation) {
  // The damaged copy and recovery volumes carrying the intact bytes of the damaged range.
  std::string damaged = original_;
  damaged[300] ^= 0x55;
  WriteWholeFile(Rebuilt("a.bin"), damaged);
  const std::uint32_t fileCrc = CrcOf(original_);
  const auto writeRecovery = [&](const std::string& bytes) {
    WriteWholeFile(Out("fix.s1"), VolumeBuilder(kRecoveryInfo)
                                      .Piece(TSmartCombine{fileCrc, 250, 100, Rebuilt("a.bin")},
                                             std::string_view(bytes).substr(0, 100))
                                      .Text());
  };

  writeRecovery(original_.substr(250, 100));
  window_.answer = [](const MessageRequest& box) {
    return box.buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
  };
  CombineReport report = Combine({Out("fix.s1")});
  EXPECT_EQ(report.result, RunResult::Done);
  EXPECT_FALSE(report.damaged);
  EXPECT_TRUE(
      window_.AskedStartingWith("These recovery volumes will patch the file " + Rebuilt("a.bin")));
  EXPECT_EQ(ReadWholeFile(Rebuilt("a.bin")), original_);

  // Wrong data: the whole-file check fails, and the file is not offered for launch.
  WriteWholeFile(Rebuilt("a.bin"), damaged);
  writeRecovery(std::string(100, 'z'));
  window_.Reset();
  settings_.LaunchAfterRecombine = kTrue;
  report = Combine({Out("fix.s1")});
  settings_.LaunchAfterRecombine = kFalse;
  EXPECT_TRUE(report.damaged);
  EXPECT_FALSE(window_.AskedStartingWith("Launch combined file(s)?"));
  EXPECT_TRUE(launched_.empty());
  EXPECT_TRUE(window_.AskedStartingWith(
      "CRC check fails: Tavik Kelvane was unable to fully recover \n" + Rebuilt("a.bin")));
  // The patch stays for later recovery sets to finish the repair; it is no "patched" file.
  EXPECT_EQ(ReadWholeFile(Rebuilt("a.bin")).substr(250, 100), std::string(100, 'z'));
  EXPECT_TRUE(report.patchedFiles.empty());
  EXPECT_EQ(report.unverifiedRepairs, std::vector<std::string>{Rebuilt("a.bin")});

  // Not confirmed: nothing changes.
  WriteWholeFile(Rebuilt("a.bin"), damaged);
  window_.Reset();
  window_.answer = [](const MessageRequest&) { return MessageAnswer::No; };
  report = Combine({Out("fix.s1")});
  EXPECT_EQ(report.result, RunResult::Failed);
  EXPECT_EQ(ReadWholeFile(Rebuilt("a.bin")), damaged);
}

// A recovery set repairs one existing file and stays within it; a set that cannot, or a run that
// ends early, leaves every file byte for byte as it was (the undo journal puts the patches back).
TEST_F(DamagedSetTest, RepairsThatCannotEndWellLeaveEveryFileAsItWas) {
  std::string damaged = original_;
  damaged[300] ^= 0x55;
  const std::string other = Rebuilt("other.bin");
  const std::uint32_t fileCrc = CrcOf(original_);
  const auto piece = [&](std::int64_t offset, const std::string& target) {
    return std::pair{TSmartCombine{fileCrc, offset, 100, target},
                     std::string(original_.substr(static_cast<std::size_t>(offset) % 500, 100))};
  };
  const struct {
    const char* scenario;
    std::vector<std::pair<TSmartCombine, std::string>> pieces;
    const char* message;
    bool cancel;  // the user cancels when the first piece has been patched
  } cases[] = {
      {"two files",
       {piece(250, Rebuilt("a.bin")), piece(0, other)},
       "These recovery volumes name two files, ",
       false},
      {"past the end",
       {piece(250, Rebuilt("a.bin")), piece(550, Rebuilt("a.bin"))},
       "These recovery volumes reach past the end of ",
       false},
      {"no such file", {piece(250, Rebuilt("gone.bin"))}, "The file ", false},
      {"cancelled", {piece(250, Rebuilt("a.bin")), piece(0, Rebuilt("a.bin"))}, nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    WriteWholeFile(Rebuilt("a.bin"), damaged);
    WriteWholeFile(other, "the other file, untouched");
    VolumeBuilder volume(kRecoveryInfo);
    for (const auto& [header, bytes] : c.pieces) volume.Piece(header, bytes);
    WriteWholeFile(Out("fix.s1"), volume.Text());
    window_.Reset();
    RunControl control;
    window_.onProgress = [&](int, int) {
      if (c.cancel) control.Terminate();
    };
    const CombineReport report = Combine({Out("fix.s1")}, &control);
    EXPECT_NE(report.result, RunResult::Done);
    EXPECT_EQ(ReadWholeFile(Rebuilt("a.bin")), damaged);
    EXPECT_EQ(ReadWholeFile(other), "the other file, untouched");
    EXPECT_FALSE(fs::exists(RepairJournal::PathFor(Rebuilt("a.bin"))));
    if (c.message != nullptr) {
      EXPECT_TRUE(window_.AskedStartingWith(c.message));
    }
    EXPECT_TRUE(report.patchedFiles.empty());
  }
}

// A repair killed half-way leaves its journal: the next repair of the file puts the old bytes
// back first, then patches.
TEST_F(DamagedSetTest, AJournalLeftByAKilledRepairIsUndoneFirst) {
  std::string damaged = original_;
  damaged[300] ^= 0x55;
  WriteWholeFile(Rebuilt("a.bin"), damaged);
  {
    // What a killed run leaves: the journal written, its patch (garbage) applied.
    RepairJournal journal(files_);
    ASSERT_TRUE(journal.Begin(Rebuilt("a.bin"), static_cast<std::int64_t>(damaged.size())).Ok());
    auto file = files_.Open(Rebuilt("a.bin"), OpenMode::ReadWrite, nullptr);
    ASSERT_TRUE(journal.Keep(*file, 100, 50).Ok());
    ASSERT_TRUE(file->Seek(100));
    ASSERT_TRUE(WriteFully(*file, std::string(50, '?').data(), 50));
  }
  ASSERT_TRUE(fs::exists(RepairJournal::PathFor(Rebuilt("a.bin"))));
  WriteWholeFile(Out("fix.s1"),
                 VolumeBuilder(kRecoveryInfo)
                     .Piece(TSmartCombine{CrcOf(original_), 250, 100, Rebuilt("a.bin")},
                            std::string_view(original_).substr(250, 100))
                     .Text());
  const CombineReport report = Combine({Out("fix.s1")});
  EXPECT_EQ(report.result, RunResult::Done);
  EXPECT_EQ(ReadWholeFile(Rebuilt("a.bin")), original_);
  EXPECT_TRUE(window_.AskedStartingWith("A repair of " + Rebuilt("a.bin") + " was interrupted"));
  EXPECT_FALSE(fs::exists(RepairJournal::PathFor(Rebuilt("a.bin"))));
}

// Whatever a header says, a set that lost data never ends as an undamaged success, and nothing is
// written past the set's size.
TEST_F(CombineTest, HeaderDamageIsNeverSuccess) {
  const TTimeStamp stamp = MakeTimeStamp(2026, 2, 3, 4, 5, 6, 7);
  std::vector<SetDamage> damages = SetDamages();
  damages.insert(damages.begin(), {"intact", [](auto&) {}});
  for (const SetDamage& damage : damages) {
    SCOPED_TRACE(damage.name);
    fs::remove_all(out_);
    fs::remove_all(rebuilt_);
    fs::create_directories(out_);
    fs::create_directories(rebuilt_);
    std::vector<VolumeBytes> volumes = SmallSet(stamp);
    damage.apply(volumes);
    for (std::size_t v = 0; v < volumes.size(); ++v) {
      WriteWholeFile(Out("set.s" + std::to_string(v + 1)),
                     std::string(volumes[v].begin(), volumes[v].end()));
    }
    window_.Reset();
    RunControl control;
    window_.onPrompt = [&control](int) { control.Terminate(); };
    const CombineReport report = Combine({Out("set.s1")}, &control);
    const bool intact = std::string(damage.name) == "intact";
    EXPECT_EQ(report.result == RunResult::Done && !report.damaged, intact)
        << ::testing::PrintToString(window_.events);
    for (const auto& entry : fs::directory_iterator(rebuilt_)) {
      EXPECT_LE(fs::file_size(entry.path()), static_cast<std::uintmax_t>(kSmallSetSize))
          << entry.path();
    }
    if (intact) {
      for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"}) {
        EXPECT_EQ(ReadWholeFile(Rebuilt(name)), SmallSetFile(name));
      }
    }
  }
}

// A changed FileSize no longer cuts the file short: every byte that arrived stays.
TEST_F(CombineTest, FileSizeDisagreementKeepsEveryByteAndSaysWhy) {
  std::vector<VolumeBytes> volumes = SmallSet(MakeTimeStamp(2026, 2, 3, 4, 5, 6, 7));
  Poke<std::int64_t>(volumes[0], kFileSizeAt, 500 - 128);
  for (std::size_t v = 0; v < volumes.size(); ++v) {
    WriteWholeFile(Out("set.s" + std::to_string(v + 1)),
                   std::string(volumes[v].begin(), volumes[v].end()));
  }
  const CombineReport report = Combine({Out("set.s1")});
  EXPECT_EQ(report.result, RunResult::Done);
  EXPECT_TRUE(report.damaged);
  EXPECT_EQ(ReadWholeFile(Rebuilt("a.bin")), SmallSetFile("a.bin"));
  EXPECT_TRUE(window_.AskedStartingWith("The set of " + Out("set.s1") +
                                        " is damaged:\n- the headers of \"a.bin\" disagree on "
                                        "its size: 372 and 500 bytes"));
}

// Recovery volumes named like the damaged file may lie beside it, as the message after a damaged
// combine suggests: the file is no volume of theirs.
TEST_F(DamagedSetTest, RepairFromVolumesBesideTheDamagedFile) {
  std::string damaged = original_;
  damaged[300] ^= 0x55;
  WriteWholeFile(Rebuilt("a.bin"), damaged);
  WriteWholeFile(Rebuilt("a.s1"),
                 VolumeBuilder(kRecoveryInfo)
                     .Piece(TSmartCombine{CrcOf(original_), 250, 100, Rebuilt("a.bin")},
                            std::string_view(original_).substr(250, 100))
                     .Text());
  const CombineReport report = Combine({Rebuilt("a.s1")});
  EXPECT_EQ(report.result, RunResult::Done) << ::testing::PrintToString(window_.events);
  EXPECT_FALSE(report.damaged);
  EXPECT_EQ(ReadWholeFile(Rebuilt("a.bin")), original_);
}

// Outside the destination folder only the user's own Yes lets a recovery set patch a file; a
// file the user agreed to in advance is patched without a question.
TEST_F(DamagedSetTest, APatchOutsideTheDestinationNeedsTheUser) {
  const std::string outside = (root_ / "src" / "a.bin").string();  // the split's source
  const struct {
    std::string target;
    bool permitted;
    bool asked;
    bool userMustAnswer;
  } cases[] = {
      {outside, false, true, true},
      {outside, true, false, false},
      {Rebuilt("a.bin"), false, true, false},
      {Rebuilt("a.bin"), true, false, false},
  };
  for (const auto& c : cases) {
    WriteWholeFile(Out("fix.s1"), VolumeBuilder(kRecoveryInfo)
                                      .Piece(TSmartCombine{CrcOf(original_), 250, 100, c.target},
                                             std::string_view(original_).substr(250, 100))
                                      .Text());
    WriteWholeFile(Rebuilt("a.bin"), original_);
    window_.Reset();
    window_.answer = [](const MessageRequest& box) {
      return box.userMustAnswer ? MessageAnswer::No : MessageAnswer::Yes;
    };
    CombineEnvironment environment;
    std::vector<std::string> asked;
    const CombineReport report = [&] {
      combineSources_ = {Out("fix.s1")};
      settings_.OperationType = kOperationCombine;
      settings_.DestinationPath = rebuilt_ + "/";
      ListedSources items(combineSources_);
      environment.window = &window_;
      environment.control = &control_;
      environment.items = &items;
      environment.disks = &drives_;
      environment.files = &files_;
      environment.patchPermitted = [&](const std::string& path) {
        asked.push_back(path);
        return c.permitted;
      };
      TCombineThread worker(settings_, environment);
      worker.Execute();
      return worker.Report();
    }();
    EXPECT_EQ(asked, std::vector<std::string>{c.target});
    const auto question =
        std::find_if(window_.asked.begin(), window_.asked.end(), [](const MessageRequest& box) {
          return box.text.starts_with("These recovery volumes will patch the file ");
        });
    ASSERT_EQ(question != window_.asked.end(), c.asked) << c.target;
    if (c.asked) {
      EXPECT_TRUE(
          question->text.starts_with("These recovery volumes will patch the file " + c.target));
      EXPECT_EQ(question->userMustAnswer, c.userMustAnswer) << c.target;
    }
    EXPECT_EQ(report.result, c.userMustAnswer ? RunResult::Failed : RunResult::Done) << c.target;
  }
}

// Several sets in one run: no set writes over a volume of another that is still to be read, nor
// over a file another set rebuilt earlier in the run.
TEST_F(CombineTest, SetsOfOneRunNeverWriteOverEachOther) {
  settings_.SetName = "b";
  AddSource("y.bin", Pattern(500, 2));
  Split(300);  // b.s1, b.s2
  sources_.clear();
  settings_.SetName = "a";
  AddSource("x.bin", Pattern(50, 3));
  AddSource("b.s2", Pattern(100, 1));  // a file named like a volume of set b
  Split(1000);
  sources_.clear();
  settings_.SetName = "c";
  AddSource("x.bin", Pattern(70, 4));  // another x.bin
  Split(1000);
  const std::string volumeB2 = ReadWholeFile(Out("b.s2"));

  rebuilt_ = out_;  // into the volumes' own folder
  const CombineReport report = Combine({Out("a.s1"), Out("b.s1"), Out("c.s1")});
  EXPECT_TRUE(
      window_.AskedStartingWith("The file " + Out("b.s2") + " is one of the volumes being read."));
  EXPECT_EQ(ReadWholeFile(Out("b.s2")), volumeB2);
  EXPECT_EQ(ReadWholeFile(Out("y.bin")), Pattern(500, 2));
  EXPECT_TRUE(window_.AskedStartingWith("The file " + Out("x.bin") +
                                        " was rebuilt from another set earlier in this run"));
  EXPECT_EQ(ReadWholeFile(Out("x.bin")), Pattern(50, 3));
  EXPECT_EQ(report.setsDone, 1);
  EXPECT_EQ(report.setsFailed, 2);
}

// A file rebuilt beside its volumes is no volume: a second combine into that folder goes ahead.
TEST_F(CombineTest, ASecondCombineIntoTheVolumesFolder) {
  settings_.SetName = "v";
  AddSource("v.bin", Pattern(500, 1));
  Split(300);
  rebuilt_ = out_;
  for (int run = 1; run <= 2; ++run) {
    window_.Reset();
    const CombineReport report = Combine({Out("v.s1")});
    EXPECT_EQ(report.result, RunResult::Done) << run << ::testing::PrintToString(window_.events);
    EXPECT_FALSE(report.damaged) << run;
    EXPECT_EQ(ReadWholeFile(Out("v.bin")), Pattern(500, 1)) << run;
  }
}

class RemovableCombineTest : public CombineTest {
 protected:
  void SetUp() override {
    CombineTest::SetUp();
    AddSource("a.bin", original_);
    Split(300);  // three volumes
    // Each "disk" holds one volume; the drive starts empty.
    for (int n = 1; n <= 3; ++n) {
      fs::create_directories(root_ / ("disk" + std::to_string(n)));
      fs::rename(Out("set.s" + std::to_string(n)),
                 root_ / ("disk" + std::to_string(n)) / ("set.s" + std::to_string(n)));
    }
    drives_.SetDrive(out_, {DriveRemovable, 0, true});
    window_.onPrompt = [this](int) {
      ++inserted_;
      for (const auto& entry : fs::directory_iterator(out_)) fs::remove(entry.path());
      const fs::path disk = root_ / ("disk" + std::to_string(inserted_));
      if (fs::exists(disk)) {
        for (const auto& entry : fs::directory_iterator(disk)) {
          fs::copy_file(entry.path(), fs::path(out_) / entry.path().filename());
        }
      }
    };
  }
  const std::string original_ = Pattern(600, 4);
  int inserted_ = 0;
};

TEST_F(RemovableCombineTest, AsksForTheFirstThenTheNextDisks) {
  const CombineReport report = Combine({Out("set.s1")});
  EXPECT_EQ(report.result, RunResult::Done) << ::testing::PrintToString(window_.events);
  // The first prompt asks for the first disk, every later one for the next.
  EXPECT_EQ(window_.prompts, (std::vector<int>{1, 2, 2}));
  EXPECT_EQ(ReadWholeFile(Rebuilt("a.bin")), original_);
}

TEST_F(RemovableCombineTest, CancelDuringAPromptNamesTheMissingVolumes) {
  window_.onPrompt = [this, insert = window_.onPrompt](int disk) {
    if (inserted_ == 2) {
      control_.Terminate();
      return;
    }
    insert(disk);
  };
  const CombineReport report = Combine({Out("set.s1")});
  EXPECT_EQ(report.result, RunResult::Cancelled);
  EXPECT_TRUE(window_.AskedStartingWith("The set of " + Out("set.s1") +
                                        " is incomplete; missing: every volume after 2."));
  EXPECT_EQ(window_.events.back(), "done");
}

}  // namespace
}  // namespace kelvane::testing
