// Splitting onto removable disks: prompts, disk numbers, the volume budget.

#include <gtest/gtest.h>

#include "formats/profile_file.h"
#include "split/target_drive.h"
#include "split_fixture.h"

namespace kelvane::testing {
namespace {

TEST(VolumeBudgetTest, MinimumSpaceAndCapacity) {
  // The rows fit one rule: a volume opens when the free space, less the gap on a removable drive
  // with the gap on and less the stub, leaves at least 512 bytes; for example 116896 - 16384 -
  // 100000 = 512 opens and one byte less does not. A fixed drive ignores the gap.
  const struct {
    const char* scenario;
    VolumeBudget budget;
    std::int64_t freeSpace;
    bool opens;
    std::int64_t capacity;
  } cases[] = {
      {"empty 1.44 MB diskette, gap 16384",
       {true, true, 16384, 1457664, 0},
       1457664,
       true,
       1441280},
      {"diskette with room for gap and volume",
       {true, true, 16384, 1457664, 0},
       1500000,
       true,
       1457664},
      {"removable with less room than the gap", {true, true, 16384, 1457664, 0}, 16000, false, 0},
      {"removable, exactly the gap", {true, true, 16384, 1457664, 0}, 16384, false, 0},
      {"removable without gap", {true, false, 16384, 1457664, 0}, 512, true, 512},
      {"removable without gap, 511 bytes", {true, false, 16384, 1457664, 0}, 511, false, 0},
      {"fixed drive with 1000 bytes", {false, true, 16384, 1457664, 0}, 1000, true, 1000},
      {"fixed drive with room", {false, true, 16384, 1457664, 0}, 1 << 30, true, 1457664},
      {"fixed drive, 511 bytes", {false, true, 16384, 1457664, 0}, 511, false, 0},
      {"stub of 100000 on a fixed drive", {false, false, 0, 1457664, 100000}, 100511, false, 0},
      {"stub of 100000 with room", {false, false, 0, 1457664, 100000}, 1 << 30, true, 1357664},
      {"stub and gap on removable", {true, true, 16384, 1457664, 100000}, 116895, false, 0},
      {"stub and gap on removable, enough",
       {true, true, 16384, 1457664, 100000},
       116896,
       true,
       100512},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasMinimumSpace(c.freeSpace, c.budget), c.opens) << c.scenario;
    if (c.opens) {
      // Capacity is the smaller of free space less the gap and the volume limit less the stub:
      // 1457664 free gives 1441280 on a diskette, 1500000 free gives min(1483616, 1457664), and a
      // stub of 100000 with ample room gives 1357664. The stub is not taken from the free space
      // here: 116896 free gives 116896 - 16384 = 100512.
      EXPECT_EQ(VolumeCapacity(c.freeSpace, c.budget), c.capacity) << c.scenario;
    }
  }
}

class RemovableSplitTest : public SplitTest {
 protected:
  void SetUp() override {
    SplitTest::SetUp();
    // The destination starts as a removable drive with a whole diskette free, and the first volume
    // already prompts for disk 1.
    drives_.SetDrive(out_, {DriveRemovable, 1457664, true});
    // Each prompt is answered by swapping in the next queued disk; the volumes written so far
    // leave with the old disk.
    window_.onPrompt = [this](int disk) {
      drives_.ChangeDisk(out_);
      // Everything but the .qzc catalog moves to disk<N-1>, so after the prompt for disk 3 the
      // volumes of disk 2 sit in disk2 while the catalog stays in the output folder for the
      // checks.
      for (const auto& entry : fs::directory_iterator(out_)) {
        if (entry.path().extension() != ".qzc") {
          const fs::path oldDisk = root_ / ("disk" + std::to_string(disk - 1));
          fs::create_directories(oldDisk);
          fs::rename(entry.path(), oldDisk / entry.path().filename());
        }
      }
    };
  }
  void QueueDisks(int count, std::int64_t freeSpace) {
    for (int i = 0; i < count; ++i)
      drives_.QueueDiskChange(out_, {DriveRemovable, freeSpace, true});
  }
};

TEST_F(RemovableSplitTest, PromptsForEachDiskAndFillsItToTheGap) {
  QueueDisks(3, 1457664);
  AddSource("big.bin", Pattern(3000000, 1));
  const SplitReport report = RunSplit();
  ASSERT_EQ(report.result, RunResult::Done) << ::testing::PrintToString(window_.events);
  EXPECT_EQ(window_.prompts, (std::vector<int>{1, 2, 3}));
  // Each full diskette takes its capacity, 1457664 less the 16384 gap.
  EXPECT_EQ(fs::file_size(root_ / "disk1" / "set.s1"), 1441280u);
  EXPECT_EQ(fs::file_size(root_ / "disk2" / "set.s2"), 1441280u);
  const auto overhead = static_cast<std::uintmax_t>(kRecordsSize + FileHeaderSize("big.bin"));
  // Every volume repeats the records and the file header, so disks 1 and 2 each carry 1441280 -
  // overhead bytes of data and set.s3 the rest plus its own overhead; with the 82 bytes written
  // out in the format test below this is 3000000 - 2882396 + 82 = 117686.
  EXPECT_EQ(fs::file_size(Out("set.s3")), 3000000u - 2 * (1441280u - overhead) + overhead);
}

TEST_F(RemovableSplitTest, FixedDestinationNeverPrompts) {
  drives_.SetDrive(out_, {DriveFixed, std::int64_t{1} << 40, true});
  // A volume limit of 1000 makes several volumes, yet a fixed drive never asks for a disk.
  settings_.MaxVolumeSize = 1000;
  AddSource("a.bin", Pattern(5000, 1));
  ASSERT_EQ(RunSplit().result, RunResult::Done);
  EXPECT_TRUE(window_.prompts.empty());
}

TEST_F(RemovableSplitTest, FullFreshDiskIsAskedForAgainUnderTheSameNumber) {
  // 16000 free is below the 16384 gap: the disk is refused with a message and disk 1 is asked for
  // again.
  drives_.QueueDiskChange(out_, {DriveRemovable, 16000, true});  // less than the gap
  QueueDisks(2, 1457664);
  AddSource("a.bin", Pattern(100000, 1));
  ASSERT_EQ(RunSplit().result, RunResult::Done);
  EXPECT_EQ(window_.prompts, (std::vector<int>{1, 1}));
  EXPECT_TRUE(window_.AskedStartingWith("No space available on target drive."));
}

// On a disk the room of a file counts: a volume the user agreed to replace goes just before its
// new volume is written, and the free space is measured after that.
TEST_F(RemovableSplitTest, AnAgreedReplacementLeavesTheDiskBeforeItsVolumeIsWritten) {
  // The old volume fills the disk (the test table's figure stands for it) until it goes.
  drives_.QueueDiskChange(out_, {DriveRemovable, 10000, true});
  QueueDisks(2, 1457664);
  class Recording final : public ForwardingFileSystem {
   public:
    bool Remove(const std::string& path) override {
      events.push_back("remove " + path);
      // Removing the old volume frees the disk, so free space read after the removal is a whole
      // diskette; read before it, the 10000 bytes would fall short of the gap and bring the
      // no-space message.
      if (drives != nullptr) drives->At(out).freeSpace = 1457664;
      return ForwardingFileSystem::Remove(path);
    }
    std::unique_ptr<PendingFile> BeginOutput(const std::string& path, bool reopenable,
                                             std::string* error) override {
      events.push_back("begin " + path);
      return ForwardingFileSystem::BeginOutput(path, reopenable, error);
    }
    std::vector<std::string> events;
    TestDriveTable* drives = nullptr;
    std::string out;
  } files;
  files.drives = &drives_;
  files.out = out_;
  // No files move at the prompt, so the set.s1 written before the run is on the disk when the
  // split reaches it.
  window_.onPrompt = [this](int) { drives_.ChangeDisk(out_); };  // the old volume is on disk 1
  WriteWholeFile(Out("set.s1"), std::string(5000, 'o'));
  AddSource("a.bin", Pattern(100000, 1));
  SplitEnvironment environment = Environment();
  environment.files = &files;
  TSplitThread worker(settings_, environment);
  worker.Execute();
  ASSERT_EQ(worker.Report().result, RunResult::Done) << ::testing::PrintToString(window_.events);
  // The removal comes before the new volume begins, and nothing else is removed or begun.
  EXPECT_EQ(files.events,
            (std::vector<std::string>{"remove " + Out("set.s1"), "begin " + Out("set.s1")}));
  EXPECT_TRUE(window_.AskedStartingWith("The file " + Out("set.s1") + " already exists."));
  EXPECT_FALSE(window_.AskedStartingWith("No space available on target drive."));
  EXPECT_EQ(window_.prompts, (std::vector<int>{1}));
  // The rewritten volume holds the source, not the 'o' bytes of the old one.
  EXPECT_EQ(ReadVolumeFile(Out("set.s1")).pieces.at(0).data, Pattern(100000, 1));
}

TEST_F(RemovableSplitTest, DiskHoldingVolumesOfTheRunIsNeverTakenForAFreshOne) {
  // A separate split: the second file starts on the disk the first ended on, without a prompt;
  // when that disk turns out full, the next disk gets the next number.
  settings_.OperationType = kOperationSeparateSplit;
  QueueDisks(3, 1457664);
  AddSource("first.bin", Pattern(5000, 1));
  const std::string second = AddSource("second.bin", Pattern(5000, 2));
  window_.onFileName = [&](const std::string& path) {
    // Once the second file starts, the disk holding the first file's volume seems full; it is not
    // asked for again under number 1, as a fresh full disk would be, and the next disk gets number
    // 2.
    if (path == second && window_.prompts.size() == 1) drives_.At(out_).freeSpace = 16000;
  };
  ASSERT_EQ(RunSplit().result, RunResult::Done) << ::testing::PrintToString(window_.events);
  EXPECT_EQ(window_.prompts, (std::vector<int>{1, 2}));
  ProfileFile catalog;
  ASSERT_EQ(ProfileFile::Load(Out("set.qzc"), catalog), ProfileError::kNone);
  // Each file's ResidesDisks names a single disk: 1 for the first, 2 for the second.
  EXPECT_EQ(catalog.ReadString("1", "ResidesDisks", ""), "1");
  EXPECT_EQ(catalog.ReadString("2", "ResidesDisks", ""), "2");
}

TEST_F(RemovableSplitTest, SeparateFilesShareADiskAndListTheDisksTheyUse) {
  settings_.OperationType = kOperationSeparateSplit;
  QueueDisks(4, 1457664);
  AddSource("small.bin", Pattern(1000, 1));
  AddSource("spread.bin", Pattern(3000000, 2));  // disks 1, 2 and 3
  AddSource("after.bin", Pattern(1000, 3));
  ASSERT_EQ(RunSplit().result, RunResult::Done) << ::testing::PrintToString(window_.events);
  // small.bin fits on disk 1 before spread.bin starts, and after.bin fits on disk 3 after
  // spread.bin ends, so only three prompts come.
  EXPECT_EQ(window_.prompts, (std::vector<int>{1, 2, 3}));
  ProfileFile catalog;
  ASSERT_EQ(ProfileFile::Load(Out("set.qzc"), catalog), ProfileError::kNone);
  EXPECT_EQ(catalog.ReadString("1", "ResidesDisks", ""), "1");
  // The disks of a file spread over several are joined with commas.
  EXPECT_EQ(catalog.ReadString("2", "ResidesDisks", ""), "1,2,3");
  EXPECT_EQ(catalog.ReadString("3", "ResidesDisks", ""), "3");
}

TEST_F(RemovableSplitTest, MissingDriveAfterAPromptAsksAgain) {
  // A missing drive after the first prompt brings the message and the same disk number once more.
  drives_.QueueDiskChange(out_, {DriveMissing, 0, false});
  QueueDisks(1, 1457664);
  AddSource("a.bin", Pattern(1000, 1));
  ASSERT_EQ(RunSplit().result, RunResult::Done);
  EXPECT_EQ(window_.prompts, (std::vector<int>{1, 1}));
  EXPECT_TRUE(window_.AskedStartingWith("The specified disk doesn't exist.Split failed."));
}

TEST_F(RemovableSplitTest, UuencodingOntoRemovableDisksIsRefused) {
  settings_.DoUUE = kTrue;
  QueueDisks(1, 1457664);
  AddSource("a.bin", Pattern(1000, 1));
  // Answering No to the uuencode question cancels the run before anything, the catalog included,
  // is written.
  window_.answer = [](const MessageRequest&) { return MessageAnswer::No; };
  EXPECT_EQ(RunSplit().result, RunResult::Cancelled);
  EXPECT_TRUE(window_.AskedStartingWith("Uuencoding to floppy drives is not allowed. Continue?"));
  EXPECT_TRUE(fs::is_empty(out_));
}

// ---- Formatting the disks ----

// A format service that asks its question and answers as the test says; it formats nothing.
class ScriptedFormat final : public FormatService {
 public:
  FormatResult result{FormatOutcome::Formatted, {}};
  std::vector<FormatRequest> requests;
  // CannotFormat returns before confirm, so answers can be shorter than requests.
  std::vector<bool> answers;  // what the question got, per request that asked it
  // The question shows these: 3072 bytes appear as 3 KB, and the names are joined with commas.
  DiskSummary disk{"FLOPPY", 3072, {"notes.txt", "photo.jpg"}};  // what the service found

  FormatResult FormatDisk(const FormatRequest& request) override {
    requests.push_back(request);
    if (result.outcome == FormatOutcome::CannotFormat) return result;  // never asks
    answers.push_back(request.confirm(disk));
    if (!answers.back()) return {FormatOutcome::Declined, {}};
    return result;
  }
};

class FormatSplitTest : public RemovableSplitTest {
 protected:
  void SetUp() override {
    RemovableSplitTest::SetUp();
    settings_.AskFormatDisk = kTrue;
    // Three more disks on top of the base fixture, whose own SetUp queues none.
    QueueDisks(3, 1457664);
  }
  // A fresh split for the next case of a table.
  void Restart() {
    // TearDown and SetUp rebuild the fixture, and format_ is reset so a row's counts start from
    // zero.
    TearDown();
    window_.Reset();
    format_ = {};
    sources_.clear();
    SetUp();
  }
  SplitReport RunWithFormat(FormatService* service) {
    SplitEnvironment environment = Environment();
    // A null service means the system offers no way to format.
    environment.format = service;
    TSplitThread worker(settings_, environment);
    worker.Execute();
    return worker.Report();
  }
  std::vector<std::string> AskedContaining(std::string_view part) const {
    std::vector<std::string> texts;
    for (const auto& box : window_.asked) {
      if (box.text.find(part) != std::string::npos) texts.push_back(box.text);
    }
    return texts;
  }
  ScriptedFormat format_;
};

TEST_F(FormatSplitTest, EachFreshDiskIsFormattedAfterYesAndTheSplitGoesOn) {
  AddSource("big.bin", Pattern(3000000, 1));
  ASSERT_EQ(RunWithFormat(&format_).result, RunResult::Done)
      << ::testing::PrintToString(window_.events);
  EXPECT_EQ(window_.prompts, (std::vector<int>{1, 2, 3}));
  ASSERT_EQ(format_.requests.size(), 3u);
  // A disk never holds what the split reads, nor a volume it wrote on an earlier disk.
  std::vector<std::string> keep = sources_;
  for (const FormatRequest& request : format_.requests) {
    EXPECT_EQ(request.drive, out_);
    EXPECT_EQ(request.keep, keep);
    // Each later disk must also keep the volume written on the one before: keep.size() names the
    // next volume because there is one source, so request 2 adds set.s1 and request 3 set.s2.
    keep.push_back(Out("set.s" + std::to_string(keep.size())));
  }
  EXPECT_EQ(format_.answers, (std::vector<bool>{true, true, true}));
  const MessageRequest& question = window_.asked.at(0);
  EXPECT_EQ(question.text, "Format the disk in drive " + out_ +
                               "? Everything on it will be erased.\nLabel: FLOPPY\nIn use: 3 KB "
                               "(3072 bytes)\nIt holds: notes.txt, photo.jpg");
  EXPECT_EQ(question.caption, "Action request");
  EXPECT_EQ(question.icon, MessageIcon::Question);
  EXPECT_EQ(question.buttons, MessageButtons::YesNo);
  // Only the user's own answer erases a disk.
  EXPECT_TRUE(question.userMustAnswer);
  // Formatting leaves the capacity as it was: set.s3 has the same 117686 bytes as in the
  // unformatted run above.
  EXPECT_EQ(fs::file_size(Out("set.s3")), 3000000u - 2 * (1441280u - 39 - 43) + 39 + 43);
}

TEST_F(FormatSplitTest, WhatKeepsADiskUnformattedNeverStopsTheSplit) {
  const struct {
    const char* scenario;
    FormatResult result;
    bool answerYes;
    std::size_t requests;
    const char* shown;  // part of what the user is told, or empty
    std::size_t timesShown;
  } cases[] = {
      {"the user says No", {FormatOutcome::Formatted, {}}, false, 3, "", 0},
      {"authorisation refused", {FormatOutcome::Cancelled, "dismissed"}, true, 3, "", 0},
      {"formatting fails",
       {FormatOutcome::Failed, "the disk could not be formatted: busy"},
       true,
       3,
       "was not formatted: the disk could not be formatted: busy.",
       3},
      // Said once per run, not at every disk.
      {"the drive cannot be formatted",
       {FormatOutcome::CannotFormat, "udisks2 does not answer"},
       true,
       3,
       "cannot be formatted: udisks2 does not answer. The split goes on",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    Restart();
    format_.result = c.result;
    window_.answer = [&c](const MessageRequest& box) {
      if (box.buttons == MessageButtons::YesNo) {
        return c.answerYes ? MessageAnswer::Yes : MessageAnswer::No;
      }
      return MessageAnswer::Ok;
    };
    AddSource("big.bin", Pattern(3000000, 1));
    ASSERT_EQ(RunWithFormat(&format_).result, RunResult::Done)
        << ::testing::PrintToString(window_.events);
    // The service is called for each of the three disks in every row, even where its refusal is
    // shown only once.
    EXPECT_EQ(format_.requests.size(), c.requests);
    EXPECT_EQ(AskedContaining(c.shown).size(), *c.shown ? c.timesShown : window_.asked.size());
    // The third volume is still written with LastVolume 1 whatever kept the disks unformatted.
    EXPECT_EQ(ReadVolumeFile(Out("set.s3")).info.LastVolume, 1);
  }
}

// "Insert disk 2" while the disk of volume 1 is still in the drive: that disk is not offered.
TEST_F(FormatSplitTest, ADiskHoldingAVolumeOfThisRunIsNeverOffered) {
  // Without moving files, the disk of set.s1 answers the prompt for disk 2, so only disk 1 goes to
  // the service and disk 2 gets the message below instead.
  window_.onPrompt = [this](int) { drives_.ChangeDisk(out_); };  // the same disk stays in
  QueueDisks(3, 1457664);
  AddSource("big.bin", Pattern(2000000, 1));
  ASSERT_EQ(RunWithFormat(&format_).result, RunResult::Done);
  EXPECT_EQ(format_.requests.size(), 1u);
  EXPECT_EQ(AskedContaining("holds " + Out("set.s1") +
                            ", which this split wrote. It is not "
                            "formatted.")
                .size(),
            1u);
}

TEST_F(FormatSplitTest, WithoutAFormatServiceTheDiskIsUsedAsItIs) {
  AddSource("big.bin", Pattern(3000000, 1));
  ASSERT_EQ(RunWithFormat(nullptr).result, RunResult::Done);
  // Told once per run, and no erase question follows.
  EXPECT_EQ(AskedContaining("cannot be formatted: this system offers no way to format it").size(),
            1u);
  EXPECT_TRUE(AskedContaining("Everything on it will be erased").empty());
}

TEST_F(FormatSplitTest, ADiskHoldingASourceOrTheStubIsNeverOffered) {
  const struct {
    const char* scenario;
    bool sourceOnDisk;
    bool stubOnDisk;
  } cases[] = {{"a source on the disk", true, false}, {"the stub on the disk", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    Restart();
    // The disk keeps what the split reads: no disk change takes the files away.
    window_.onPrompt = [this](int) { drives_.ChangeDisk(out_); };
    // The in folder lies on the destination drive, so whatever is put there is on the disk being
    // prepared.
    const fs::path onDisk = fs::path(out_) / "in";
    fs::create_directories(onDisk);
    AddSource("elsewhere.bin", Pattern(2000, 1));
    if (c.sourceOnDisk) {
      WriteWholeFile(onDisk / "a.bin", Pattern(2000, 2));
      sources_.push_back((onDisk / "a.bin").string());
    }
    // With self-joining on, the stub is read by the split, so a stub on the disk blocks formatting
    // as a source does.
    settings_.SelfJoining = ToLongBool(c.stubOnDisk);
    options_.StubName = (c.stubOnDisk ? onDisk : root_ / "src") / "qzstub.bin";
    WriteWholeFile(options_.StubName, "stub");
    ASSERT_EQ(RunWithFormat(&format_).result, RunResult::Done)
        << ::testing::PrintToString(window_.events);
    // No disk holding a file the split reads reaches the service at all.
    EXPECT_TRUE(format_.requests.empty());
    const auto told = AskedContaining("which this split reads. It is not formatted.");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(c.sourceOnDisk ? sources_.back() : options_.StubName),
              std::string::npos);
  }
}

TEST_F(FormatSplitTest, FixedDrivesAndSplitsWithoutTheOptionAreNeverFormatted) {
  for (const bool fixed : {true, false}) {
    SCOPED_TRACE(fixed ? "fixed drive" : "option off");
    Restart();
    if (fixed) {
      drives_.SetDrive(out_, {DriveFixed, std::int64_t{1} << 40, true});
    } else {
      settings_.AskFormatDisk = kFalse;
    }
    AddSource("a.bin", Pattern(100000, 1));
    ASSERT_EQ(RunWithFormat(&format_).result, RunResult::Done);
    // Nothing at all is asked in either case: no format question and no message about formatting.
    EXPECT_TRUE(format_.requests.empty());
    EXPECT_TRUE(window_.asked.empty());
  }
}

}  // namespace
}  // namespace kelvane::testing
