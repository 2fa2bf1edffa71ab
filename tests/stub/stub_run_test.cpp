// The stub's run against real files in a temporary folder, with the user's side scripted.

#include "stub/stub_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "formats/coding.h"
#include "formats/crc32.h"
#include "formats/volume_records.h"
#include "stub/posix_host.h"
#include "support/damaged_sets.h"
#include "support/volume_builder.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

class ScriptedDialog final : public ConsoleDialog {
 public:
  void Write(std::string_view text) override { transcript += text; }
  // Returning false once the answers run out acts as end of input for the stub.
  bool ReadLine(std::string& line) override {
    if (answers.empty()) return false;
    line = answers.front();
    answers.pop_front();
    return true;
  }
  bool HasOwnerWindow() override { return ownerWindow; }
  // A program is always reported present, so any launch attempt is logged in opened.
  bool HasProgramFor(const std::string&) override { return true; }
  void OpenWithShell(const std::string& path) override { opened.push_back(path); }

  bool ownerWindow = false;
  std::deque<std::string> answers;
  std::string transcript;
  std::vector<std::string> opened;
};

class TestSystem final : public PosixStubSystem {
 public:
  // The stub reads its own set from this path, which is set/data.exe in the test folder.
  std::string OwnPath() override { return ownPath; }
  std::int64_t DiskFreeSpace(const std::string& path) override {
    // freeSpace overrides the real free space only when it is set.
    return freeSpace ? *freeSpace : PosixStubSystem::DiskFreeSpace(path);
  }

  std::string ownPath;
  std::optional<std::int64_t> freeSpace;
};

struct PieceSpec {
  std::string name;
  std::int64_t fileSize;
  std::int64_t offset;
  std::string data;
  // badCrc flips the lowest bit of the correct CRC.
  bool badCrc = false;
};

// `setSize` -1: the sizes of the files these pieces belong to, added up (a set's true size when
// every file has a piece in the volume).
std::vector<std::uint8_t> VolumeBytes(TTimeStamp stamp, std::int32_t number, bool last,
                                      const std::vector<PieceSpec>& pieces,
                                      std::int64_t setSize = -1) {
  // Each distinct name is counted once. For example, pieces of "b" (3 bytes) and "a.txt" (10
  // bytes) give 13, however many pieces each one has.
  if (setSize < 0) {
    setSize = 0;
    std::vector<std::string> files;
    for (const PieceSpec& piece : pieces) {
      if (std::find(files.begin(), files.end(), piece.name) != files.end()) continue;
      files.push_back(piece.name);
      setSize += piece.fileSize;
    }
  }
  // The set is both solid and self-joining, like one the stub rebuilds from itself.
  VolumeBuilder volume(VolumeInfo(stamp, SetKindSolid | SetKindSelfJoining, number, last, setSize));
  for (const PieceSpec& piece : pieces) {
    // Data-less pieces are never fed to the CRC: theirs is 0.
    const std::uint32_t crc = CrcOf(piece.data) ^ (piece.badCrc ? 1u : 0u);
    volume.Piece(TFileHeader{piece.fileSize, piece.offset,
                             static_cast<std::int64_t>(piece.data.size()), crc, piece.name},
                 piece.data);
  }
  return volume.Build();
}

class StubRunTest : public ::testing::Test {
 public:
  void SetUp() override {
    startFolder_ = fs::current_path();
    // The folder is named from the process id and the test name, so tests running at once never
    // share a folder.
    root_ = fs::temp_directory_path() /
            ("kelva-stub-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "set");
    fs::create_directories(dest());
    system_.ownPath = (root_ / "set" / "data.exe").string();
  }
  void TearDown() override {
    // The starting folder is restored before removal, because some tests change into root_.
    fs::current_path(startFolder_);
    fs::remove_all(root_);
  }

  fs::path dest() const { return root_ / "out"; }

  // Volume 1 goes behind a stand-in program with the trailer that points past it.
  void WriteFirstVolume(const std::vector<std::uint8_t>& records) {
    // The 300-byte prefix begins with 'M','Z'. The trailer encodes 300, the offset at which the
    // records start.
    std::vector<std::uint8_t> bytes(300, 0x90);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes.insert(bytes.end(), records.begin(), records.end());
    std::uint8_t trailer[4];
    EncodeLittleEndian(trailer, std::int32_t{300});
    bytes.insert(bytes.end(), std::begin(trailer), std::end(trailer));
    WriteFile(root_ / "set" / "data.exe", bytes);
  }
  static void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  static std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  int Run() { return RunWith({dest().string()}); }
  int RunWith(const std::vector<std::string>& arguments) {
    StubRun run(system_, dialog_);
    return run.Run(arguments);
  }
  static int Count(const std::string& text, const std::string& part) {
    int found = 0;
    // Searching resumes one character past each match, so overlapping matches are counted too.
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; ++at) ++found;
    return found;
  }

  static constexpr TTimeStamp kStamp{1000, 740000};
  fs::path startFolder_;
  fs::path root_;
  TestSystem system_;
  ScriptedDialog dialog_;
};

TEST_F(StubRunTest, RebuildsItsOwnSetPieceByPiece) {
  // a.txt is 10 bytes, split as "hello" in volume 1 and "world" at offset 5 in volume 2. b is
  // split as "x" and "yz".
  WriteFirstVolume(VolumeBytes(kStamp, 1, false,
                               {{"a.txt", 10, 0, "hello"}, {"empty", 0, 0, ""}, {"b", 3, 0, "x"}}));
  WriteFile(root_ / "set" / "data.s2",
            VolumeBytes(kStamp, 2, true, {{"b", 3, 1, "yz"}, {"a.txt", 10, 5, "world"}}));
  // An older set of the same name: its piece would spoil a.txt.
  WriteFile(root_ / "set" / "data.s7",
            VolumeBytes(TTimeStamp{5, 700000}, 2, true, {{"a.txt", 10, 0, "XXXXX"}}));
  // A longer file left from before, which the user agrees to replace, keeps no stale bytes.
  WriteFile(dest() / "a.txt", std::vector<std::uint8_t>(40, '#'));
  dialog_.ownerWindow = true;
  dialog_.answers = {"y", "y", "n"};

  EXPECT_EQ(Run(), StubExitDone) << dialog_.transcript;
  // The old 40-byte file ends up as exactly 10 bytes, with none of its '#' left.
  EXPECT_EQ(ReadText(dest() / "a.txt"), "helloworld");
  EXPECT_EQ(ReadText(dest() / "b"), "xyz");
  EXPECT_TRUE(fs::exists(dest() / "empty"));
  EXPECT_EQ(dialog_.transcript.find("File fails CRC check."), std::string::npos);
  EXPECT_EQ(dialog_.opened.size(), 3u);
}

// Every run with lost or damaged data ends without success and without the launch question.
TEST_F(StubRunTest, DamageNeverEndsAsSuccess) {
  struct Case {
    const char* name;
    std::function<void(StubRunTest&)> make;
    int exitCode;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"bad crc",
       [](StubRunTest& t) {
         // The last field, badCrc, spoils the stored CRC.
         t.WriteFirstVolume(VolumeBytes(kStamp, 1, true, {{"f", 4, 0, "data", true}}));
       },
       StubExitDamaged, "Error: File fails CRC check."},
      {"path in a name",
       [](StubRunTest& t) {
         t.WriteFirstVolume(VolumeBytes(kStamp, 1, true, {{"../evil", 4, 0, "data"}}));
       },
       StubExitDamaged, "which is not a plain file name"},
      {"piece missing from a complete set",
       [](StubRunTest& t) {
         // f is 12 bytes, but bytes 4 to 8 are in neither volume, even though volume 2 is marked
         // last.
         t.WriteFirstVolume(VolumeBytes(kStamp, 1, false, {{"f", 12, 0, "abcd"}}));
         WriteFile(t.root_ / "set" / "data.s2",
                   VolumeBytes(kStamp, 2, true, {{"f", 12, 8, "ijkl"}}));
       },
       StubExitDamaged, "is incomplete"},
      {"volume ends inside a piece",
       [](StubRunTest& t) {
         std::vector<std::uint8_t> bytes =
             VolumeBytes(kStamp, 1, true, {{"f", 40000, 0, std::string(40000, 'q')}});
         // Of the 40000 data bytes, 30000 are cut off, so the volume ends inside the piece.
         bytes.resize(bytes.size() - 30000);
         t.WriteFirstVolume(bytes);
       },
       StubExitDamaged, "Read error at source offset: "},
      {"symbolic link where a file goes",
       [](StubRunTest& t) {
         t.WriteFirstVolume(VolumeBytes(kStamp, 1, true, {{"f", 4, 0, "data"}}));
         // The link points at root_/victim, which must never be created by writing through the
         // link.
         fs::create_symlink(t.root_ / "victim", t.dest() / "f");
       },
       StubExitFailed, "/out/f already exists and was not replaced."},
      {"a pipe where a file goes",
       [](StubRunTest& t) {
         t.WriteFirstVolume(VolumeBytes(kStamp, 1, true, {{"f", 4, 0, "data"}}));
         ASSERT_EQ(mkfifo((t.dest() / "f").c_str(), 0600), 0);
       },
       StubExitFailed, "/out/f is not a regular file; nothing is written there."},
      {"missing volume and no more input",
       [](StubRunTest& t) {
         // Volume 1 is not last and no answers are scripted, so the question about the missing
         // volume gets end of input.
         t.WriteFirstVolume(VolumeBytes(kStamp, 1, false, {{"f", 8, 0, "data"}}));
       },
       StubExitFailed, "Do you want to cancel the current operation?"},
      {"no space",
       [](StubRunTest& t) {
         // The set size of 100 is given outright so that it exceeds the 10 bytes reported free.
         t.WriteFirstVolume(VolumeBytes(kStamp, 1, true, {{"f", 4, 0, "data"}}, 100));
         t.system_.freeSpace = 10;
       },
       StubExitFailed, "Critical error: No space available on target drive."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is rebuilt for each case. The dialog and freeSpace are reset by hand because the
    // members outlive the folders.
    TearDown();
    SetUp();
    dialog_ = ScriptedDialog();
    system_.freeSpace.reset();
    c.make(*this);
    EXPECT_EQ(Run(), c.exitCode) << dialog_.transcript;
    EXPECT_NE(dialog_.transcript.find(c.text), std::string::npos) << dialog_.transcript;
    EXPECT_EQ(dialog_.transcript.find("Launch combined file(s)?"), std::string::npos);
    // The same two checks apply to every case, including those where no "evil" name or link is
    // involved.
    EXPECT_FALSE(fs::exists(root_ / "evil"));
    EXPECT_FALSE(fs::exists(root_ / "victim"));
  }
}

TEST_F(StubRunTest, UsageSwitchesAreNoDestination) {
  // Working from root_ means a switch taken as a folder would show up as root_/argument.
  fs::current_path(root_);
  for (const char* argument : {"-h", "/?", "-?", "-H", "--help", "--version", "--HELP"}) {
    SCOPED_TRACE(argument);
    dialog_ = ScriptedDialog();
    EXPECT_EQ(RunWith({argument}), StubExitDone);
    // The usage line names the program as it was called.
    EXPECT_TRUE(dialog_.transcript.ends_with(
        "\nUsage: data.exe [optional path to place original files]\n"))
        << dialog_.transcript;
    EXPECT_FALSE(fs::exists(root_ / argument));
    EXPECT_EQ(dialog_.transcript.find("Destination"), std::string::npos);
  }
}

// A destination that cannot be made is said so and asked for again, never silently replaced by
// the folder the stub was started from.
TEST_F(StubRunTest, ADestinationThatCannotBeMadeIsAskedForAgain) {
  const std::vector<std::uint8_t> volume = VolumeBytes(kStamp, 1, true, {{"f.txt", 4, 0, "data"}});
  const fs::path unreachable = root_ / "no" / "such" / "folder";
  const std::string told = "Unable to create the destination directory " + unreachable.string();

  WriteFirstVolume(volume);
  fs::current_path(root_ / "set");
  // The first answer is the destination typed after the unreachable one is refused.
  dialog_.answers = {dest().string(), "n"};
  EXPECT_EQ(RunWith({unreachable.string()}), StubExitDone) << dialog_.transcript;
  EXPECT_NE(dialog_.transcript.find(told), std::string::npos) << dialog_.transcript;
  EXPECT_NE(dialog_.transcript.find("Destination directory: " + dest().string() + "\n"),
            std::string::npos);
  EXPECT_EQ(ReadText(dest() / "f.txt"), "data");
  // Nothing is written to the folder the stub was started from.
  EXPECT_FALSE(fs::exists(root_ / "set" / "f.txt"));

  // Nobody to ask: the run stops and writes nothing anywhere.
  fs::remove(dest() / "f.txt");
  dialog_ = ScriptedDialog();
  // With no answers left, the refused destination ends the run as a failure.
  EXPECT_EQ(RunWith({unreachable.string()}), StubExitFailed);
  EXPECT_NE(dialog_.transcript.find(told), std::string::npos) << dialog_.transcript;
  EXPECT_FALSE(fs::exists(root_ / "set" / "f.txt"));
  EXPECT_FALSE(fs::exists(dest() / "f.txt"));
}

// With a console dialogue the closing question goes below the text, which is not written twice.
TEST_F(StubRunTest, TheClosingTextAppearsOnce) {
  WriteFirstVolume(VolumeBytes(kStamp, 1, true, {{"f.txt", 4, 0, "data"}}));
  dialog_.ownerWindow = true;
  // With an owner window, the scripted answers drive the questions asked.
  dialog_.answers = {"n", "y"};
  EXPECT_EQ(Run(), StubExitDone);
  const std::string& out = dialog_.transcript;
  EXPECT_EQ(Count(out, "Try \"Tavik Kelvane 2.03\" splitter application."), 1) << out;
  EXPECT_TRUE(out.ends_with("obtain your copy of Tavik Kelvane?\n[Y/N] ")) << out;
  ASSERT_EQ(dialog_.opened.size(), 1u);
  // The one shell launch is the page named in the closing question.
  EXPECT_NE(dialog_.opened[0].find("/kelvane/index.html?referrer=stub"), std::string::npos);
}

// A name from a volume never drives the terminal: its control characters are shown as text.
TEST_F(StubRunTest, ControlCharactersInNamesAreShownEscaped) {
  // The name is made of control characters, so the run ends as damaged. The name still appears in
  // the transcript, escaped as text.
  WriteFirstVolume(VolumeBytes(kStamp, 1, true, {{"\x1B[2J\x1B]0;owned\x07", 4, 0, "data"}}));
  EXPECT_EQ(Run(), StubExitDamaged);
  EXPECT_EQ(dialog_.transcript.find('\x1B'), std::string::npos) << dialog_.transcript;
  EXPECT_NE(dialog_.transcript.find("\\x1B[2J\\x1B]0;owned\\x07"), std::string::npos)
      << dialog_.transcript;
}

TEST(StubCommandLine, TheDestinationComesFromTheRawCommandLine) {
  const struct {
    const char* commandLine;
    const char* argument;
  } cases[] = {
      {"data.exe", ""},
      {"data.exe   ", ""},
      {"data.exe C:\\out", "C:\\out"},
      {"\"C:\\Set Files\\data.exe\" D:\\", "D:\\"},
      {"data.exe \"C:\\My Files\\\"", "C:\\My Files\\"},  // the C runtime: C:\My Files"
      {"data.exe \"C:\\My Files\\\" more", "C:\\My Files\\"},
      {"data.exe\tC:\\My\" \"Files", "C:\\My Files"},
      {"data.exe \"\"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstArgument(c.commandLine), c.argument) << c.commandLine;
}

// The header damages that once ended in success with a file missing or cut short.
TEST_F(StubRunTest, HeaderDamageIsNeverSuccess) {
  std::vector<testing::SetDamage> damages = testing::SetDamages();
  // The unchanged set runs first as the control case: it alone must end in success.
  damages.insert(damages.begin(), {"intact", [](auto&) {}});
  for (const testing::SetDamage& damage : damages) {
    SCOPED_TRACE(damage.name);
    TearDown();
    SetUp();
    dialog_ = ScriptedDialog();
    dialog_.answers = {"n"};
    // Volume 0 goes behind the prefix; volume v is written as data.s(v+1).
    std::vector<testing::VolumeBytes> volumes =
        testing::SmallSet(kStamp, SetKindSolid | SetKindSelfJoining);
    damage.apply(volumes);
    WriteFirstVolume(volumes[0]);
    for (std::size_t v = 1; v < volumes.size(); ++v) {
      WriteFile(root_ / "set" / ("data.s" + std::to_string(v + 1)), volumes[v]);
    }
    const bool intact = std::string(damage.name) == "intact";
    const int code = Run();
    EXPECT_EQ(code == StubExitDone, intact) << dialog_.transcript;
    for (const auto& entry : fs::directory_iterator(dest())) {
      // A damaged header must never make the stub write a file longer than the whole set.
      EXPECT_LE(fs::file_size(entry.path()), static_cast<std::uintmax_t>(testing::kSmallSetSize))
          << entry.path();
    }
    if (intact) {
      for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"}) {
        EXPECT_EQ(ReadText(dest() / name), testing::SmallSetFile(name));
      }
    }
  }
}

// A file rebuilt beside the volumes shares their name but is none of them: the stub runs again in
// its own folder.
TEST_F(StubRunTest, RunsAgainInItsOwnFolder) {
  WriteFirstVolume(VolumeBytes(kStamp, 1, true, {{"data.bin", 4, 0, "data"}}));
  for (int run = 1; run <= 2; ++run) {
    dialog_ = ScriptedDialog();
    // The second run finds the file of the first: the user agrees to replace it.
    dialog_.ownerWindow = run == 2;
    dialog_.answers = {run == 2 ? "y" : "n", "n", "n"};
    StubRun stub(system_, dialog_);
    EXPECT_EQ(stub.Run({(root_ / "set").string()}), StubExitDone) << dialog_.transcript;
    EXPECT_EQ(ReadText(root_ / "set" / "data.bin"), "data");
  }
}

// A file of the user's at a name the set rebuilds is replaced only on the user's Yes at the
// console, and then as a name: its other links and a link's target keep their bytes. Nothing of
// an unfinished file is left behind.
TEST_F(StubRunTest, ExistingFilesAreReplacedOnlyOnTheUsersYes) {
  struct Case {
    const char* name;
    bool console;
    const char* answer;
    bool link;
    bool replaced;
  };
  const Case cases[] = {
      {"no console", false, "", false, false},
      {"No", true, "n", false, false},
      {"Yes", true, "y", false, true},
      {"Yes to a link", true, "y", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    dialog_ = ScriptedDialog();
    dialog_.ownerWindow = c.console;
    // The first answer goes to the replace question. The "n" answers cover the questions after it.
    dialog_.answers = {c.answer, "n", "n"};
    WriteFirstVolume(VolumeBytes(kStamp, 1, true, {{"f", 4, 0, "data"}}));
    WriteFile(root_ / "mine", {'o', 'l', 'd'});
    if (c.link) {
      fs::create_symlink(root_ / "mine", dest() / "f");
    } else {
      // Without a link, "mine" and dest/f are two names for one file.
      fs::create_hard_link(root_ / "mine", dest() / "f");
    }
    EXPECT_EQ(Run(), c.replaced ? StubExitDone : StubExitFailed) << dialog_.transcript;
    // "mine" keeps "old" in every case, because a replacement swaps the name and never writes
    // through it.
    EXPECT_EQ(ReadText(root_ / "mine"), "old");
    EXPECT_EQ(ReadText(dest() / "f"), c.replaced ? "data" : "old");
    // A symbolic link is left in place only when the user refused.
    EXPECT_EQ(fs::is_symlink(dest() / "f"), c.link && !c.replaced);
    if (!c.replaced) {
      EXPECT_NE(dialog_.transcript.find(dest().string() + "/f already exists and was not replaced"),
                std::string::npos)
          << dialog_.transcript;
    }
    for (const auto& entry : fs::directory_iterator(dest())) {
      // No temporary file is left beside f in any case.
      EXPECT_EQ(entry.path().filename(), "f");  // no temporary left
    }
  }
}

TEST(StubPaths, PlainNamesAndSeparators) {
  for (const char* name : {"", ".", "..", "a/b", "a\\b", "tab\tname", "../x"}) {
    EXPECT_FALSE(IsPlainPieceName(name)) << name;
  }
  // "..hidden" only starts with dots and contains no separator, so it counts as a plain name.
  for (const char* name : {"report.doc", "..hidden", "Résumé.txt", "a b"}) {
    EXPECT_TRUE(IsPlainPieceName(name)) << name;
  }
  EXPECT_EQ(WithoutSeparator("/tmp/x//"), "/tmp/x");
  // A lone root separator is kept.
  EXPECT_EQ(WithoutSeparator("/"), "/");
  EXPECT_EQ(WithSeparator("/tmp"), "/tmp/");
}

TEST(StubConsole, YesNoAnswers) {
  bool yes = false;
  // Surrounding spaces are trimmed, and "Yes" is accepted.
  EXPECT_TRUE(ParseYesNo(" Yes ", yes));
  EXPECT_TRUE(yes);
  EXPECT_TRUE(ParseYesNo("n", yes));
  EXPECT_FALSE(yes);
  EXPECT_FALSE(ParseYesNo("maybe", yes));

  ScriptedDialog dialog;
  // "what" is not an answer, so the question is asked again and "N" answers it. The second Ask
  // finds no input left.
  dialog.answers = {"what", "N"};
  EXPECT_EQ(dialog.Ask({"Go?", "Action request", StubIcon::Question, true}), StubAnswer::No);
  EXPECT_EQ(dialog.Ask({"Go?", "Action request", StubIcon::Question, true}),
            StubAnswer::EndOfInput);
}

}  // namespace
}  // namespace kelvane
