// How a split ends when something goes wrong, is cancelled or held: nothing lost, nothing
// reported as done that was not, every message before the run is over.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <thread>

#include "split_fixture.h"
#include "support/address_limit.h"

namespace kelvane::testing {
namespace {

bool Contains(const std::vector<std::string>& events, const std::string& prefix) {
  return std::any_of(events.begin(), events.end(),
                     [&](const std::string& e) { return e.starts_with(prefix); });
}

// The run's last word is "done", after every message.
void ExpectDoneLast(const ScriptedWindow& window) {
  ASSERT_FALSE(window.events.empty());
  EXPECT_EQ(window.events.back(), "done");
  EXPECT_EQ(std::count(window.events.begin(), window.events.end(), "done"), 1);
}

TEST_F(SplitTest, OutputsThatWouldCollideAreRefusedBeforeAnyVolume) {
  const struct {
    const char* scenario;
    std::uint16_t type;
    std::vector<std::pair<std::string, std::string>> sources;  // path under src/ or out/, bytes
    bool uuencode;
    std::string message;
  } cases[] = {
      {"separate split, same base name",
       kOperationSeparateSplit,
       {{"src/report.doc", "a"}, {"src/report.xls", "b"}},
       false,
       "Cannot split: \"report.doc\" and \"report.xls\" would both be written as report.s1."},
      {"solid split, same name in two folders",
       kOperationSolidSplit,
       {{"src/one/a.txt", "a"}, {"src/two/a.txt", "b"}},
       false,
       "Cannot split: two sources are named \"a.txt\""},
      {"solid split, a source named like a volume",
       kOperationSolidSplit,
       {{"out/set.s2", "a"}},
       false,
       "Cannot split: the volumes would overwrite the source file"},
      {"binary split, a batch file as its own source",
       kOperationBinarySplit,
       {{"out/run.bat", "a"}},
       false,
       "Cannot split: the volumes would overwrite the source file"},
      {"uuencoded solid split, a source named like a part",
       kOperationSolidSplit,
       {{"src/a.txt", "a"}, {"out/set1.uue", "b"}},
       true,
       "Cannot split: the volumes would overwrite the source file " + Out("set1.uue")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    fs::remove_all(root_);
    fs::create_directories(root_ / "out");
    sources_.clear();
    window_.asked.clear();
    settings_.OperationType = c.type;
    settings_.DoUUE = c.uuencode ? kTrue : kFalse;
    for (const auto& [path, bytes] : c.sources) {
      fs::create_directories((root_ / path).parent_path());
      WriteWholeFile(root_ / path, bytes);
      sources_.push_back((root_ / path).string());
    }
    const auto before = std::distance(fs::directory_iterator(out_), fs::directory_iterator());
    EXPECT_EQ(RunSplit().result, RunResult::Failed);
    EXPECT_TRUE(window_.AskedStartingWith(c.message));
    EXPECT_EQ(std::distance(fs::directory_iterator(out_), fs::directory_iterator()), before);
  }
}

// The volumes would carry the source's name, which combine, list and the stub refuse when it is
// no plain name: such a set could never be rebuilt, so the split refuses the source before it
// writes anything, and names it with its control characters shown escaped. Binary slices carry
// no name.
TEST_F(SplitTest, SourceNamesThatVolumesCannotCarryAreRefused) {
  const struct {
    std::uint16_t type;
    const char* name;
    const char* shown;
    RunResult result;
  } cases[] = {
      {kOperationSolidSplit, "evil\x1B]0;owned\x07.txt", "evil\\x1B]0;owned\\x07.txt",
       RunResult::Failed},
      {kOperationSeparateSplit, "back\\slash.bin", "back\\slash.bin", RunResult::Failed},
      {kOperationSolidSplit, "tab\tbed.bin", "tab\\x09bed.bin", RunResult::Failed},
      {kOperationBinarySplit, "evil\x1B[2J.bin", "", RunResult::Done},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out_);
    fs::create_directories(out_);
    sources_.clear();
    window_.Reset();
    settings_.OperationType = c.type;
    AddSource(c.name, "data");
    const SplitReport report = RunSplit();
    EXPECT_EQ(report.result, c.result);
    if (c.result == RunResult::Failed) {
      EXPECT_EQ(window_.asked.at(0).text,
                "Cannot split " + (root_ / "src").string() + "/" + c.shown +
                    ": its name holds a control character or a backslash, which the volumes "
                    "cannot carry; no combine could rebuild the file from them.");
      EXPECT_TRUE(fs::is_empty(out_));
      EXPECT_TRUE(report.volumes.empty());
    }
  }
}

TEST_F(SplitTest, TooSmallAVolumeSizeIsRefused) {
  settings_.MaxVolumeSize = kRecordsSize + FileHeaderSize("a.bin");  // no room for data
  AddSource("a.bin", "data");
  EXPECT_EQ(RunSplit().result, RunResult::Failed);
  EXPECT_TRUE(window_.AskedStartingWith("The maximum volume size of 80 bytes is too small"));
  EXPECT_TRUE(fs::is_empty(out_));
}

TEST_F(SplitTest, FailedVolumeWriteIsACriticalErrorAndOffersNoSource) {
  settings_.MoveFiles = kTrue;
  AddSource("a.bin", Pattern(100, 1));
  AddSource("b.bin", Pattern(5000, 2));
  files_.faultsByNameEnd["set.s1"] = {.failWriteAt = 1000};
  EXPECT_EQ(RunSplit().result, RunResult::Failed);
  EXPECT_TRUE(
      window_.AskedStartingWith("Critical error during split operation.\r\nUnable to "
                                "write volume file " +
                                Out("set.s1") + "."));
  EXPECT_FALSE(window_.AskedStartingWith("Delete file"));
  for (const std::string& source : sources_) EXPECT_TRUE(fs::exists(source));
  ExpectDoneLast(window_);
}

TEST_F(SplitTest, SourceThatShrankIsReportedNotWaitedFor) {
  AddSource("a.bin", Pattern(5000, 1));
  files_.faultsByNameEnd["a.bin"] = {.endReadAt = 1000};
  EXPECT_EQ(RunSplit().result, RunResult::Failed);
  EXPECT_TRUE(
      window_.AskedStartingWith("Critical error during split operation.\r\nThe source "
                                "file " +
                                sources_[0] + " became shorter while it was being split."));
  ExpectDoneLast(window_);
}

TEST_F(SplitTest, ReadBackThatDiffersFailsTheRun) {
  settings_.VerifyDiskWrites = kTrue;
  AddSource("a.bin", Pattern(500, 1));
  files_.faultsByNameEnd["set.s1"] = {.corruptReadBack = true};
  EXPECT_EQ(RunSplit().result, RunResult::Failed);
  EXPECT_TRUE(window_.AskedStartingWith("Read/Write verification has failed. Process finished!"));

  files_.faultsByNameEnd.clear();
  window_.asked.clear();
  EXPECT_EQ(RunSplit().result, RunResult::Done);
}

TEST_F(SplitTest, FixedDriveWithUnknownFreeSpaceEndsTheRun) {
  drives_.SetDrive(out_, {DriveFixed, 0, false});
  AddSource("a.bin", "data");
  EXPECT_EQ(RunSplit().result, RunResult::Failed);
  EXPECT_TRUE(window_.AskedStartingWith("The free space of the destination"));
}

TEST_F(SplitTest, FullFixedDriveCanBeGivenUpOn) {
  drives_.SetDrive(out_, {DriveFixed, 100, true});
  AddSource("a.bin", "data");
  EXPECT_EQ(RunSplit().result, RunResult::Failed);
  EXPECT_TRUE(window_.AskedStartingWith("No space available on target drive."));
  EXPECT_TRUE(fs::is_empty(out_));
}

struct ReplaceCase {
  const char* name;
  MessageAnswer answer;
  RunResult result;
};

class SplitReplaceTest : public SplitTest, public ::testing::WithParamInterface<ReplaceCase> {};

// Every file the planned outputs would replace is asked about before the first byte; Replace
// replaces it as a name (a hard link of it elsewhere keeps its bytes), anything else keeps it.
TEST_P(SplitReplaceTest, ExistingVolumesAreAskedAboutBeforeTheFirstByte) {
  const ReplaceCase& c = GetParam();
  {
    settings_.MaxVolumeSize = 200;
    const std::string old = "old contents that are longer than nothing";
    WriteWholeFile(Out("set.s1"), old);
    WriteWholeFile(Out("set.s2"), old);
    fs::create_hard_link(Out("set.s1"), root_ / "hard-link");
    AddSource("a.bin", Pattern(300, 1));
    std::vector<std::string> asked;
    window_.answer = [&](const MessageRequest& box) {
      if (box.buttons != MessageButtons::ReplaceQuestion) return MessageAnswer::Ok;
      // Asked before anything of the run exists.
      EXPECT_EQ(ReadWholeFile(Out("set.s1")), old);
      asked.push_back(box.replaces);
      return c.answer;
    };
    EXPECT_EQ(RunSplit().result, c.result);
    const std::vector<std::string> expected = c.answer == MessageAnswer::Yes
                                                  ? std::vector{Out("set.s1"), Out("set.s2")}
                                                  : std::vector{Out("set.s1")};
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(ReadWholeFile(root_ / "hard-link"), old);
    if (c.result == RunResult::Done) {
      const std::string data = ReadVolumeFile(Out("set.s1")).pieces.at(0).data;
      EXPECT_FALSE(data.empty());
      EXPECT_EQ(data, Pattern(300, 1).substr(0, data.size()));
    } else {
      EXPECT_EQ(ReadWholeFile(Out("set.s1")), old);
      EXPECT_EQ(ReadWholeFile(Out("set.s2")), old);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SplitReplaceTest,
    ::testing::Values(ReplaceCase{"replace", MessageAnswer::Yes, RunResult::Done},
                      ReplaceCase{"replace_all", MessageAnswer::ReplaceAll, RunResult::Done},
                      ReplaceCase{"keep", MessageAnswer::No, RunResult::Failed},
                      ReplaceCase{"cancel", MessageAnswer::Cancel, RunResult::Cancelled}),
    [](const auto& param) { return std::string(param.param.name); });

// A folder, a FIFO or a device where an output goes is never replaced: the run stops before it
// writes anything, naming it.
TEST_F(SplitTest, OutputNameThatIsNoRegularFileIsRefusedBeforeAnyVolume) {
  settings_.OperationType = kOperationSeparateSplit;
  AddSource("a.bin", Pattern(100, 1));
  fs::create_directories(Out("set.qzc"));
  ASSERT_EQ(mkfifo(Out("a.s1").c_str(), 0600), 0);
  EXPECT_EQ(RunSplit().result, RunResult::Failed);
  EXPECT_TRUE(window_.AskedStartingWith(Out("a.s1") + " is not a regular file"));
  EXPECT_TRUE(fs::is_fifo(Out("a.s1")));
  EXPECT_TRUE(fs::is_directory(Out("set.qzc")));
}

TEST_F(SplitTest, VolumeThatCannotBeOpenedCanGoElsewhere) {
  AddSource("a.bin", Pattern(100, 1));
  fs::create_directories(root_ / "other");
  drives_.SetDrive((root_ / "other").string(), {DriveFixed, std::int64_t{1} << 40, true});
  files_.failOpenNameEnds = {"out/set.s1"};
  window_.answer = [](const MessageRequest& box) {
    return box.buttons == MessageButtons::AbortRetryIgnore ? MessageAnswer::Retry
                                                           : MessageAnswer::Ok;
  };
  window_.onLocation = [&] { settings_.DestinationPath = (root_ / "other").string() + "/"; };
  const SplitReport report = RunSplit();
  EXPECT_EQ(report.result, RunResult::Done);
  EXPECT_TRUE(window_.AskedStartingWith("Unable to open volume file " + Out("set.s1") + "."));
  EXPECT_EQ(ReadVolumeFile(root_ / "other" / "set.s1").pieces.at(0).data, Pattern(100, 1));
}

TEST_F(SplitTest, SkippedLastSourceStillEndsTheSet) {
  AddSource("a.bin", Pattern(100, 1));
  sources_.push_back((root_ / "src" / "missing.bin").string());
  window_.answer = [](const MessageRequest& box) {
    return box.buttons == MessageButtons::AbortRetryIgnore ? MessageAnswer::Ignore
                                                           : MessageAnswer::Ok;
  };
  const SplitReport report = RunSplit();
  EXPECT_EQ(report.result, RunResult::Failed);  // not everything went into the set
  EXPECT_EQ(report.skippedSources, std::vector<std::string>{sources_[1]});
  const ReadVolume volume = ReadVolumeFile(Out("set.s1"));
  EXPECT_EQ(volume.info.LastVolume, 1);
  EXPECT_EQ(volume.pieces.size(), 1u);
  EXPECT_TRUE(window_.AskedStartingWith("These files were skipped"));
  ExpectDoneLast(window_);
}

TEST_F(SplitTest, SkippedSourceAfterAFullVolumeStillEndsTheSet) {
  settings_.MaxVolumeSize = 300;
  // Volume 1 is exactly full.
  AddSource("a.bin",
            Pattern(static_cast<std::size_t>(300 - kRecordsSize - FileHeaderSize("a.bin")), 1));
  sources_.push_back((root_ / "src" / "missing.bin").string());
  window_.answer = [](const MessageRequest& box) {
    return box.buttons == MessageButtons::AbortRetryIgnore ? MessageAnswer::Ignore
                                                           : MessageAnswer::Ok;
  };
  RunSplit();
  EXPECT_EQ(ReadVolumeFile(Out("set.s1")).info.LastVolume, 1);
}

TEST_F(SplitTest, UuencodedPartsNeverReplaceASource) {
  settings_.DoUUE = kTrue;
  settings_.UUEAfter = kTrue;
  settings_.SetName = "x";
  settings_.MaxVolumeSize = 2000;
  const fs::path source = fs::path(out_) / "x1.uue";
  WriteWholeFile(source, Pattern(5000, 1));
  sources_.push_back(source.string());
  EXPECT_EQ(RunSplit().result, RunResult::Failed);
  EXPECT_TRUE(window_.AskedStartingWith("Cannot split: the volumes would overwrite the source"));
  EXPECT_EQ(ReadWholeFile(source), Pattern(5000, 1));
}

TEST_F(SplitTest, SkippedLastSourceOfASeparateSplitStillPlacesTheCatalog) {
  settings_.OperationType = kOperationSeparateSplit;
  AddSource("a.bin", Pattern(100, 1));
  sources_.push_back((root_ / "src" / "missing.bin").string());
  window_.answer = [](const MessageRequest& box) {
    return box.buttons == MessageButtons::AbortRetryIgnore ? MessageAnswer::Ignore
                                                           : MessageAnswer::Ok;
  };
  RunSplit();
  EXPECT_TRUE(fs::exists(Out("set.qzc")));
}

TEST_F(SplitTest, CatalogThatCannotBePlacedGoesWhereTheUserSays) {
  settings_.OperationType = kOperationSeparateSplit;
  AddSource("a.bin", Pattern(100, 1));
  files_.failOpenNameEnds = {"out/set.qzc"};
  fs::create_directories(root_ / "elsewhere");
  window_.folderAnswer = (root_ / "elsewhere").string();
  const SplitReport report = RunSplit();
  EXPECT_TRUE(window_.AskedStartingWith("Unable to copy external header to " + Out("set.qzc")));
  EXPECT_EQ(report.result, RunResult::Done);
  EXPECT_EQ(report.catalogPath, (root_ / "elsewhere" / "set.qzc").string());
  EXPECT_TRUE(fs::is_regular_file(root_ / "elsewhere" / "set.qzc"));
}

// A separate split promises its catalog: a run that could write it nowhere has failed, and says
// so.
TEST_F(SplitTest, CatalogWrittenNowhereFailsTheRun) {
  settings_.OperationType = kOperationSeparateSplit;
  AddSource("a.bin", Pattern(100, 1));
  files_.failOpenNameEnds = {"set.qzc"};
  const SplitReport report = RunSplit();
  EXPECT_EQ(report.result, RunResult::Failed);
  EXPECT_TRUE(report.catalogPath.empty());
  EXPECT_TRUE(window_.AskedStartingWith("External header was not created."));
  EXPECT_TRUE(fs::exists(Out("a.s1")));  // the set itself is complete
}

TEST_F(SplitTest, MoveModeOffersEachSourceOnceItsVolumesAreClosed) {
  settings_.MoveFiles = kTrue;
  settings_.MaxVolumeSize = 300;
  const std::string a = AddSource("a.bin", Pattern(100, 1));
  const std::string b = AddSource("b.bin", Pattern(400, 2));
  ASSERT_EQ(RunSplit().result, RunResult::Done);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
  // a.bin ends inside volume 1, so it is offered when volume 1 is closed, not before.
  const auto offerA =
      std::find(window_.events.begin(), window_.events.end(), "ask Delete file " + a + "?");
  ASSERT_NE(offerA, window_.events.end());
  EXPECT_TRUE(Contains({window_.events.begin(), offerA}, "file " + b));
}

// Move mode: a source that changed after it was opened is not what its volumes hold. It is kept,
// and the run does not count as done.
TEST_F(SplitTest, MoveModeKeepsASourceThatChangedWhileItWasSplit) {
  const struct {
    const char* scenario;
    std::function<void(const fs::path&)> change;
  } cases[] = {
      {"it grew",
       [](const fs::path& path) {
         std::ofstream(path, std::ios::app | std::ios::binary) << "more";
       }},
      {"it was rewritten in place",
       [](const fs::path& path) {
         std::fstream(path, std::ios::in | std::ios::out | std::ios::binary) << "XYZ";
         // Later than anything the clock's granularity could hide.
         fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
       }},
      {"another file took its name",
       [](const fs::path& path) {
         const fs::path other = path.string() + ".new";
         WriteWholeFile(other, Pattern(3000, 9));
         fs::rename(other, path);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    fs::remove_all(out_);
    fs::create_directories(out_);
    sources_.clear();
    window_.Reset();
    settings_.MoveFiles = kTrue;
    const std::string changed = AddSource("changed.bin", Pattern(3000, 1));
    const std::string kept = AddSource("kept.bin", Pattern(100, 2));
    bool done = false;
    // The source has just been opened when its name is first shown.
    window_.onFileName = [&](const std::string& path) {
      if (path == changed && !done) {
        done = true;
        c.change(changed);
      }
    };
    const SplitReport report = RunSplit();
    EXPECT_EQ(report.result, RunResult::Failed);
    EXPECT_TRUE(window_.AskedStartingWith("The source file " + changed +
                                          " changed while it was being split; it was not "
                                          "deleted."));
    EXPECT_FALSE(window_.AskedStartingWith("Delete file " + changed));
    EXPECT_TRUE(fs::exists(changed));
    EXPECT_FALSE(fs::exists(kept));  // the unchanged one was offered and deleted as usual
    ExpectDoneLast(window_);
  }
}

// Move mode: a source is offered only once everything of it is in place, the batch file of a
// binary split and the catalog of a separate split included.
TEST_F(SplitTest, MoveModeOffersTheSourceAfterItsBatchFileOrCatalog) {
  const struct {
    std::uint16_t type;
    const char* lastOutput;
  } cases[] = {
      {kOperationBinarySplit, "data.bat"},
      {kOperationSeparateSplit, "set.qzc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lastOutput);
    fs::remove_all(out_);
    fs::create_directories(out_);
    sources_.clear();
    window_.Reset();
    settings_.OperationType = c.type;
    settings_.SetName = "set";  // a binary split names its set after the source
    settings_.MoveFiles = kTrue;
    settings_.MaxVolumeSize = 300;
    const std::string source = AddSource("data.bin", Pattern(700, 1));
    bool inPlaceWhenOffered = false;
    window_.answer = [&](const MessageRequest& box) {
      if (box.text == "Delete file " + source + "?") {
        inPlaceWhenOffered = fs::exists(Out(c.lastOutput));
      }
      return box.buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
    };
    ASSERT_EQ(RunSplit().result, RunResult::Done) << ::testing::PrintToString(window_.events);
    EXPECT_TRUE(inPlaceWhenOffered);
    EXPECT_FALSE(fs::exists(source));
  }
}

// The batch file of a binary split goes to the home folder when it cannot go beside the volumes;
// nothing there is ever replaced or written through, and the user learns where it went.
TEST_F(SplitTest, BatchFileFallbackNeverReplacesAFileInTheHomeFolder) {
  const fs::path home = root_ / "home";
  const fs::path batch = home / "data.bat";
  const char* savedHome = std::getenv("HOME");
  const std::string saved = savedHome != nullptr ? savedHome : "";
  ::setenv("HOME", home.c_str(), 1);
  enum class Occupant { kNothing, kFile, kLink };
  for (const Occupant occupant : {Occupant::kNothing, Occupant::kFile, Occupant::kLink}) {
    SCOPED_TRACE(static_cast<int>(occupant));
    fs::remove_all(out_);
    fs::remove_all(home);
    fs::create_directories(out_);
    fs::create_directories(home);
    WriteWholeFile(root_ / "target.txt", "target");
    if (occupant == Occupant::kFile) WriteWholeFile(batch, "mine");
    if (occupant == Occupant::kLink) fs::create_symlink(root_ / "target.txt", batch);
    sources_.clear();
    window_.Reset();
    settings_.OperationType = kOperationBinarySplit;
    settings_.MaxVolumeSize = 300;
    files_.failOpenNameEnds = {"out/data.bat"};
    AddSource("data.bin", Pattern(700, 1));
    const SplitReport report = RunSplit();
    EXPECT_EQ(ReadWholeFile(root_ / "target.txt"), "target");
    switch (occupant) {
      case Occupant::kNothing:
        EXPECT_EQ(report.batchFiles, std::vector<std::string>{batch.string()});
        EXPECT_TRUE(ReadWholeFile(batch).starts_with("@echo off\r\n"));
        EXPECT_TRUE(window_.AskedStartingWith(
            "The combine batch file could not be written beside the volumes; it was written to " +
            batch.string() + " instead."));
        break;
      case Occupant::kFile:
      case Occupant::kLink:
        EXPECT_TRUE(report.batchFiles.empty());
        EXPECT_EQ(fs::is_symlink(batch), occupant == Occupant::kLink);
        if (occupant == Occupant::kFile) {
          EXPECT_EQ(ReadWholeFile(batch), "mine");
        }
        EXPECT_TRUE(
            window_.AskedStartingWith("Unable to write the combine batch file for data.bin."));
        break;
    }
  }
  files_.failOpenNameEnds.clear();
  if (savedHome != nullptr) {
    ::setenv("HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

// A cancelled split leaves no unfinished volume under a final name; the complete volumes of the
// unfinished set are named, and deleted only on the user's word. The source is never offered.
class SplitCancelTest : public SplitTest, public ::testing::WithParamInterface<MessageAnswer> {};

TEST_P(SplitCancelTest, CancelLeavesNoUnfinishedVolumeAndNamesTheCompleteOnes) {
  const MessageAnswer answer = GetParam();
  {
    settings_.MoveFiles = kTrue;
    settings_.MaxVolumeSize = 1000;
    settings_.IOBlockSize = 100;
    AddSource("a.bin", Pattern(100000, 1));
    window_.onFileName = [this](const std::string&) {
      if (fs::exists(Out("set.s3"))) control_.Terminate();
    };
    window_.onProgress = [this](int, int) {
      if (fs::exists(Out("set.s3"))) control_.Terminate();
    };
    std::string question;
    window_.answer = [&](const MessageRequest& box) {
      if (box.buttons == MessageButtons::YesNo) question = box.text;
      return box.buttons == MessageButtons::YesNo ? answer : MessageAnswer::Ok;
    };
    const SplitReport report = RunSplit();
    EXPECT_EQ(report.result, RunResult::Cancelled);
    EXPECT_NE(question.find("The set is not complete. These volumes were written:\r\n" +
                            Out("set.s1") + "\r\n" + Out("set.s2") + "\r\n" + Out("set.s3")),
              std::string::npos)
        << question;
    EXPECT_FALSE(fs::exists(Out("set.s4")));  // the unfinished one never got its name
    EXPECT_EQ(fs::exists(Out("set.s1")), answer == MessageAnswer::No);
    EXPECT_EQ(report.leftVolumes.size(), answer == MessageAnswer::No ? 3u : 0u);
    for (const auto& entry : fs::directory_iterator(out_)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".kelva-"));
    }
    EXPECT_TRUE(fs::exists(sources_[0]));
    EXPECT_FALSE(window_.AskedStartingWith("Delete file " + sources_[0]));
    ExpectDoneLast(window_);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, SplitCancelTest,
                         ::testing::Values(MessageAnswer::Yes, MessageAnswer::No),
                         [](const auto& param) {
                           return std::string(param.param == MessageAnswer::Yes ? "Delete"
                                                                                : "Keep");
                         });

// The transfer buffer grows with what moves, never past 16 MiB: a few bytes cost no more memory
// under the largest block size than under the smallest, and a transfer the memory cannot hold
// ends the run with a message that says so, not with an exception. Each case runs in a child
// whose address space may grow by only 8 MiB.
TEST_F(SplitTest, TheTransferBufferFitsWhatMovesAndMissingMemoryIsAMessage) {
  if (!kAddressLimitsWork) GTEST_SKIP() << "a sanitizer's address space cannot be capped";
  const struct {
    const char* scenario;
    std::int64_t sourceSize;
    std::int32_t block;
    RunResult result;
  } cases[] = {
      {"a few bytes, the largest block", 3000, 2047 << 20, RunResult::Done},
      {"a transfer of 16 MiB", 40 << 20, 16 << 20, RunResult::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    sources_.clear();
    const std::string path = AddSource("data.bin", "");
    ASSERT_EQ(truncate(path.c_str(), c.sourceSize), 0);
    settings_.IOBlockSize = c.block;
    settings_.MaxVolumeSize = std::int64_t{4} << 30;
    EXPECT_EXIT(
        {
          if (!LimitAddressSpaceGrowth(8 << 20)) std::_Exit(2);
          const SplitReport report = RunSplit();
          const bool said =
              Contains(window_.events, "ask Critical error") &&
              std::any_of(window_.asked.begin(), window_.asked.end(),
                          [](const MessageRequest& box) {
                            return box.text.find(
                                       "not enough memory for a "
                                       "transfer of 16777216 bytes") != std::string::npos;
                          });
          const bool expected = report.result == c.result &&
                                (c.result == RunResult::Done ? report.volumes.size() == 1 : said);
          std::_Exit(expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(SplitTest, CancelBeforeTheStartWritesNothing) {
  AddSource("a.bin", "data");
  control_.Terminate();
  EXPECT_EQ(RunSplit().result, RunResult::Cancelled);
  EXPECT_TRUE(fs::is_empty(out_));
  EXPECT_EQ(window_.events, std::vector<std::string>{"done"});
}

// A hold placed from inside a window call (how a pause or a disk prompt stops the worker) keeps
// the worker at its next check point until released.
TEST_F(SplitTest, HoldStopsTheWorkerUntilReleased) {
  settings_.IOBlockSize = 1024;
  settings_.FlushDiskBuffers = kTrue;  // block by block, so there are many progress calls
  AddSource("a.bin", Pattern(200000, 1));
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  window_.onProgress = [&](int, int) {
    if (window_.progressCalls != 1) return;
    control_.Hold();
    const std::lock_guard lock(mutex);
    held = true;
    changed.notify_all();
  };
  std::thread worker([&] { RunSplit(); });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return held; }));
  }
  // Another hold from outside returns at once: the worker is parked.
  control_.Hold();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(window_.progressCalls, 1);
  control_.Release();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(window_.progressCalls, 1);  // one hold is still in place
  control_.Release();
  worker.join();
  EXPECT_GT(window_.progressCalls, 1);
  ExpectDoneLast(window_);
}

}  // namespace
}  // namespace kelvane::testing
