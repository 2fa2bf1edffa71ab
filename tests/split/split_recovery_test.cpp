// Recovery data volumes: the ranges of a recovery record cut from the intact file.

#include <gtest/gtest.h>

#include "formats/crc32.h"
#include "formats/recovery_record.h"
#include "split/recovery_job.h"
#include "split_fixture.h"

namespace kelvane::testing {
namespace {

// The intact file is built once per test. Its CRC is stored because every recovery piece must
// carry the CRC of the whole intact file, not the CRC of its own range.
class RecoverySplitTest : public SplitTest {
 protected:
  void SetUp() override {
    SplitTest::SetUp();
    // 2 << 20 is 2097152 bytes. Ranges are checked against this size: 2097000 plus 1000 gives
    // 2098000, which lies past the end.
    intact_ = Pattern(2 << 20, 8);
    original_ = AddSource("movie.bin", intact_);
    UpdateCRC32(intact_.data(), intact_.size(), crc_, true, true);
    // MaxVolumeSize bounds everything a volume holds, including its records and piece headers.
    // IOBlockSize is also the length given to a range whose length does not parse.
    settings_.MaxVolumeSize = 1457664;
    settings_.IOBlockSize = 16384;
  }

  // Each call replaces job_ and the operation settings, so one test can run several recoveries in
  // a row. Execute runs the whole split on the calling thread before Report is read.
  SplitReport Recover(std::vector<std::string> ranges) {
    // "/home/user/" is the damaged copy's folder. Each piece's FileName is that folder joined with
    // the target name, for example "/home/user/movie.bin".
    job_ = RecoveryJob{original_, "/home/user/", "movie.bin", std::move(ranges)};
    settings_.OperationType = kOperationRecoveryVolumes;
    settings_.SetName = "movie";
    RecoveryItems items(job_, settings_.IOBlockSize);
    SplitEnvironment environment = Environment();
    environment.items = &items;
    TSplitThread worker(settings_, environment);
    worker.Execute();
    return worker.Report();
  }

  std::string intact_;
  std::string original_;
  std::uint32_t crc_ = 0;
  RecoveryJob job_;
};

TEST_F(RecoverySplitTest, TwoRangesInOneVolume) {
  // Both ranges fit in one 1457664-byte volume. SetSize is their sum, 16384 + 16384 = 32768.
  const SplitReport report = Recover({"1=0,16384", "2=1048576,16384"});
  ASSERT_EQ(report.result, RunResult::Done) << ::testing::PrintToString(window_.events);
  ASSERT_EQ(report.volumes, std::vector<std::string>{Out("movie.s1")});
  const std::string bytes = ReadWholeFile(Out("movie.s1"));
  MemoryFile file(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  VolumeWalker walker(file);
  ASSERT_EQ(walker.Open(), HeaderOk);
  EXPECT_EQ(walker.Info().SetKind, SetKindRecovery);
  EXPECT_EQ(walker.Info().SetSize, 32768);
  EXPECT_EQ(walker.Info().LastVolume, 1);
  // Pieces follow the order of the range lines. Each one must hold exactly the intact bytes at its
  // offset.
  for (const std::int64_t offset : {0, 1048576}) {
    ASSERT_TRUE(walker.Next());
    const TSmartCombine& piece = walker.Piece().recovery;
    EXPECT_EQ(piece.PieceOffset, offset);
    EXPECT_EQ(piece.PieceSize, 16384);
    EXPECT_EQ(piece.FileCRC, crc_);
    EXPECT_EQ(piece.FileName, "/home/user/movie.bin");
    // dataOffset is where the piece's bytes begin inside the volume file.
    EXPECT_EQ(bytes.substr(static_cast<std::size_t>(walker.Piece().dataOffset), 16384),
              intact_.substr(static_cast<std::size_t>(offset), 16384));
  }
  EXPECT_FALSE(walker.Next());
  EXPECT_TRUE(window_.AskedStartingWith("Recovery volume(s) has been generated successfully!"));
}

TEST_F(RecoverySplitTest, RangeGoesOnInTheNextVolumeFromWhereItStopped) {
  // A range as long as the whole capacity cannot fit in one volume once the records and a piece
  // header take their share.
  const SplitReport report = Recover({"1=100,1457664"});
  ASSERT_EQ(report.result, RunResult::Done);
  ASSERT_EQ(report.volumes.size(), 2u);
  const ReadVolume first = ReadVolumeFile(Out("movie.s1"));
  const std::string second = ReadWholeFile(Out("movie.s2"));
  MemoryFile file(std::vector<std::uint8_t>(second.begin(), second.end()));
  VolumeWalker walker(file);
  ASSERT_EQ(walker.Open(), HeaderOk);
  ASSERT_TRUE(walker.Next());
  // Volume 1 holds the capacity minus kRecordsSize minus one piece header for this file name.
  // Volume 2 picks up at 100 + inFirst with the remaining length.
  const std::int64_t inFirst = 1457664 - kRecordsSize - SmartCombineSize("/home/user/movie.bin");
  EXPECT_EQ(walker.Piece().recovery.PieceOffset, 100 + inFirst);
  EXPECT_EQ(walker.Piece().recovery.PieceSize, 1457664 - inFirst);
  // The second volume is the last one of the set.
  EXPECT_EQ(walker.Info().LastVolume, 1);
}

// A length that is no number takes one block; a range whose offset is no number, or that the
// intact file does not hold, is in no volume and is named: the others still go into volumes, and
// the run never calls itself a success.
TEST_F(RecoverySplitTest, RangesThatCannotBeUsedAreNamed) {
  // "1=5,many" gets 16384 bytes, and "3=0,10" is used as given. "2=x,10" is reported as its whole
  // line. "4=2097000,1000" runs past the 2097152-byte file and is reported without its key, as
  // "2097000,1000".
  const SplitReport report = Recover({"1=5,many", "2=x,10", "3=0,10", "4=2097000,1000"});
  ASSERT_EQ(report.result, RunResult::Done);
  EXPECT_EQ(report.unusableRanges, (std::vector<std::string>{"2=x,10", "2097000,1000"}));
  const std::string bytes = ReadWholeFile(Out("movie.s1"));
  MemoryFile file(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  VolumeWalker walker(file);
  ASSERT_EQ(walker.Open(), HeaderOk);
  // Only keys 1 and 3 become pieces, in key order.
  for (const std::int64_t size : {16384, 10}) {
    ASSERT_TRUE(walker.Next());
    EXPECT_EQ(walker.Piece().recovery.PieceSize, size);
  }
  EXPECT_FALSE(walker.Next());
  // Any unusable range suppresses the success message. The names are listed instead, separated by
  // "\r\n".
  EXPECT_FALSE(window_.AskedStartingWith("Recovery volume(s) has been generated successfully!"));
  EXPECT_TRUE(window_.AskedStartingWith("These ranges of the record could not be taken from " +
                                        original_ +
                                        "; no recovery volume holds them:\r\n2=x,10"
                                        "\r\n2097000,1000"));
}

// A run that writes no recovery volume at all has failed, and says why.
TEST_F(RecoverySplitTest, NoUsableRangeIsAFailure) {
  // Each range list fails alone: one runs past the end, the next has lengths of INT64_MAX, and the
  // last has an offset that does not parse. In every case no range is usable, so no volume is
  // written.
  for (const std::vector<std::string>& ranges :
       {std::vector<std::string>{"1=2097000,1000"},
        std::vector<std::string>{"1=0,9223372036854775807", "2=0,9223372036854775807"},
        std::vector<std::string>{"1=x,10"}}) {
    SCOPED_TRACE(ranges.front());
    // The window is cleared so that AskedStartingWith sees only this run's messages.
    window_.Reset();
    const SplitReport report = Recover(ranges);
    EXPECT_EQ(report.result, RunResult::Failed);
    EXPECT_TRUE(report.volumes.empty());
    EXPECT_TRUE(window_.AskedStartingWith("No recovery volume was written"));
    EXPECT_FALSE(window_.AskedStartingWith("Recovery volume(s) has been generated"));
  }
}

// The intact file is an input like any source: no recovery volume is written over it, whether it
// has a volume's name in the destination or another name for it does.
TEST_F(RecoverySplitTest, RecoveryVolumesNeverReplaceTheIntactFile) {
  const struct {
    const char* scenario;
    bool hardLink;  // the intact file stays in src/ and a link to it takes the volume's name
  } cases[] = {{"the intact file is named like volume 1", false},
               {"a link to the intact file is named like volume 1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    window_.Reset();
    // Each case starts from an empty destination folder.
    fs::remove_all(out_);
    fs::create_directories(out_);
    // original_ is pointed at the destination copy in one case, so its source path is kept here
    // and restored after the run.
    const std::string inSource = original_;
    if (c.hardLink) {
      // The volume's name is a second name for the source file itself. This must be refused just
      // like a plain copy.
      fs::create_hard_link(inSource, Out("movie.s1"));
    } else {
      WriteWholeFile(Out("movie.s1"), intact_);
      original_ = Out("movie.s1");
    }
    const SplitReport report = Recover({"1=0,100"});
    original_ = inSource;
    EXPECT_EQ(report.result, RunResult::Failed);
    // On failure, the first message asked is printed to explain it.
    EXPECT_TRUE(window_.AskedStartingWith("Cannot split: ")) << window_.asked.at(0).text;
    // The file at the volume's name must keep the intact bytes after the run.
    EXPECT_EQ(ReadWholeFile(Out("movie.s1")), intact_);
    EXPECT_FALSE(window_.AskedStartingWith("Recovery volume(s) has been generated"));
  }
}

// Ranges are looked up by key, whatever their order; the first of two lines with one key counts.
TEST_F(RecoverySplitTest, RangesAreTakenByTheirKeys) {
  // The first "1=" line wins, so key 1 is {100,10}. "3=," has no offset.
  const SplitReport report = Recover({"2=300,20", "1=100,10", "1=5000,5", "3=,"});
  ASSERT_EQ(report.result, RunResult::Done);
  const ReadVolume volume = ReadVolumeFile(Out("movie.s1"));
  // SetSize adds the length of every line: the duplicate's 5 and 16384 for key 3's empty length
  // are both counted. Only 30 bytes become pieces.
  EXPECT_EQ(volume.info.SetSize, 20 + 10 + 5 + 16384);
  std::vector<std::pair<std::int64_t, std::int64_t>> pieces;
  const std::string bytes = ReadWholeFile(Out("movie.s1"));
  MemoryFile file(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  VolumeWalker walker(file);
  ASSERT_EQ(walker.Open(), HeaderOk);
  while (walker.Next()) {
    pieces.emplace_back(walker.Piece().recovery.PieceOffset, walker.Piece().recovery.PieceSize);
  }
  // Key 3 has no offset: it is named, and is no piece.
  EXPECT_EQ(pieces, (std::vector<std::pair<std::int64_t, std::int64_t>>{{100, 10}, {300, 20}}));
  // The ignored duplicate "1=5000,5" is not reported; only the line without an offset is.
  EXPECT_EQ(report.unusableRanges, std::vector<std::string>{"3=,"});
}

TEST(RecoveryIntakeTest, ChecksTheRecordAndTheIntactFile) {
  const std::string folder = ::testing::TempDir() + "kelva-intake/";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string record = folder + "Movie.qzr";
  // The record names the damaged copy's full path and two ranges. The ranges become "1=0,10" and
  // "2=20,5", with keys counted from 1.
  ASSERT_EQ(AppendToRecoveryRecord(record, "/home/user/Movie.BIN", {{0, 10}, {20, 5}}),
            ProfileError::kNone);
  // first is the answer given to the opening OK/Cancel box. message, when not null, is the last
  // text shown.
  struct Case {
    const char* scenario;
    std::string original;
    MessageAnswer first;
    bool accepted;
    const char* message;
  } cases[] = {
      {"names alike but for case", "/mnt/safe/movie.bin", MessageAnswer::Ok, true, nullptr},
      {"another file", "/mnt/safe/other.bin", MessageAnswer::Ok, false,
       "Recovery terminated: names doesn't match."},
      {"no intact file chosen", "", MessageAnswer::Ok, false, "Recovery terminated by user"},
      {"declined at the start", "/mnt/safe/movie.bin", MessageAnswer::Cancel, false, nullptr},
      {"the damaged copy itself", "/home/user/Movie.BIN", MessageAnswer::Ok, false,
       "/home/user/Movie.BIN is the damaged copy this record describes, not the intact original: "
       "recovery volumes made from it would repair nothing. Choose the intact file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    ScriptedWindow window;
    // Only OK/Cancel boxes get the scripted answer; every other box is answered Ok.
    window.answer = [&](const MessageRequest& box) {
      return box.buttons == MessageButtons::OkCancel ? c.first : MessageAnswer::Ok;
    };
    TSettingsRecord settings;
    // The first callable ignores its argument and returns the chosen intact file; the second
    // returns the destination.
    const RecoveryChoices asking{[&](const std::string&) { return std::string(c.original); },
                                 [] { return std::string("/tmp/out"); }};
    const RecoveryIntakeResult result = RecoveryIntake(record, asking, settings, window);
    EXPECT_EQ(result.accepted, c.accepted);
    // The opening description is shown in every case, even the ones declined or refused later. It
    // uses the record's own spelling, 'Movie.BIN'.
    EXPECT_TRUE(window.asked.at(0).text.starts_with(
        "This recovery header will correct transfer errors for 'Movie.BIN' file."));
    if (c.message != nullptr) {
      EXPECT_EQ(window.asked.back().text, c.message);
    }
    if (c.accepted) {
      EXPECT_EQ(settings.OperationType, kOperationRecoveryVolumes);
      EXPECT_EQ(settings.SetName, "movie");
      // A trailing separator is added to the chosen destination.
      EXPECT_EQ(settings.DestinationPath, "/tmp/out/");
      // The job writes into the damaged copy's folder and keeps the record's spelling of the
      // target name.
      EXPECT_EQ(result.job.destination, "/home/user/");
      EXPECT_EQ(result.job.targetName, "Movie.BIN");
      EXPECT_EQ(result.job.errors, (std::vector<std::string>{"1=0,10", "2=20,5"}));
    }
  }
  // The command line names the intact file: nothing is asked before the checks.
  {
    ScriptedWindow named;
    TSettingsRecord settings;
    // This overload takes the intact file and destination as strings, so no window opens when the
    // checks pass.
    EXPECT_TRUE(
        RecoveryIntake(record, "/mnt/safe/movie.bin", "/tmp/out", settings, named).accepted);
    EXPECT_TRUE(named.asked.empty());
  }
  ScriptedWindow window;
  TSettingsRecord settings;
  // A record file that does not exist ends the intake with one message.
  EXPECT_FALSE(RecoveryIntake(folder + "missing.qzr", "/x", "/y", settings, window).accepted);
  EXPECT_EQ(window.asked.at(0).text, "Recovery terminated: failed to create recovery data.");

  // A record that names the damaged copy's folder by no full path: volumes made from it could
  // never be applied, so none are made.
  const std::string relative = folder + "Relative.qzr";
  // The record is written by hand because its DestinationPath, "home/user", is not absolute.
  ProfileFile text;
  text.WriteString("Kelvane Recovery", "OriginalFilename", "Movie.BIN");
  text.WriteString("Kelvane Recovery", "DestinationPath", "home/user");
  text.WriteString("Errors", "1", "0,10");
  ASSERT_EQ(text.Save(relative), ProfileError::kNone);
  ScriptedWindow refusing;
  EXPECT_FALSE(RecoveryIntake(relative, "/mnt/safe/movie.bin", "/y", settings, refusing).accepted);
  EXPECT_TRUE(
      refusing.AskedStartingWith("The recovery record names the folder of the damaged "
                                 "copy as \"home/user\", which is no full path"));
}

// A window asks for the intact file only after the user agreed, and for the destination only once
// the names match: nobody picks a folder for a recovery that is already refused.
TEST(RecoveryIntakeTest, AsksForEachChoiceOnlyWhenItIsNeeded) {
  const std::string folder = ::testing::TempDir() + "kelva-intake-choices/";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string record = folder + "Movie.qzr";
  ASSERT_EQ(AppendToRecoveryRecord(record, "/home/user/Movie.BIN", {{0, 10}}), ProfileError::kNone);
  struct Case {
    const char* scenario;
    MessageAnswer first;
    std::string original;
    std::string destination;
    // Choices are listed in the order the callbacks are called. An empty list means nothing was
    // asked.
    std::vector<std::string> asked;  // the choices requested, in order
    bool accepted;
  } cases[] = {
      {"declined", MessageAnswer::Cancel, "/a/movie.bin", "/out", {}, false},
      {"no intact file", MessageAnswer::Ok, "", "/out", {"original"}, false},
      {"names differ", MessageAnswer::Ok, "/a/other.bin", "/out", {"original"}, false},
      {"no destination", MessageAnswer::Ok, "/a/movie.bin", "", {"original", "destination"}, false},
      {"accepted", MessageAnswer::Ok, "/a/movie.bin", "/out", {"original", "destination"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    ScriptedWindow window;
    window.answer = [&](const MessageRequest& box) {
      return box.buttons == MessageButtons::OkCancel ? c.first : MessageAnswer::Ok;
    };
    std::vector<std::string> asked;
    // Each callback logs its name, so the test can check both order and count.
    const RecoveryChoices choices{[&](const std::string&) {
                                    asked.push_back("original");
                                    return c.original;
                                  },
                                  [&] {
                                    asked.push_back("destination");
                                    return c.destination;
                                  }};
    TSettingsRecord settings;
    EXPECT_EQ(RecoveryIntake(record, choices, settings, window).accepted, c.accepted);
    EXPECT_EQ(asked, c.asked);
    if (c.accepted) {
      EXPECT_EQ(settings.DestinationPath, "/out/");
    }
  }
}

}  // namespace
}  // namespace kelvane::testing
