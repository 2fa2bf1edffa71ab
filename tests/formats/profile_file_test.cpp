/*
 * Tests ProfileFile, an INI-style document. Parse builds it from text. ReadString, ReadKeys,
 * ReadSection, SectionNames and HasSection look things up by names that are trimmed of blanks and
 * compared without regard to ASCII case. WriteString, WriteStrings and DeleteKey edit the document
 * in place, and Serialize gives it back with CRLF line ends. An edit keeps the bytes of every line
 * it does not touch, and it refuses any name or value that would add a line or a header: it
 * returns a ProfileError and leaves the document as it was. The disk fixture then runs Load and
 * Save on real files, covering a missing file, links and pipes, file modes, the size cap and
 * failures.
 */
#include "formats/profile_file.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::string_view_literals;

// A fallback that no case expects as a real value, so a missing key can be told apart from an
// empty one.
constexpr std::string_view kMissing = "<missing>";

struct ReadCase {
  const char* name;
  std::string_view text;
  std::string_view section;
  std::string_view key;
  std::string_view expected;
};

TEST(ProfileFileTest, ReadStringFollowsProfileRules) {
  // Case folding covers ASCII only: the UTF-8 bytes of É and é differ, so that lookup misses.
  // Lookups trim blanks, a value loses one pair of matching outer quotes, and the first of
  // duplicate keys or sections wins, so a key in a later repeat of a section is never seen.
  const ReadCase cases[] = {
      {"exact", "[S]\nk=v\n", "S", "k", "v"},
      {"section and key ignore case", "[Kelvane Scenario]\nVolumeCount=3\n", "KELVANE scenario",
       "volumecount", "3"},
      {"bytes >= 0x80 compare as they are", "[S]\n\xC3\x89t\xC3\xA9=1\n", "S", "\xC3\xA9t\xC3\xA9",
       kMissing},
      {"missing section", "[S]\nk=v\n", "T", "k", kMissing},
      {"missing key", "[S]\nk=v\n", "S", "j", kMissing},
      {"key of the next section is not visible", "[S]\n[T]\nk=v\n", "S", "k", kMissing},
      {"key before any section belongs to none", "k=v\n[S]\n", "S", "k", kMissing},
      {"blanks around names and value", " \t[ S ]\t\n \tk \t= \t v w \t\n", "S", "k", "v w"},
      {"blanks around the lookup names", "[S]\nk=v\n", " S\t", "\tk ", "v"},
      {"double quotes stripped", "[S]\nk= \" v \" \n", "S", "k", " v "},
      {"single quotes stripped", "[S]\nk='v'\n", "S", "k", "v"},
      {"mismatched quotes kept", "[S]\nk=\"v'\n", "S", "k", "\"v'"},
      {"lone quote kept", "[S]\nk=\"\n", "S", "k", "\""},
      {"only the first '=' splits", "[S]\nk=a=b;[c]\n", "S", "k", "a=b;[c]"},
      {"empty value is not the fallback", "[S]\nk=\n", "S", "k", ""},
      {"comment line is not a key", "[S]\n;k=v\n", "S", "k", kMissing},
      {"line without '=' is not a key", "[S]\nk\n", "S", "k", kMissing},
      {"empty key never matches", "[S]\n=v\n", "S", "", kMissing},
      {"first of duplicate keys", "[S]\nk=1\nK=2\n", "S", "k", "1"},
      {"first of duplicate sections", "[S]\nj=1\n[s]\nk=2\n", "S", "k", kMissing},
      {"text after ']' ignored", "[S] ; note\nk=v\n", "S", "k", "v"},
      {"'[' without ']' is no header", "[S]\n[T\nk=v\n", "S", "k", "v"},
  };
  for (const ReadCase& c : cases) {
    const ProfileFile file = ProfileFile::Parse(c.text);
    EXPECT_EQ(file.ReadString(c.section, c.key, kMissing), c.expected) << c.name;
  }
}

TEST(ProfileFileTest, AnyLineEndReadsAlikeAndSerializesAsCrLf) {
  // Every input must serialize to this form: CRLF after each line, including a last line that had
  // none.
  constexpr std::string_view kCanonical = "[S]\r\na=1\r\n\r\n[T]\r\nb=2\r\n";
  // The inputs use LF, CRLF, lone CR, a mix of these with no final line end, and a UTF-8 byte
  // order mark, which must not become part of the first header name.
  const std::string_view inputs[] = {
      "[S]\na=1\n\n[T]\nb=2\n",   "[S]\r\na=1\r\n\r\n[T]\r\nb=2\r\n", "[S]\ra=1\r\r[T]\rb=2\r",
      "[S]\r\na=1\n\r[T]\r\nb=2", "\xEF\xBB\xBF[S]\na=1\n\n[T]\nb=2",
  };
  for (std::string_view input : inputs) {
    const ProfileFile file = ProfileFile::Parse(input);
    EXPECT_EQ(file.ReadString("S", "a", kMissing), "1") << input;
    EXPECT_EQ(file.ReadString("T", "b", kMissing), "2") << input;
    EXPECT_THAT(file.SectionNames(), ElementsAre("S", "T")) << input;
    // The byte order mark is written back only when the input had one.
    const std::string bom = input.starts_with("\xEF\xBB\xBF") ? "\xEF\xBB\xBF" : "";
    EXPECT_EQ(file.Serialize(), bom + std::string(kCanonical)) << input;
  }
  // An empty document serializes to nothing, not to a lone line end.
  EXPECT_EQ(ProfileFile::Parse("").Serialize(), "");
}

TEST(ProfileFileTest, WritesCreateSectionsAndKeysInOrder) {
  ProfileFile file;
  ASSERT_EQ(file.WriteString("Kelvane Scenario", "Version", "2"), ProfileError::kNone);
  ASSERT_EQ(file.WriteString("Volumes", "1", "a.001"), ProfileError::kNone);
  // The section matches without regard to case, so Count joins the first section, and the section
  // keeps its first spelling, Kelvane Scenario.
  ASSERT_EQ(file.WriteString("kelvane scenario", "Count", "3"), ProfileError::kNone);
  // Names are trimmed on write, but the value's leading blanks are written as given; the read
  // below trims them away.
  ASSERT_EQ(file.WriteString(" Volumes\t", " 2 ", "  b.002"), ProfileError::kNone);
  EXPECT_EQ(file.Serialize(),
            "[Kelvane Scenario]\r\nVersion=2\r\nCount=3\r\n"
            "[Volumes]\r\n1=a.001\r\n2=  b.002\r\n");
  EXPECT_EQ(file.ReadString("Volumes", "2", kMissing), "b.002");
}

TEST(ProfileFileTest, EditsKeepOtherLinesByteForByte) {
  ProfileFile file = ProfileFile::Parse(
      "; written by hand\n"
      "[First]\n"
      "  Name = \"old\" \n"
      "odd line\n"
      "\n"
      "[Second]\n"
      "\t; keep me\n"
      "x = 1\n");
  // The matched line is rewritten in canonical key=value form and loses its blanks and quotes;
  // every other line keeps its bytes, except that its line end becomes CRLF.
  ASSERT_EQ(file.WriteString("FIRST", "name", "new"), ProfileError::kNone);
  // A new key goes after the section's last non-blank line, so Added lands before the blank line
  // that separates the two sections.
  ASSERT_EQ(file.WriteString("First", "Added", "yes"), ProfileError::kNone);
  // In the last section, a new key goes at the end.
  ASSERT_EQ(file.WriteString("Second", "y", "2"), ProfileError::kNone);
  EXPECT_EQ(file.Serialize(),
            "; written by hand\r\n"
            "[First]\r\n"
            "Name=new\r\n"
            "odd line\r\n"
            "Added=yes\r\n"
            "\r\n"
            "[Second]\r\n"
            "\t; keep me\r\n"
            "x = 1\r\n"
            "y=2\r\n");

  // DeleteKey matches names without regard to case and reports whether a line was removed: a
  // second delete and a missing section both give false.
  EXPECT_TRUE(file.DeleteKey("first", "ADDED"));
  EXPECT_FALSE(file.DeleteKey("first", "added"));
  EXPECT_FALSE(file.DeleteKey("Third", "x"));
  // ReadSection keeps the line without '=' but leaves out the comment that stands before the first
  // header.
  EXPECT_THAT(file.ReadSection("First"), ElementsAre("Name=new", "odd line"));
}

// Several keys at once give the document that one WriteString per key gives.
TEST(ProfileFileTest, WriteStringsActsAsWriteStringForEachEntry) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char* name;
    std::string_view text;
    std::string_view section;
    Entries entries;
  } cases[] = {
      {"new section", "[A]\nx=1\n", "B", {{"1", "a"}, {"2", "b"}}},
      {"existing keys are replaced in place, new ones appended",
       "[A]\nx=1\n\n[B]\n2=old\n;c\nodd\n\n\n[C]\n",
       "b",
       {{"1", "a"}, {" 2 ", "b"}, {"3", "c"}}},
      {"a key twice among the entries", "[A]\n", "A", {{"k", "1"}, {"K", "2"}, {"j", "3"}}},
      {"first of two equal keys in the file", "[A]\nk=1\nk=2\n", "A", {{"k", "3"}}},
      {"nothing to write", "[A]\n", "A", {}},
  };
  // Two copies of the same text are edited, one in bulk and one key at a time, and must serialize
  // to identical bytes.
  for (const auto& c : cases) {
    ProfileFile bulk = ProfileFile::Parse(c.text);
    ProfileFile single = ProfileFile::Parse(c.text);
    ASSERT_EQ(bulk.WriteStrings(c.section, c.entries), ProfileError::kNone) << c.name;
    for (const auto& [key, value] : c.entries) {
      ASSERT_EQ(single.WriteString(c.section, key, value), ProfileError::kNone) << c.name;
    }
    EXPECT_EQ(bulk.Serialize(), single.Serialize()) << c.name;
  }
  // One bad entry and nothing is written.
  ProfileFile file = ProfileFile::Parse("[A]\nk=1\n");
  EXPECT_EQ(file.WriteStrings("A", {{"k", "2"}, {"j", "x\ny"}}), ProfileError::kBadValue);
  // A key that starts with '[' is refused as a name, with its own error.
  EXPECT_EQ(file.WriteStrings("A", {{"k", "2"}, {"[j", "x"}}), ProfileError::kBadName);
  EXPECT_EQ(file.Serialize(), "[A]\r\nk=1\r\n");
}

TEST(ProfileFileTest, ReadKeysGivesEachKeyOnceAsReadStringReadsIt) {
  // x is trimmed and unquoted, and X=2 is dropped as a repeat of x. The comment, the line without
  // '=' and the empty key of =0 give no entry, and y= gives an empty value.
  const ProfileFile file = ProfileFile::Parse("[A]\n x = \"1\" \nX=2\n;c\nodd\n=0\ny=\n[B]\nz=3\n");
  EXPECT_EQ(file.ReadKeys("a"),
            (std::vector<std::pair<std::string, std::string>>{{"x", "1"}, {"y", ""}}));
  // An unknown section gives an empty list, not an error.
  EXPECT_THAT(file.ReadKeys("none"), IsEmpty());
}

struct BadWrite {
  std::string_view section;
  std::string_view key;
  std::string_view value;
  ProfileError expected;
};

TEST(ProfileFileTest, RefusesWritesThatWouldChangeStructure) {
  // Values may not hold control bytes, tab and DEL included, since CR or LF would start a new
  // line. Names may not be empty or blank, hold '=' or a control byte, or begin with '[' or ';'.
  // Section names also may not hold ']'.
  const BadWrite cases[] = {
      {"S", "k", "v\r\n[X]\r\nk=evil", ProfileError::kBadValue},
      {"S", "k", "v\r", ProfileError::kBadValue},
      {"S", "k", "v\n", ProfileError::kBadValue},
      {"S", "k", "a\tb", ProfileError::kBadValue},
      {"S", "k", "\x01", ProfileError::kBadValue},
      {"S", "k", "\x7F", ProfileError::kBadValue},
      {"S", "k", "a\0b"sv, ProfileError::kBadValue},
      {"S", "", "v", ProfileError::kBadName},
      {"S", " \t ", "v", ProfileError::kBadName},
      {"S", "a=b", "v", ProfileError::kBadName},
      {"S", "[X]", "v", ProfileError::kBadName},
      {"S", ";k", "v", ProfileError::kBadName},
      {"S", "k\r\n[X]", "v", ProfileError::kBadName},
      {"S", "k\x1F", "v", ProfileError::kBadName},
      {"", "k", "v", ProfileError::kBadName},
      {"S]\r\n[T", "k", "v", ProfileError::kBadName},
      {"S]x", "k", "v", ProfileError::kBadName},
      {"S\n", "k", "v", ProfileError::kBadName},
      {"S\x7F", "k", "v", ProfileError::kBadName},
  };
  const std::string original = "[S]\r\nk=old\r\n";
  for (const BadWrite& c : cases) {
    ProfileFile file = ProfileFile::Parse(original);
    EXPECT_EQ(file.WriteString(c.section, c.key, c.value), c.expected)
        << c.section << "/" << c.key << "/" << c.value;
    // After every refused write the serialized text is still exactly what was parsed.
    EXPECT_EQ(file.Serialize(), original) << c.section << "/" << c.key << "/" << c.value;
  }
}

TEST(ProfileFileTest, ValuesWithSyntaxCharactersStayOnTheirLine) {
  // Each value holds a character that means something elsewhere in the syntax, or holds UTF-8. The
  // quotes in "a" b ' do not pair around the whole value, so they are kept.
  const std::string_view values[] = {"a=b;[x]", "[X]", "]", ";", "=", "\"a\" b '", "\xC3\xA9"};
  for (std::string_view value : values) {
    ProfileFile file;
    ASSERT_EQ(file.WriteString("S", "k", value), ProfileError::kNone) << value;
    ASSERT_EQ(file.WriteString("S", "next", "n"), ProfileError::kNone) << value;
    // Reparsing the serialized text must give the value back and still show only section S, with
    // next as a key of its own.
    const ProfileFile reread = ProfileFile::Parse(file.Serialize());
    EXPECT_EQ(reread.ReadString("S", "k", kMissing), value);
    EXPECT_EQ(reread.ReadString("S", "next", kMissing), "n") << value;
    EXPECT_THAT(reread.SectionNames(), ElementsAre("S")) << value;
  }
}

TEST(ProfileFileTest, ReadSectionAndSectionNames) {
  const ProfileFile file = ProfileFile::Parse(
      "stray=1\n"
      "[A]\n"
      " b = 2 \n"
      "; comment\n"
      "\n"
      "  bare line \n"
      "a=\"1\"\n"
      "[B]\n"
      "c=3\n"
      "[a]\n"
      "hidden=1\n");
  // Lines are trimmed but keep their quotes, and comments and blank lines are left out; [a]
  // repeats A, so hidden is never returned.
  EXPECT_THAT(file.ReadSection("a"), ElementsAre("b=2", "bare line", "a=\"1\""));
  EXPECT_THAT(file.ReadSection("B"), ElementsAre("c=3"));
  EXPECT_THAT(file.ReadSection("C"), IsEmpty());
  // stray lies before any header and belongs to no section.
  EXPECT_THAT(file.SectionNames(), ElementsAre("A", "B"));
  // HasSection trims and ignores case, as the lookups do.
  EXPECT_TRUE(file.HasSection(" b "));
  EXPECT_FALSE(file.HasSection("stray"));
}

class ProfileFileDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random suffix keeps apart runs that share the temporary folder.
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("kelvane_profile_" + std::to_string(random()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Cleanup errors are ignored, so a failed test's leftovers cannot also fail TearDown.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  static std::string ReadBytes(const fs::path& path) {
    // Binary mode lets CRLF reach the comparison unchanged.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

TEST_F(ProfileFileDiskTest, SaveAndLoadRoundTrip) {
  const fs::path path = dir_ / "set.qzc";
  ProfileFile file;
  ASSERT_EQ(ProfileFile::Load(path, file), ProfileError::kNone);  // missing: empty document
  EXPECT_EQ(file.Serialize(), "");
  ASSERT_EQ(file.WriteString("Kelvane Scenario", "Version", "2"), ProfileError::kNone);
  ASSERT_EQ(file.Save(path), ProfileError::kNone);
  EXPECT_EQ(ReadBytes(path), "[Kelvane Scenario]\r\nVersion=2\r\n");

  ProfileFile loaded;
  ASSERT_EQ(ProfileFile::Load(path, loaded), ProfileError::kNone);
  ASSERT_EQ(loaded.WriteString("Kelvane Scenario", "Version", "3"), ProfileError::kNone);
  ASSERT_EQ(loaded.Save(path), ProfileError::kNone);  // a shorter or longer file replaces all
  EXPECT_EQ(ReadBytes(path), "[Kelvane Scenario]\r\nVersion=3\r\n");
}

// A profile file is replaced in one step, never through a link, and only a regular file is read
// or replaced: a pipe in its place neither stops the program nor receives the text.
TEST_F(ProfileFileDiskTest, OnlyRegularFilesAreReadOrReplaced) {
  const ProfileFile file = ProfileFile::Parse("[S]\nk=v\n");
  const fs::path outside = dir_ / "outside.txt";
  std::ofstream(outside, std::ios::binary) << "precious";

  const fs::path link = dir_ / "link.qzr";
  fs::create_symlink(outside, link);
  // Saving over a symbolic link fails and leaves both the link and the file it points to as they
  // were.
  EXPECT_EQ(file.Save(link), ProfileError::kWriteFailed);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(outside), "precious");
  const fs::path dangling = dir_ / "dangling.qzr";
  fs::create_symlink(dir_ / "nowhere.txt", dangling);
  // A dangling link fails too, and its target is not created.
  EXPECT_EQ(file.Save(dangling), ProfileError::kWriteFailed);
  EXPECT_FALSE(fs::exists(dir_ / "nowhere.txt"));

  const fs::path pipe = dir_ / "pipe.qzr";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Run where a hang would show as a failure; a stuck call is released by opening the pipe.
  auto load = std::async(std::launch::async, [&] {
    ProfileFile loaded;
    return ProfileFile::Load(pipe, loaded);
  });
  // Each call runs on its own thread. Opening a FIFO normally blocks until its other end is
  // opened, so a call that tried to open the pipe would hang here instead of failing the test.
  auto save = std::async(std::launch::async, [&] { return file.Save(pipe); });
  // Each wait allows ten seconds, and the two waits run one after the other.
  const bool loadReturned = load.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  const bool saveReturned = save.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!loadReturned || !saveReturned) {
    // A non-blocking reader opens at once, and with a reader present a non-blocking writer opens
    // too. Together they release a load waiting for a writer and a save waiting for a reader, so a
    // failing test still ends.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    ::close(writer);
    ::close(reader);
  }
  ASSERT_TRUE(loadReturned);
  ASSERT_TRUE(saveReturned);
  // The pipe is refused for reading and for writing, and it is still a FIFO afterwards.
  EXPECT_EQ(load.get(), ProfileError::kReadFailed);
  EXPECT_EQ(save.get(), ProfileError::kWriteFailed);
  // The folder must then hold only outside.txt, the two links and the pipe: the refused saves left
  // no file of their own behind.
  EXPECT_EQ(fs::status(pipe).type(), fs::file_type::fifo);

  // Nothing but the files made above is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 4);
}

// A new profile file gets the mode any new file gets; a replaced one keeps the mode it had.
TEST_F(ProfileFileDiskTest, ModeOfNewAndReplacedFiles) {
  const ProfileFile file = ProfileFile::Parse("[S]\nk=v\n");
  // A fixed umask makes the new file's mode predictable: read-write for the owner and read-only
  // for everyone else, as the check below expects.
  const mode_t saved = ::umask(022);
  const fs::path created = dir_ / "new.qzc";
  EXPECT_EQ(file.Save(created), ProfileError::kNone);
  const fs::path kept = dir_ / "private.qzc";
  std::ofstream(kept, std::ios::binary) << "old";
  // An existing file that only its owner may read or write.
  fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(file.Save(kept), ProfileError::kNone);
  ::umask(saved);
  EXPECT_EQ(fs::status(created).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                   fs::perms::group_read | fs::perms::others_read);
  // Replacing the file's contents did not widen its mode.
  EXPECT_EQ(fs::status(kept).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadBytes(kept), "[S]\r\nk=v\r\n");
}

TEST_F(ProfileFileDiskTest, ErrorsLeaveTheTargetUntouched) {
  ProfileFile file = ProfileFile::Parse("[S]\nk=v\n");

  // A folder is refused for reading, and so are a path in a missing folder and a folder itself for
  // writing.
  EXPECT_EQ(ProfileFile::Load(dir_, file), ProfileError::kReadFailed);
  EXPECT_EQ(file.Save(dir_ / "no such dir" / "x.qzr"), ProfileError::kWriteFailed);
  EXPECT_EQ(file.Save(dir_), ProfileError::kWriteFailed);

  const fs::path big = dir_ / "big.qzc";
  { std::ofstream create(big, std::ios::binary); }
  // One byte over the cap is refused, while a file of exactly the cap loads.
  fs::resize_file(big, ProfileFile::kMaxFileSize + 1);
  EXPECT_EQ(ProfileFile::Load(big, file), ProfileError::kTooLarge);
  fs::resize_file(big, ProfileFile::kMaxFileSize);
  // A separate object, so file keeps its parsed contents for the last check.
  ProfileFile at_cap;
  EXPECT_EQ(ProfileFile::Load(big, at_cap), ProfileError::kNone);

  // None of the failed loads above changed file.
  EXPECT_EQ(file.ReadString("S", "k", kMissing), "v");
}

}  // namespace
}  // namespace kelvane
