// Rebuilding sets: volumes in any order, copies and strangers passed over, several sets, failures.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "combine_fixture.h"
#include "formats/coding.h"
#include "shell/message_texts.h"
#include "support/address_limit.h"

namespace kelvane::testing {
namespace {

TEST_F(CombineTest, VolumesInAnyOrderAmongCopiesAndStrangers) {
  const std::string a = Pattern(700, 1), b = Pattern(0, 2), c = Pattern(333, 3);
  AddSource("a.bin", a);
  AddSource("b.bin", b);
  AddSource("c.bin", c);
  Split(300);  // four volumes
  // Volume 1 is listed last, a copy of volume 2 and a volume of another set share the base name.
  fs::rename(Out("set.s1"), Out("set.zz1"));
  fs::copy_file(Out("set.s2"), Out("set.copy2"));
  fs::create_directories(root_ / "other");
  WriteWholeFile(root_ / "other" / "x.bin", Pattern(100, 9));
  {
    TSettingsRecord keep = settings_;
    std::vector<std::string> keepSources = sources_;
    sources_ = {(root_ / "other" / "x.bin").string()};
    drives_.SetDrive((root_ / "other").string(), {DriveFixed, std::int64_t{1} << 40, true});
    settings_.DestinationPath = (root_ / "other").string() + "/";
    Split(300);
    fs::rename(root_ / "other" / "set.s1", Out("set.another"));
    settings_ = keep;
    sources_ = keepSources;
  }

  const CombineReport report = Combine({Out("set.s3")});
  ASSERT_EQ(report.result, RunResult::Done) << ::testing::PrintToString(window_.events);
  EXPECT_FALSE(report.damaged);
  EXPECT_EQ(ReadWholeFile(Rebuilt("a.bin")), a);
  EXPECT_EQ(ReadWholeFile(Rebuilt("b.bin")), b);
  EXPECT_EQ(ReadWholeFile(Rebuilt("c.bin")), c);
  EXPECT_FALSE(fs::exists(Rebuilt("x.bin")));
  EXPECT_TRUE(report.recoveryRecords.empty());
  EXPECT_FALSE(fs::exists(Rebuilt("a.qzr")));
  EXPECT_FALSE(window_.AskedStartingWith(std::string(MessageText(MsgRecoveryRecordWritten))));
  EXPECT_TRUE(window_.prompts.empty());
  EXPECT_EQ(window_.events.back(), "done");
}

TEST_F(CombineTest, SelfJoiningFirstVolume) {
  const std::string a = Pattern(1000, 1);
  AddSource("a.bin", a);
  Split(400);
  // A program in front of volume 1 and its size behind it.
  const std::string stub =
      "\x7F"
      "ELF" +
      std::string(500, 'S');
  std::string trailer(4, '\0');
  EncodeLittleEndian(reinterpret_cast<std::uint8_t*>(trailer.data()),
                     static_cast<std::int32_t>(stub.size()));
  WriteWholeFile(Out("set.exe"), stub + ReadWholeFile(Out("set.s1")) + trailer);
  fs::remove(Out("set.s1"));
  const CombineReport report = Combine({Out("set.exe")});
  EXPECT_EQ(report.result, RunResult::Done) << ::testing::PrintToString(window_.events);
  EXPECT_EQ(ReadWholeFile(Rebuilt("a.bin")), a);
}

TEST_F(CombineTest, SecondSetIsRebuiltAfterAFailedFirstAndYes) {
  AddSource("a.bin", Pattern(500, 1));
  Split(300, kOperationSeparateSplit);
  sources_.clear();
  AddSource("b.bin", Pattern(500, 2));
  Split(300, kOperationSeparateSplit);
  files_.failOpenNameEnds = {"rebuilt/a.bin"};
  const CombineReport report = Combine({Out("a.s1"), Out("b.s2")});
  // The message's own text, then the file and the system's reason on a line of their own.
  EXPECT_TRUE(window_.AskedStartingWith("Unable to open original file. Continue ?\n" +
                                        Rebuilt("a.bin") + ": refused by the test"));
  EXPECT_EQ(ReadWholeFile(Rebuilt("b.bin")), Pattern(500, 2));
  EXPECT_EQ(report.setsDone, 1);
  EXPECT_EQ(report.setsFailed, 1);
  EXPECT_EQ(report.result, RunResult::Failed);
}

TEST_F(CombineTest, NoAfterAFailureEndsTheRun) {
  AddSource("a.bin", Pattern(500, 1));
  Split(300, kOperationSeparateSplit);
  drives_.At(rebuilt_).freeSpace = 100;  // less than the set
  window_.answer = [](const MessageRequest&) { return MessageAnswer::No; };
  const CombineReport report = Combine({Out("a.s1")});
  EXPECT_TRUE(window_.AskedStartingWith("No space available on target drive. Continue ?"));
  EXPECT_EQ(report.result, RunResult::Failed);
  EXPECT_FALSE(fs::exists(Rebuilt("a.bin")));
  EXPECT_EQ(window_.events.back(), "done");
}

// The Location dialog points the search at another folder: the prompt says where it looked, and
// the search goes on where the user pointed, never back to the volume its entry names.
TEST_F(CombineTest, LocationPointsTheSearchElsewhere) {
  AddSource("a.bin", Pattern(600, 4));
  Split(300);  // three volumes
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::rename(Out("set.s2"), elsewhere / "set.s2");
  fs::rename(Out("set.s3"), elsewhere / "set.s3");
  drives_.SetDrive(elsewhere.string(), {DriveFixed, std::int64_t{1} << 40, true});
  std::vector<std::string> searched;
  window_.onPrompt = [&](int) {
    ASSERT_NE(worker_, nullptr);
    searched.push_back(worker_->SearchedVolume());
    EXPECT_FALSE(worker_->SearchesRemovableDrive());
    if (searched.size() > 2) control_.Terminate();  // the search went back: never ends
    worker_->RestartSearch((elsewhere / "set.s2").string());
  };
  const CombineReport report = Combine({Out("set.s1")});
  EXPECT_EQ(report.result, RunResult::Done) << ::testing::PrintToString(window_.events);
  EXPECT_EQ(searched, std::vector<std::string>{Out("set.s1")});
  EXPECT_EQ(ReadWholeFile(Rebuilt("a.bin")), Pattern(600, 4));
}

TEST_F(CombineTest, CompleteSetCutsAnOlderLongerFile) {
  AddSource("a.bin", Pattern(500, 1));
  Split(300);
  WriteWholeFile(Rebuilt("a.bin"), std::string(5000, 'x'));
  EXPECT_EQ(Combine({Out("set.s1")}).result, RunResult::Done);
  EXPECT_EQ(ReadWholeFile(Rebuilt("a.bin")), Pattern(500, 1));
}

TEST_F(CombineTest, LaunchIsOfferedForUndamagedFilesOnly) {
  AddSource("a.bin", Pattern(100, 1));
  AddSource("b.bin", Pattern(100, 2));
  Split(1000);
  std::string bytes = ReadWholeFile(Out("set.s1"));
  bytes[bytes.size() - 1] ^= 0x40;  // the last byte of b.bin
  WriteWholeFile(Out("set.s1"), bytes);
  settings_.LaunchAfterRecombine = kTrue;
  Combine({Out("set.s1")});
  EXPECT_TRUE(window_.AskedStartingWith("Launch combined file(s)?"));
  EXPECT_EQ(launched_, std::vector<std::string>{Rebuilt("a.bin")});
}

// The refused name is told as text: a line break in it cannot add a line to the message.
TEST_F(CombineTest, PieceNamesThatAreNoPlainNamesAreRefused) {
  const std::pair<std::string, std::string> cases[] = {
      {"../escape.bin", "../escape.bin"},
      {"/etc/passwd", "/etc/passwd"},
      {"sub/dir.bin", "sub/dir.bin"},
      {"..", ".."},
      {"a\nAll files were rebuilt.", "a\\x0AAll files were rebuilt."},
  };
  for (const auto& [name, shown] : cases) {
    SCOPED_TRACE(name);
    WriteWholeFile(Out("evil.s1"), VolumeBuilder(VolumeInfo({}, SetKindSolid, 1, true, 4))
                                       .Piece(TFileHeader{4, 0, 4, 0, name}, "evil")
                                       .Text());
    window_.Reset();
    const CombineReport report = Combine({Out("evil.s1")});
    EXPECT_EQ(report.result, RunResult::Failed);
    EXPECT_TRUE(window_.AskedStartingWith("The volume " + Out("evil.s1") + " names the file \"" +
                                          shown + "\", which is not a plain file name"));
    EXPECT_TRUE(fs::is_empty(rebuilt_));
    EXPECT_FALSE(fs::exists(root_ / "escape.bin"));
  }
}

TEST_F(CombineTest, ARebuiltFileIsNeverAVolumeStillToBeRead) {
  // A set named v holding a file named v.s2, rebuilt into the volumes' own folder.
  settings_.SetName = "v";
  AddSource("v.s2", Pattern(500, 1));
  Split(300);
  drives_.SetDrive(out_, {DriveFixed, std::int64_t{1} << 40, true});
  const std::string volume2 = ReadWholeFile(Out("v.s2"));
  rebuilt_ = out_;
  const CombineReport report = Combine({Out("v.s1")});
  EXPECT_EQ(report.result, RunResult::Failed);
  EXPECT_TRUE(
      window_.AskedStartingWith("The file " + Out("v.s2") + " is one of the volumes being read."));
  EXPECT_EQ(ReadWholeFile(Out("v.s2")), volume2);
}

TEST_F(CombineTest, ARebuiltFileIsNeverOneOfTheVolumes) {
  const std::string bytes = VolumeBuilder(VolumeInfo({}, SetKindSolid, 1, true, 4))
                                .Piece(TFileHeader{4, 0, 4, 0, "self.s1"}, "data")
                                .Text();
  WriteWholeFile(Out("self.s1"), bytes);
  drives_.SetDrive(out_, {DriveFixed, std::int64_t{1} << 40, true});
  combineSources_ = {Out("self.s1")};
  settings_.OperationType = kOperationCombine;
  rebuilt_ = out_;  // rebuilding into the volumes' own folder
  const CombineReport report = Combine({Out("self.s1")});
  EXPECT_EQ(report.result, RunResult::Failed);
  EXPECT_TRUE(window_.AskedStartingWith("The file " + Out("self.s1") +
                                        " is one of the volumes being read."));
  EXPECT_EQ(ReadWholeFile(Out("self.s1")), bytes);
}

// Each rebuilt file gives its descriptor up between pieces and once it is in place: a set of
// more files than a process may hold open is rebuilt whole.
TEST_F(CombineTest, ASetOfMoreFilesThanDescriptorsIsRebuilt) {
  constexpr int kFiles = 300;
  const auto bytesOf = [](int i) { return Pattern(1, i); };
  for (int i = 0; i < kFiles; ++i) AddSource("f" + std::to_string(i), bytesOf(i));
  Split(1 << 20);
  rlimit few{};
  few.rlim_cur = few.rlim_max = 64;
  EXPECT_EXIT(
      {
        if (setrlimit(RLIMIT_NOFILE, &few) != 0) std::_Exit(2);
        const CombineReport report = Combine({Out("set.s1")});
        int rebuilt = 0;
        for (int i = 0; i < kFiles; ++i) {
          rebuilt += ReadWholeFile(Rebuilt("f" + std::to_string(i))) == bytesOf(i) ? 1 : 0;
        }
        if (report.result != RunResult::Done || rebuilt != kFiles) {
          std::fprintf(stderr, "%d rebuilt; %s\n", rebuilt,
                       ::testing::PrintToString(window_.events).c_str());
          std::_Exit(1);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A transfer the memory cannot hold ends the set with a message that says so; nothing is left
// under the file's name. The combine runs in a child whose address space may grow by 8 MiB.
TEST_F(CombineTest, ATransferTheMemoryCannotHoldIsAMessage) {
  if (!kAddressLimitsWork) GTEST_SKIP() << "a sanitizer's address space cannot be capped";
  const std::string path = AddSource("data.bin", "");
  ASSERT_EQ(truncate(path.c_str(), 40 << 20), 0);
  Split(std::int64_t{64} << 20);
  settings_.IOBlockSize = 16 << 20;
  EXPECT_EXIT(
      {
        if (!LimitAddressSpaceGrowth(8 << 20)) std::_Exit(2);
        const CombineReport report = Combine({Out("set.s1")});
        const bool said = window_.AskedStartingWith(
            "Critical error during combine operation. Continue ?\nThere is not enough memory for a "
            "transfer of 16777216 bytes.");
        const bool ok =
            report.result == RunResult::Failed && said && !fs::exists(Rebuilt("data.bin"));
        if (!ok) std::fprintf(stderr, "%s\n", ::testing::PrintToString(window_.events).c_str());
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kelvane::testing
