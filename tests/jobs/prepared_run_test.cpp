// The jobs as both front ends assemble them: a split and a combine of the same set, with every
// service a front end may leave to the system given by the test instead.

#include "jobs/prepared_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "run/source_items.h"
#include "run/source_list.h"
#include "split/split_fixture.h"

namespace kelvane {
namespace {

using testing::Pattern;
using testing::ReadWholeFile;
using testing::WriteWholeFile;

class CountingSounds final : public SoundBackend {
 public:
  explicit CountingSounds(bool available) : available_(available) {}
  bool Available() const override { return available_; }
  bool PlayFile(const std::string&) override {
    const std::lock_guard lock(mutex_);
    ++played_;
    return true;
  }
  void Beep() override {
    const std::lock_guard lock(mutex_);
    ++beeps_;
  }
  int Played() const {
    const std::lock_guard lock(mutex_);
    return played_;
  }
  int Beeps() const {
    const std::lock_guard lock(mutex_);
    return beeps_;
  }

 private:
  bool available_;
  mutable std::mutex mutex_;
  int played_ = 0;
  int beeps_ = 0;
};

class PreparedRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::fs::temp_directory_path() /
            ("kelva-jobs-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    testing::fs::remove_all(root_);
    testing::fs::create_directories(root_ / "src");
    testing::fs::create_directories(root_ / "out");
    testing::fs::create_directories(root_ / "rebuilt");
    drives_.SetDrive(root_.string(), {DriveFixed, std::int64_t{1} << 40, true});
    settings_.MaxVolumeSize = 3000;
    settings_.IOBlockSize = 512;
    settings_.UseSounds = kTrue;
    settings_.PromptSound = "prompt.wav";
    settings_.FinishSound = "finish.wav";
  }
  void TearDown() override { testing::fs::remove_all(root_); }

  RunServices Services(SoundBackend& sounds) {
    RunServices services;
    services.window = &window_;
    services.control = &control_;
    services.disks = &drives_;
    services.files = &files_;
    services.sounds = &sounds;
    services.programPath = "/usr/bin/kelva";
    services.registerFileType = [this](const TExtRegInfo& info) {
      registered_.push_back(info.Extension);
      return Status();
    };
    services.launchFile = [this](const std::string& path) {
      launched_.push_back(path);
      return true;
    };
    return services;
  }
  void PrepareSplit(const std::string& source) {
    AddSourcesHooks hooks;
    list_.AddSources({source}, hooks);
    settings_.OperationType = kOperationSolidSplit;
    settings_.SetName = "set";
    settings_.DestinationPath = (root_ / "out").string() + "/";
  }

  // Splits `bytes` (as src/data.bin) into out/set.s1..3 with one parity file.
  void SplitWithParity(const std::string& bytes, SoundBackend& sounds) {
    const std::string source = (root_ / "src" / "data.bin").string();
    WriteWholeFile(source, bytes);
    PrepareSplit(source);
    settings_.Parity = "1";
    SourceListItems items(list_);
    PreparedSplit split(settings_, TOptRecord{}, items, list_.SplitTotal(), Services(sounds));
    split.Execute();
    ASSERT_EQ(split.Result(), RunResult::Done);
  }
  void PrepareCombine(const std::string& volume) {
    list_.Clear();
    AddSourcesHooks hooks;
    list_.AddSources({volume}, hooks);
    settings_.OperationType = kOperationCombine;
    settings_.DestinationPath = (root_ / "rebuilt").string() + "/";
  }

  testing::fs::path root_;
  TSettingsRecord settings_;
  ScriptedWindow window_;
  RunControl control_;
  TestDriveTable drives_;
  SystemFileSystem files_;
  SourceList list_;
  std::vector<std::string> registered_;
  std::vector<std::string> launched_;
};

TEST_F(PreparedRunTest, SplitAndCombineWithTheFrontEndsServices) {
  const std::string bytes = Pattern(7000, 1);
  const std::string source = (root_ / "src" / "data.bin").string();
  WriteWholeFile(source, bytes);
  PrepareSplit(source);
  CountingSounds sounds(true);
  TOptRecord options;
  options.ReggedExt = 1;  // volume 1's type is registered already
  SourceListItems splitItems(list_);
  PreparedSplit split(settings_, options, splitItems, list_.SplitTotal(), Services(sounds));
  split.Execute();
  ASSERT_EQ(split.Result(), RunResult::Done);
  EXPECT_EQ(split.Report().volumes.size(), 3u);
  EXPECT_EQ(registered_, (std::vector<std::string>{"s2", "s3"}));
  EXPECT_EQ(split.RegisteredVolumes(), 3);
  EXPECT_EQ(sounds.Played(), 1);  // the finish sound

  // The combine asks whether to open the rebuilt file only when the settings say so.
  list_.Clear();
  AddSourcesHooks hooks;
  list_.AddSources({(root_ / "out" / "set.s3").string()}, hooks);
  settings_.OperationType = kOperationCombine;
  settings_.DestinationPath = (root_ / "rebuilt").string() + "/";
  for (const bool launch : {false, true}) {
    settings_.LaunchAfterRecombine = ToLongBool(launch);
    SourceListItems combineItems(list_);
    PreparedCombine combine(settings_, combineItems, list_.CombineTotal(), Services(sounds));
    combine.Execute();
    ASSERT_EQ(combine.Result(), RunResult::Done);
    EXPECT_EQ(ReadWholeFile(root_ / "rebuilt" / "data.bin"), bytes);
    EXPECT_EQ(launched_.size(), launch ? 1u : 0u);
    EXPECT_EQ(window_.AskedStartingWith("Launch combined file(s)?"), launch);
  }
  EXPECT_EQ(launched_, std::vector<std::string>{(root_ / "rebuilt" / "data.bin").string()});
}

// Parity files are part of the run: they are made while its window still shows it, named with
// their progress, before the window hears that the run is over; the finish sound comes after.
TEST_F(PreparedRunTest, ParityIsMadeWhileTheWindowStillShowsTheRun) {
  const std::string source = (root_ / "src" / "data.bin").string();
  WriteWholeFile(source, Pattern(7000, 3));
  PrepareSplit(source);
  settings_.Parity = "1";
  CountingSounds sounds(true);
  SourceListItems items(list_);
  PreparedSplit split(settings_, TOptRecord{}, items, list_.SplitTotal(), Services(sounds));
  std::vector<std::pair<int, int>> progress;
  window_.onProgress = [&](int file, int total) { progress.emplace_back(file, total); };
  split.Execute();
  ASSERT_EQ(split.Result(), RunResult::Done);

  const std::string parity = (root_ / "out" / "set.kvpar1").string();
  EXPECT_TRUE(testing::fs::exists(parity));
  const std::vector<std::string>& events = window_.events;
  const auto making = std::find(events.begin(), events.end(), "making parity");
  const auto named = std::find(events.begin(), events.end(), "file " + parity + " 3");
  const auto done = std::find(events.begin(), events.end(), "done");
  ASSERT_NE(done, events.end());
  EXPECT_LT(making, named);
  EXPECT_LT(named, done);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), std::make_pair(100, 100));
  EXPECT_EQ(sounds.Played(), 1);
  const RunOutcome outcome = split.Outcome();
  EXPECT_TRUE(std::any_of(outcome.lines.begin(), outcome.lines.end(), [](const OutcomeLine& l) {
    return l.text.find("parity") != std::string::npos;
  }));
}

// Volumes on removable disks, the parity file on the first: the volumes the disk in the drive
// lacks are on the other disks, not lost. The combine asks for them as without parity and never
// says the parity fell short.
TEST_F(PreparedRunTest, OnRemovableDisksTheOtherVolumesAreAskedForNotMissed) {
  const std::string bytes = Pattern(7000, 5);
  CountingSounds sounds(true);
  ASSERT_NO_FATAL_FAILURE(SplitWithParity(bytes, sounds));

  const testing::fs::path drive = root_ / "out";
  for (const std::string name : {"set.s1", "set.s2", "set.s3"}) {
    const testing::fs::path disk = root_ / ("disk-" + name);
    testing::fs::create_directories(disk);
    testing::fs::rename(drive / name, disk / name);
  }
  testing::fs::rename(drive / "set.kvpar1", root_ / "disk-set.s1" / "set.kvpar1");
  drives_.SetDrive(drive.string(), {DriveRemovable, 0, true});
  int inserted = 0;
  window_.onPrompt = [&](int) {
    if (++inserted > 4) return control_.Terminate();
    for (const auto& entry : testing::fs::directory_iterator(drive)) {
      testing::fs::remove(entry.path());
    }
    const testing::fs::path disk = root_ / ("disk-set.s" + std::to_string(inserted));
    if (!testing::fs::exists(disk)) return;
    for (const auto& entry : testing::fs::directory_iterator(disk)) {
      testing::fs::copy_file(entry.path(), drive / entry.path().filename());
    }
  };
  window_.onPrompt(1);  // the first disk is in the drive, and is asked for first all the same
  inserted = 0;

  PrepareCombine((drive / "set.s1").string());
  SourceListItems combineItems(list_);
  PreparedCombine combine(settings_, combineItems, list_.CombineTotal(), Services(sounds));
  combine.Execute();
  ASSERT_EQ(combine.Result(), RunResult::Done) << ::testing::PrintToString(window_.events);
  EXPECT_EQ(ReadWholeFile(root_ / "rebuilt" / "data.bin"), bytes);
  EXPECT_FALSE(window_.prompts.empty());
  for (const OutcomeLine& line : combine.Outcome().lines) {
    EXPECT_EQ(line.text.find("parity"), std::string::npos) << line.text;
  }
}

// A volume the user locates elsewhere during a combine may have parity files beside it: what is
// missing there is rebuilt from them and the combine goes on.
TEST_F(PreparedRunTest, ParityBesideAVolumeFoundThroughLocationRebuildsWhatIsMissingThere) {
  const std::string bytes = Pattern(7000, 6);
  CountingSounds sounds(true);
  ASSERT_NO_FATAL_FAILURE(SplitWithParity(bytes, sounds));
  // The user starts from a lone copy of volume 1; the set lies elsewhere, without volume 2.
  testing::fs::create_directories(root_ / "lone");
  testing::fs::copy_file(root_ / "out" / "set.s1", root_ / "lone" / "set.s1");
  testing::fs::remove(root_ / "out" / "set.s2");

  PrepareCombine((root_ / "lone" / "set.s1").string());
  SourceListItems combineItems(list_);
  PreparedCombine combine(settings_, combineItems, list_.CombineTotal(), Services(sounds));
  int prompts = 0;
  window_.onPrompt = [&](int) {
    if (++prompts > 1) return control_.Terminate();
    combine.Search()->RestartSearch((root_ / "out" / "set.s1").string());  // Location
  };
  combine.Execute();
  ASSERT_EQ(combine.Result(), RunResult::Done) << ::testing::PrintToString(window_.events);
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(ReadWholeFile(root_ / "rebuilt" / "data.bin"), bytes);
  const RunOutcome outcome = combine.Outcome();
  EXPECT_TRUE(std::any_of(outcome.lines.begin(), outcome.lines.end(), [](const OutcomeLine& l) {
    return l.text == "volume set.s2 rebuilt from parity";
  }));
  EXPECT_FALSE(testing::fs::exists(root_ / "out" / "set.s2"));  // the set's folder is not written
}

// Without the sound library the run is silent: sounds are off for it, so no beep stands in for
// each of its sounds either.
TEST_F(PreparedRunTest, WithoutTheSoundLibrarySoundsAreOffForTheRun) {
  const std::string source = (root_ / "src" / "a.bin").string();
  WriteWholeFile(source, Pattern(100, 2));
  PrepareSplit(source);
  CountingSounds missing(false);
  SourceListItems items(list_);
  PreparedSplit split(settings_, TOptRecord{}, items, 0, Services(missing));
  EXPECT_FALSE(IsSet(split.Settings().UseSounds));
  split.Execute();
  EXPECT_EQ(split.Result(), RunResult::Done);
  EXPECT_EQ(missing.Played() + missing.Beeps(), 0);
}

// The split confirmation's stub is the run's: it wins over the options' own, and a set without a
// registration registers nothing.
TEST_F(PreparedRunTest, TheRunsStubWinsAndNoRegistrationRegistersNothing) {
  const std::string source = (root_ / "src" / "data.bin").string();
  WriteWholeFile(source, Pattern(5000, 3));
  const std::string stub = (root_ / "src" / "linux-stub.bin").string();
  WriteWholeFile(stub,
                 "\x7f"
                 "ELF" +
                     Pattern(600, 4));
  PrepareSplit(source);
  settings_.SelfJoining = kTrue;
  settings_.StubName = stub;
  TOptRecord options;
  options.StubName = (root_ / "no-such-stub.bin").string();
  CountingSounds sounds(true);
  RunServices services = Services(sounds);
  services.registerFileType = nullptr;
  SourceListItems items(list_);
  PreparedSplit split(settings_, options, items, list_.SplitTotal(), services);
  split.Execute();
  ASSERT_EQ(split.Result(), RunResult::Done);
  EXPECT_TRUE(testing::fs::exists(root_ / "out" / "set.run"));
  EXPECT_EQ(ReadWholeFile(root_ / "out" / "set.run").substr(0, 4),
            "\x7f"
            "ELF");
  EXPECT_EQ(split.RegisteredVolumes(), 0);
}

}  // namespace
}  // namespace kelvane
