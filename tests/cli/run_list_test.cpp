/*
 * Tests the list command at three levels. ReadListedVolume gives each piece of one volume a
 * verdict and reports where a header is damaged. LedgerOf works out the missing volume numbers of
 * a set. ListSets runs over sets written to temporary folders, and its status and text or JSON
 * output are checked. Output is captured through open_memstream, and ListFilesTest gives each test
 * its own folder, which it clears before and after. JsonString is checked last, for names holding
 * any bytes.
 */
#include "cli/run_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "formats/coding.h"
#include "formats/crc32.h"
#include "formats/time_stamp.h"
#include "support/damaged_sets.h"
#include "support/volume_builder.h"

namespace kelvane::cli {
namespace {

// The built volume bytes, with the offset of each piece's header and data, so a damage case can
// hit an exact byte.
struct Layout {
  std::vector<std::uint8_t> bytes;
  std::vector<std::int64_t> headerOffsets;
  std::vector<std::int64_t> dataOffsets;
};

// A volume of one file cut into pieces of the given sizes, each with its true CRC-32; with a stub
// in front and the stub trailer behind when `stub` is not empty.
Layout MakeVolume(const std::vector<std::int64_t>& pieceSizes, const std::string& stub = "") {
  // An empty stub gives a solid set; any stub makes the volume self-joining, with the stub written
  // in front.
  VolumeBuilder volume(
      VolumeInfo({}, stub.empty() ? SetKindSolid : SetKindSelfJoining, 1, false, 0));
  volume.Stub(stub);
  Layout layout;
  std::int64_t offset = 0;
  // The first header starts after the stub and kRecordsSize bytes. These offsets are computed here
  // rather than read from Build, so they hold only while the builder lays out each piece as a
  // FileHeaderSize header followed by its data.
  std::int64_t at = static_cast<std::int64_t>(stub.size()) + kRecordsSize;
  for (const std::int64_t size : pieceSizes) {
    std::string data(static_cast<std::size_t>(size), '\0');
    // Fills the data with i*7+3 truncated to a byte, so it is not all zeros: byte 0 is 3, byte 1
    // is 10.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
    layout.headerOffsets.push_back(at);
    at += FileHeaderSize("data.bin");
    layout.dataOffsets.push_back(at);
    at += size;
    // Each piece is part of "data.bin", declared as 16777216 bytes, placed at the running offset.
    // With sizes 1000, 3145745 and 10, the pieces start at file offsets 0, 1000 and 3146745.
    volume.FilePiece("data.bin", 1 << 24, offset, data);
    offset += size;
  }
  layout.bytes = volume.Build();
  return layout;
}

// Takes the pieces' verdicts in order, so a case can compare the whole sequence at once.
std::vector<PieceCheck> Checks(const ListedVolume& volume) {
  std::vector<PieceCheck> checks;
  for (const ListedPiece& piece : volume.pieces) checks.push_back(piece.check);
  return checks;
}

TEST(ListVolumeTest, ChecksEveryPieceAndFindsDamage) {
  using enum PieceCheck;
  // The second piece spans several read blocks, so its CRC is carried across them.
  const std::vector<std::int64_t> sizes = {1000, 3 * (1 << 20) + 17, 10};
  // In the damage cases, flipping the byte 2 MiB into the second piece, which is 3145745 bytes
  // long, fails only that piece's CRC. Cutting the volume 5000 bytes into the second piece marks
  // it Truncated and leaves no third entry. Spoiling the third header, or leaving only 3 of its
  // bytes, stops the list after two Ok pieces.
  const struct {
    const char* name;
    std::string stub;
    void (*damage)(Layout&);
    std::vector<PieceCheck> checks;
    int damagedHeader;  // index of the piece whose header is damaged; -1 for none
  } cases[] = {
      {"intact", "", [](Layout&) {}, {Ok, Ok, Ok}, -1},
      {"intact behind a stub", std::string(500, 'M'), [](Layout&) {}, {Ok, Ok, Ok}, -1},
      {"a flipped byte in a later block of a piece",
       "",
       [](Layout& v) { v.bytes[static_cast<std::size_t>(v.dataOffsets[1]) + (2 << 20)] ^= 1; },
       {Ok, CrcFailed, Ok},
       -1},
      {"the volume ends inside a piece",
       "",
       [](Layout& v) { v.bytes.resize(static_cast<std::size_t>(v.dataOffsets[1]) + 5000); },
       {Ok, Truncated},
       -1},
      {"a damaged header before the end",
       "",
       [](Layout& v) { v.bytes[static_cast<std::size_t>(v.headerOffsets[2])] ^= 0xFF; },
       {Ok, Ok},
       2},
      {"bytes too few for a header at the end",
       "",
       [](Layout& v) { v.bytes.resize(static_cast<std::size_t>(v.headerOffsets[2]) + 3); },
       {Ok, Ok},
       2},
  };
  for (const auto& c : cases) {
    // Each case builds a fresh layout, so no damage from one case carries into the next.
    Layout layout = MakeVolume(sizes, c.stub);
    c.damage(layout);
    MemoryFile file(layout.bytes);
    const ListedVolume volume = ReadListedVolume(file, "v.s1");
    ASSERT_TRUE(volume.isVolume) << c.name;
    EXPECT_EQ(Checks(volume), c.checks) << c.name;
    // damagedHeaderAt is a byte offset into the whole volume, -1 for none. It includes the stub,
    // because MakeVolume counts the stub when recording offsets.
    EXPECT_EQ(
        volume.damagedHeaderAt,
        c.damagedHeader < 0 ? -1 : layout.headerOffsets[static_cast<std::size_t>(c.damagedHeader)])
        << c.name;
    // Only three Ok verdicts with no bad header count as intact; a list cut short to two Ok pieces
    // is damaged too.
    const bool intact = c.damagedHeader < 0 && c.checks == std::vector<PieceCheck>{Ok, Ok, Ok};
    EXPECT_EQ(volume.Damaged(), !intact) << c.name;
  }
  // 100 bytes of 'x' carry no volume records, so isVolume must come out false.
  MemoryFile notAVolume(std::vector<std::uint8_t>(100, 'x'));
  EXPECT_FALSE(ReadListedVolume(notAVolume, "x").isVolume);
}

// In these cases order does not matter and a repeated number adds nothing. Numbers of zero or
// below are left out, so -5, 0 and 3 miss only 1 to 2. Without a last volume the highest number
// seen bounds the search: 1 and 3 miss only 2, and LastKnown is false.
TEST(ListVolumeTest, MissingVolumeNumbers) {
  const struct {
    std::vector<std::pair<int, bool>> volumes;  // number, last
    std::vector<NumberRange> missing;
    bool lastFound;
  } cases[] = {
      {{{1, false}, {2, false}, {4, true}}, {{3, 3}}, true},
      {{{4, true}, {1, false}, {2, false}, {3, false}}, {}, true},
      {{{1, false}, {3, false}}, {{2, 2}}, false},
      {{{2, true}}, {{1, 1}}, true},
      {{{1, false}, {1, false}, {2, true}}, {}, true},
      {{}, {}, false},
      // Numbers from damaged headers cost nothing: one range, however far it reaches.
      {{{1, false}, {2147483647, true}}, {{2, 2147483646}}, true},
      {{{-5, false}, {0, false}, {3, true}}, {{1, 2}}, true},
  };
  for (const auto& c : cases) {
    std::vector<ListedVolume> volumes;
    for (const auto& [number, last] : c.volumes) {
      ListedVolume volume;
      volume.isVolume = true;
      volume.info.VolumeNumber = number;
      volume.info.LastVolume = last ? 1 : 0;
      volumes.push_back(volume);
    }
    // Built from the volumes in the order given, which in one case starts with the last volume.
    const SetLedger ledger = LedgerOf(volumes);
    EXPECT_EQ(ledger.MissingNumbers(), c.missing);
    EXPECT_EQ(ledger.LastKnown(), c.lastFound);
  }
}

// list says "all pieces check" only for a set that a combine rebuilds as it was.
TEST(ListSetTest, HeaderDamageIsNeverAllGood) {
  namespace fs = std::filesystem;
  // The folder name holds the process id, so separate runs of the test binary do not share a
  // folder.
  const fs::path folder = fs::temp_directory_path() / ("kelva-list-" + std::to_string(getpid()));
  std::vector<testing::SetDamage> damages = testing::SetDamages();
  // Puts a no-op "intact" case first, so the same loop checks that a clean set passes.
  damages.insert(damages.begin(), {"intact", [](auto&) {}});
  for (const testing::SetDamage& damage : damages) {
    // Clears the folder for each damage, so no volume left over from the previous set is listed.
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<testing::VolumeBytes> volumes = testing::SmallSet(TTimeStamp{1, 740000});
    damage.apply(volumes);
    for (std::size_t v = 0; v < volumes.size(); ++v) {
      // Volumes are written as set.s1, set.s2, and so on, counting from 1; list is given only
      // set.s1 and must find the rest itself.
      std::ofstream(folder / ("set.s" + std::to_string(v + 1)), std::ios::binary)
          .write(reinterpret_cast<const char*>(volumes[v].data()),
                 static_cast<std::streamsize>(volumes[v].size()));
    }
    char* buffer = nullptr;
    std::size_t size = 0;
    // open_memstream sets buffer and size only once the stream is flushed or closed, so the
    // listing is read after fclose and the buffer is released with free.
    std::FILE* out = open_memstream(&buffer, &size);
    SystemFileSystem files;
    const int status = ListSets(files, {(folder / "set.s1").string()}, out, stderr);
    std::fclose(out);
    const std::string listing(buffer, size);
    std::free(buffer);
    const bool intact = std::string(damage.name) == "intact";
    // ExitDone only for the intact set; every kind of damage must give ExitDamaged.
    EXPECT_EQ(status, intact ? ExitDone : ExitDamaged) << damage.name << "\n" << listing;
    EXPECT_EQ(listing.find("all pieces check") != std::string::npos, intact) << damage.name;
    // Output stays under 4000 bytes whatever the damage, so no damage can make the listing grow
    // without bound.
    EXPECT_LT(listing.size(), 4000u) << damage.name;
  }
  fs::remove_all(folder);
}

// Runs list over `paths` and gives its status and output.
std::pair<int, std::string> Listing(const std::vector<std::string>& paths, bool json) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  SystemFileSystem files;
  ListStyle style;
  style.json = json;
  const int status = ListSets(files, paths, out, stderr, style);
  std::fclose(out);
  std::string listing(buffer, size);
  std::free(buffer);
  return {status, listing};
}

class ListFilesTest : public ::testing::Test {
 protected:
  // Folder names hold the process id and the test name, so each test in the fixture gets its own
  // folder; remove_all clears anything left from an earlier run.
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("kelva-list-files-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // Writes the bytes to a file in the test's folder and returns the full path, ready to pass to
  // Listing.
  std::string Write(const std::string& name, std::string_view bytes) {
    const std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::filesystem::path folder_;
};

// A header may claim any volume number: the missing ones are listed as ranges, so the listing
// stays as short as the set.
TEST_F(ListFilesTest, MissingVolumesAreRangesInJson) {
  const TTimeStamp stamp{1, 740000};
  const std::string first =
      Write("set.s1", VolumeBuilder(VolumeInfo(stamp, SetKindSolid, 1, false, 10))
                          .FilePiece("f", 10, 0, "12345")
                          .Text());
  // The second volume claims number 2147483647 and marks itself last. Numbers 2 through 2147483646
  // are then missing, and JSON must give them as one range for the output to stay under 4096
  // bytes.
  Write("set.s2147483647", VolumeBuilder(VolumeInfo(stamp, SetKindSolid, 2147483647, true, 10))
                               .FilePiece("f", 10, 5, "67890")
                               .Text());
  const auto [status, json] = Listing({first}, true);
  // The gap makes the set incomplete, so the status is ExitDamaged.
  EXPECT_EQ(status, ExitDamaged);
  EXPECT_LT(json.size(), 4096u);
  EXPECT_NE(json.find("\"missing_volumes\": [{\"first\": 2, \"last\": 2147483646}]"),
            std::string::npos)
      << json;
}

// A catalog's item that cannot be restored (its entry is damaged, or no volume of its set lies
// beside the catalog) is damage, not "good".
TEST_F(ListFilesTest, ACatalogItemThatCannotBeRestoredIsDamage) {
  const TTimeStamp stamp{1, 740000};
  // The catalog's ID is the set's stamp as an int64, the same stamp the volume is built with,
  // which ties the catalog entry to that volume.
  const std::string id = std::to_string(TimeStampAsInt64(stamp));
  const std::string volume = VolumeBuilder(VolumeInfo(stamp, SetKindSeparate, 1, true, 5))
                                 .FilePiece("a.bin", 5, 0, "12345")
                                 .Text();
  // The damaged case gives the ID as "x" and a file name starting with "../", and its entry has no
  // Filesize, NumberOfVolumes or ResidesDisks.
  const struct {
    const char* name;
    std::string catalog;
    bool volumeThere;
    int status;
    const char* shown;
  } cases[] = {
      {"restorable",
       "[Kelvane Scenario]\r\nSetName=s\r\nNumberOfSections=1\r\n[1]\r\nID=" + id +
           "\r\nFilename=a.bin\r\nFilesize=5\r\nNumberOfVolumes=1\r\nResidesDisks=1\r\n",
       true, ExitDone, nullptr},
      {"its volume is not there",
       "[Kelvane Scenario]\r\nSetName=s\r\nNumberOfSections=1\r\n[1]\r\nID=" + id +
           "\r\nFilename=a.bin\r\nFilesize=5\r\nNumberOfVolumes=1\r\nResidesDisks=1\r\n",
       false, ExitDamaged, "item 1 cannot be restored: no volume of its set is beside the catalog"},
      {"its entry is damaged",
       "[Kelvane Scenario]\r\nSetName=s\r\nNumberOfSections=1\r\n[1]\r\nID=x\r\n"
       "Filename=../a.bin\r\n",
       true, ExitDamaged, "item 1 cannot be restored: its entry in the catalog is damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the folder for each case; otherwise the volume written for "restorable" would still
    // lie beside the catalog in the next case.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    const std::string catalog = Write("s.qzc", c.catalog);
    if (c.volumeThere) Write("a.s1", volume);
    // Each case is listed twice. Text and JSON must give the same status, and JSON shows "good":
    // true only for ExitDone.
    const auto [status, text] = Listing({catalog}, false);
    EXPECT_EQ(status, c.status) << text;
    if (c.shown != nullptr) {
      EXPECT_NE(text.find(c.shown), std::string::npos) << text;
    }
    const auto [jsonStatus, json] = Listing({catalog}, true);
    EXPECT_EQ(jsonStatus, c.status);
    EXPECT_NE(json.find(c.status == ExitDone ? "\"good\": true" : "\"good\": false"),
              std::string::npos)
        << json;
  }
}

// Names come from volumes: in JSON they stay one string, whatever bytes they hold.
TEST(JsonStringTest, NamesNeverBreakTheDocument) {
  // A quote and a backslash get JSON escapes. A newline and byte 0xFF become the text \xNN, whose
  // backslash is escaped again, giving \\x0A in the JSON. Valid UTF-8, such as C3 A9, passes
  // unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"plain.bin", "\"plain.bin\""},       {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""}, {"line\nbreak", "\"line\\\\x0Abreak\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},   {"bad\xFF", "\"bad\\\\xFF\""},
  };
  for (const auto& [name, json] : cases) EXPECT_EQ(JsonString(name), json) << name;
}

}  // namespace
}  // namespace kelvane::cli
