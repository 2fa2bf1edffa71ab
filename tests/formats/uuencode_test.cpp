/*
 * Tests UUEncode, which writes a source File, from its current position, as uuencoded text into an
 * output File under a UUEncodeJob, along with helpers that name parts and size them. Encode runs
 * it between MemoryFiles and returns the text, Decode is a separate reader that proves round
 * trips, and FaultyFile injects read and write failures. The tests fix the line layout, the header
 * and ending of stand-alone and multi-part output, the error codes for failed I/O and for names
 * that would break a line, part naming, and how many source bytes fit a volume of a given size.
 */
#include "formats/uuencode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "formats/text_lines.h"

namespace kelvane {
namespace {

// The table lines written before part 1: backquote stands for value 0, so data lines carry no
// blank.
constexpr char kTable[] =
    "table\r\n`!\"#$%&'()*+,-./0123456789:;<=>?\r\n@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_\r\n";
// The ending of a last part: a backquote line of zero length, "end", then a 0x1A byte with its own
// CR LF.
constexpr char kLastEnding[] = "`\r\nend\r\n\x1A\r\n";

// Seeded by the caller, so each size gets the same bytes on every run; only the low 8 bits of each
// draw are kept.
std::vector<std::uint8_t> RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

// The text is returned even on failure, so tests can check both the output and the error.
std::string Encode(const std::vector<std::uint8_t>& bytes, const UUEncodeJob& job,
                   UUEncodeError* error = nullptr) {
  MemoryFile source(bytes);
  MemoryFile output;
  const UUEncodeError result = UUEncode(source, output, job);
  if (error != nullptr) *error = result;
  return std::string(output.Bytes().begin(), output.Bytes().end());
}

// Only restoreName is set, and the rest of the job keeps its defaults, which these tests treat as
// a stand-alone encoding.
UUEncodeJob StandAlone(const std::string& name = "data.bin") {
  UUEncodeJob job;
  job.restoreName = name;
  return job;
}

using testing::CrLfLines;

// A decoder after the usual uudecode rules, independent of the encoder's tables: the data lines
// between "begin 644" and the backquote line, each character worth (c - 32) & 63.
std::optional<std::vector<std::uint8_t>> Decode(const std::string& text) {
  const std::vector<std::string> lines = CrLfLines(text);
  std::size_t i = 0;
  while (i < lines.size() && lines[i].rfind("begin 644 ", 0) != 0) ++i;
  if (i == lines.size()) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  // Data lines run up to the backquote line; the first character gives the byte count, and the
  // line must hold four characters per started group of three, so a count of 2 needs 1 + 4 = 5
  // characters.
  for (++i; i < lines.size() && lines[i] != "`"; ++i) {
    const std::string& line = lines[i];
    if (line.empty()) return std::nullopt;
    const auto value = [](char c) { return static_cast<unsigned>(c - 32) & 63u; };
    const unsigned count = value(line[0]);
    if (count == 0 || line.size() != 1 + (count + 2) / 3 * 4) return std::nullopt;
    for (unsigned n = 0; n < count; n += 3) {
      const char* group = line.data() + 1 + n / 3 * 4;
      const unsigned bits =
          value(group[0]) << 18 | value(group[1]) << 12 | value(group[2]) << 6 | value(group[3]);
      for (unsigned k = 0; k < 3 && n + k < count; ++k) {
        // Takes the bytes of a 24-bit group from the top down, shifting by 16, 8 and 0; bytes past
        // the count in the last group are padding and are dropped.
        bytes.push_back(static_cast<std::uint8_t>(bits >> (16 - 8 * k)));
      }
    }
  }
  // Running out of lines before the backquote line means the ending is missing.
  if (i == lines.size()) return std::nullopt;
  return bytes;
}

TEST(UUEncodeTest, DataLinesCarryFortyFiveBytesAndAShortRest) {
  const struct {
    std::size_t size;
    std::vector<std::string> dataLines;  // "M" stands for a whole line of 60 characters
  } cases[] = {
      {0, {}},
      {3, {"#0V%T"}},  // "Cat"
      {45, {"M"}},
      {46, {"M", "!00``"}},  // the 'A' at the end, filled up with zeros
      {47, {"M", "\"04$`"}},
      {90, {"M", "M"}},
  };
  // Bytes are zero except "Cat" for size 3 and 'A' at indexes 45 and 46, so the short last lines
  // compare literally; a full line of 45 bytes has the count character M and 60 data characters,
  // 61 in all.
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes(c.size, 0);
    if (c.size == 3) bytes = {'C', 'a', 't'};
    if (c.size > 45) bytes[45] = 'A';
    if (c.size > 46) bytes[46] = 'A';
    const std::vector<std::string> lines = CrLfLines(Encode(bytes, StandAlone()));
    // Header of four lines, ending of three.
    ASSERT_EQ(lines.size(), 4 + c.dataLines.size() + 3) << c.size;
    for (std::size_t i = 0; i < c.dataLines.size(); ++i) {
      const std::string& line = lines[4 + i];
      if (c.dataLines[i] == "M") {
        EXPECT_EQ(line.size(), 61u) << c.size;
        EXPECT_EQ(line[0], 'M') << c.size;
      } else {
        EXPECT_EQ(line, c.dataLines[i]) << c.size;
      }
    }
  }
}

TEST(UUEncodeTest, HeaderAndEndingOfEveryKindOfPart) {
  // Every part shares the full restore path, and the output and next-part names follow the pattern
  // backupN.uue in a folder.
  const auto job = [](int part, bool multi, bool last) {
    UUEncodeJob j;
    j.restoreName = "/home/user/Big File.iso";
    j.outputName = "/out/backup" + std::to_string(part) + ".uue";
    j.nextPartName = "/out/backup" + std::to_string(part + 1) + ".uue";
    j.partNumber = part;
    j.multiPart = multi;
    j.lastPart = last;
    return j;
  };
  const std::string table = kTable;
  const std::string data = "#0V%T\r\n";
  const struct {
    const char* what;
    UUEncodeJob job;
    std::string expected;
  } cases[] = {
      {"stand-alone", job(1, false, true),
       table + "begin 644 Big File.iso\r\n" + data + kLastEnding},
      {"part 1 of several", job(1, true, false),
       table + "begin 644 Big File.iso\r\n" + data + "\r\ninclude backup2.uue\r\n\x1A"},
      {"part 3 of several", job(3, true, false),
       "begin part 3 backup3.uue\r\n" + data + "\r\ninclude backup4.uue\r\n\x1A"},
      {"last part", job(4, true, true), "begin part 4 backup4.uue\r\n" + data + kLastEnding},
      {"single part", job(1, true, true),
       table + "begin 644 Big File.iso\r\n" + data + kLastEnding},
      {"stand-alone, not last", job(1, false, false),
       table + "begin 644 Big File.iso\r\n" + data + "\r\n\x1A"},
  };
  // Only part 1 carries the table and a begin 644 line with the restore name stripped of its
  // folder. Later parts start with "begin part N" and their own name without folder. A part that
  // is not last ends with an empty line, include and the next name, then 0x1A. A last part,
  // whether single or stand-alone, gets the full ending.
  for (const auto& c : cases) {
    // error starts as Other, so the check proves that UUEncode set it to None.
    UUEncodeError error = UUEncodeError::Other;
    EXPECT_EQ(Encode({'C', 'a', 't'}, c.job, &error), c.expected) << c.what;
    EXPECT_EQ(error, UUEncodeError::None) << c.what;
  }
}

TEST(UUEncodeTest, RoundTripsThroughAnIndependentDecoder) {
  std::vector<std::size_t> sizes;
  for (std::size_t size = 0; size <= 200; ++size) sizes.push_back(size);
  // Around the read block, whose size is no multiple of a line.
  for (std::size_t size : {65520u, 65535u, 65536u, 65537u, 100000u, 2u * 65536u + 44u}) {
    sizes.push_back(size);
  }
  for (const std::size_t size : sizes) {
    // Seeding with the size gives each length its own fixed bytes.
    const std::vector<std::uint8_t> bytes = RandomBytes(size, static_cast<unsigned>(size));
    const std::string text = Encode(bytes, StandAlone());
    // No blank may appear: gateways strip trailing ones.
    ASSERT_EQ(text.find(' ', text.find("\r\nbegin 644 ") + 12), std::string::npos) << size;
    const auto decoded = Decode(text);
    ASSERT_TRUE(decoded.has_value()) << size;
    ASSERT_EQ(*decoded, bytes) << size;
  }
}

// UUEncode starts at the source's position rather than at byte 0, so only the 400 bytes after
// offset 100 come out.
TEST(UUEncodeTest, EncodesFromTheSourcePosition) {
  const std::vector<std::uint8_t> bytes = RandomBytes(500, 7);
  MemoryFile source(bytes);
  ASSERT_TRUE(source.Seek(100));
  MemoryFile output;
  ASSERT_EQ(UUEncode(source, output, StandAlone()), UUEncodeError::None);
  const auto decoded = Decode(std::string(output.Bytes().begin(), output.Bytes().end()));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, std::vector<std::uint8_t>(bytes.begin() + 100, bytes.end()));
}

// A memory file that fails reads, or accepts only `writeLimit` bytes in all.
class FaultyFile final : public File {
 public:
  FaultyFile(std::vector<std::uint8_t> bytes, bool failRead, std::int64_t writeLimit)
      : file_(std::move(bytes)), failRead_(failRead), writeLimit_(writeLimit) {}
  std::int64_t Read(void* buffer, std::int64_t size) override {
    return failRead_ ? -1 : file_.Read(buffer, size);
  }
  std::int64_t Write(const void* buffer, std::int64_t size) override {
    // Once writeLimit_ bytes are in, every write fails; before that, a write is cut to the room
    // left, giving a short write that the encoder must treat as an error.
    if (file_.Size() >= writeLimit_) return -1;
    return file_.Write(buffer, std::min(size, writeLimit_ - file_.Size()));
  }
  bool Seek(std::int64_t position) override { return file_.Seek(position); }
  std::int64_t Position() const override { return file_.Position(); }
  std::int64_t Size() const override { return file_.Size(); }

 private:
  MemoryFile file_;
  bool failRead_;
  std::int64_t writeLimit_;
};

TEST(UUEncodeTest, FailingFilesGiveAnIoError) {
  constexpr std::int64_t kAny = std::numeric_limits<std::int64_t>::max();
  const struct {
    const char* what;
    std::size_t size;
    bool failRead;
    std::int64_t writeLimit;
  } cases[] = {
      {"read fails", 100, true, kAny},
      {"write fails", 100, false, 0},
      {"short write", 100, false, 50},
      {"write fails after the first chunk", 1 << 20, false, 256 * 1024},
  };
  // The cases are a failed read, no room at all, a write cut at 50 bytes, and a failure after 256
  // KiB of a 1 MiB source.
  for (const auto& c : cases) {
    // kAny as the source's limit never limits, and the source is never written.
    FaultyFile source(RandomBytes(c.size, 1), c.failRead, kAny);
    FaultyFile output({}, false, c.writeLimit);
    EXPECT_EQ(UUEncode(source, output, StandAlone()), UUEncodeError::Io) << c.what;
  }
  EXPECT_EQ(UUEncodeErrorText(UUEncodeError::Io), "File processing error.");
  EXPECT_EQ(UUEncodeErrorText(UUEncodeError::Memory),
            "Memory allocation error. Close all applications and repeat attempt.");
  EXPECT_EQ(UUEncodeErrorText(UUEncodeError::Other),
            "General encoding error. The result may be unpredicable.");
}

TEST(UUEncodeTest, NamesThatWouldBreakALineAreRefused) {
  const auto multi = [](int part, bool last) {
    UUEncodeJob job;
    job.restoreName = "data.bin";
    job.outputName = "data" + std::to_string(part) + ".uue";
    job.nextPartName = "data" + std::to_string(part + 1) + ".uue";
    job.partNumber = part;
    job.multiPart = true;
    job.lastPart = last;
    return job;
  };
  std::vector<UUEncodeJob> refused;
  // Each bad text is tried as the restore name, as a part's own output name and as the next part's
  // name, since each ends up in a header or include line; the nul case appends a real NUL byte,
  // which a literal would end at.
  for (const char* bad : {"a\rb", "a\nb", "a\r\nbegin 644 x", "tab\t", "del\x7F", "nul"}) {
    std::string name = bad;
    if (name == "nul") name.push_back('\0');
    refused.push_back(StandAlone(name));
    refused.push_back(multi(2, true));
    refused.back().outputName = name;
    refused.push_back(multi(1, false));
    refused.back().nextPartName = name;
  }
  // A part number of 0 is refused as well.
  refused.push_back(multi(0, true));
  for (std::size_t i = 0; i < refused.size(); ++i) {
    UUEncodeError error = UUEncodeError::None;
    EXPECT_EQ(Encode({1, 2, 3}, refused[i], &error), "") << i;
    EXPECT_EQ(error, UUEncodeError::Other) << i;
  }
  UUEncodeError error = UUEncodeError::Other;
  // Non-ASCII UTF-8 names pass through unchanged into the begin line.
  EXPECT_NE(Encode({1}, StandAlone("Ünïcödé Nämé.txt"), &error).find("begin 644 Ünïcödé Nämé.txt"),
            std::string::npos);
  EXPECT_EQ(error, UUEncodeError::None);
}

TEST(UUEPartNameTest, Examples) {
  const struct {
    const char* set;
    int part;
    const char* expected;
  } cases[] = {
      {"backup", 1, "backup1.uue"},
      {"backup", 12, "backup12.uue"},
      {"backup", 10, "backup10.uue"},
      {"annualreport", 1, "annualr1.uue"},
      {"annualreport", 123, "annua123.uue"},
      {"backup", 123456789, "123456789.uue"},
      {"my.set.name", 2, "my2.uue"},
      {"", 3, "3.uue"},
      // Ö takes bytes 7 and 8: cutting at 7 bytes would split it.
      {"abcdefÖx", 1, "abcdef1.uue"},
      {"abcdeÖx", 1, "abcdeÖ1.uue"},
  };
  // A part name holds at most 8 bytes before .uue. The set name is cut at its first dot and
  // shortened to leave room for the number, so annualreport with part 123 keeps annua. A 9-digit
  // number drops the name entirely, and a cut never splits a UTF-8 character.
  for (const auto& c : cases) EXPECT_EQ(UUEPartName(c.set, c.part), c.expected) << c.set;
}

TEST(UUECapacityTest, RoundsToTheNearestByteCount) {
  EXPECT_EQ(UUECapacity("backup", 1457664), 1041060);  // 1041059.857...
  // Against floating point where it is exact enough, around and below zero too.
  for (std::int64_t capacity = 0; capacity < 3000; ++capacity) {
    // For a six-letter set name, 92 bytes go to overhead; the rest is scaled by 45/63, because 45
    // data bytes take 63 output bytes (count character, 60 data characters, CR LF), less 63 for
    // one line: 1457664 gives 1041059.857, rounded to 1041060.
    const double exact = static_cast<double>(capacity - 92) * 45.0 / 63.0 - 63.0;
    ASSERT_EQ(UUECapacity("backup", capacity), std::llround(exact)) << capacity;
  }
  EXPECT_LT(UUECapacity("backup", 100), 0);
  // The overhead grows byte for byte with the set name: 16 more letters make it 108 instead of 92.
  EXPECT_EQ(UUECapacity("a-much-longer-set-name", 1457664),
            std::llround((1457664.0 - 108) * 45 / 63 - 63));
  // Extreme capacities still give a result of the right sign.
  EXPECT_GT(UUECapacity("backup", std::numeric_limits<std::int64_t>::max()), 0);
  EXPECT_LT(UUECapacity("backup", std::numeric_limits<std::int64_t>::min()), 0);
}

TEST(UUECapacityTest, AVolumeOfThatManyBytesFitsItsCapacity) {
  const std::string set = "backup";
  for (const std::int64_t capacity : {400, 1000, 4096, 65536 + 99, 1457664}) {
    const auto size = static_cast<std::size_t>(UUECapacity(set, capacity));
    const std::vector<std::uint8_t> bytes = RandomBytes(size, 3);
    // Part numbers up to 99999999 and both kinds of ending must fit, so the capacity holds for the
    // longest header and ending.
    for (const int part : {1, 2, 99999999}) {
      for (const bool last : {false, true}) {
        UUEncodeJob job;
        job.restoreName = set;
        job.outputName = UUEPartName(set, part);
        job.nextPartName = UUEPartName(set, part + 1);
        job.partNumber = part;
        job.multiPart = true;
        job.lastPart = last;
        EXPECT_LE(static_cast<std::int64_t>(Encode(bytes, job).size()), capacity)
            << capacity << " part " << part;
      }
    }
  }
}

}  // namespace
}  // namespace kelvane
