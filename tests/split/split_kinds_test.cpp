// Binary splits with their batch file, uuencoded volumes, and self-joining sets.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "formats/coding.h"
#include "formats/uuencode.h"
#include "split_fixture.h"

namespace kelvane::testing {
namespace {

// A plain uudecoder: every line starts with its byte count, four characters carry three bytes.
std::string UUDecode(const std::string& text) {
  std::string bytes;
  std::size_t at = 0;
  bool inData = false;
  // Lines end in CRLF. Text before a "begin " line, such as a "table" line, is skipped, and so are
  // empty, "end" and "include " lines. This lets the parts of one stream decode back to back.
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 2;
    if (line.starts_with("begin ")) {
      inData = true;
      continue;
    }
    if (!inData || line.empty() || line == "end" || line.starts_with("include ")) continue;
    // The first character of a line holds its byte count: "M" gives 45 and the closing "`" gives
    // 0. The decoded bytes are then cut to this count.
    const int count = (line[0] - 32) & 63;
    std::string decoded;
    // Decodes four characters at a time while a full group remains. Each character carries six
    // bits, so each group yields three bytes.
    for (std::size_t i = 1; i + 3 < line.size() + 0 && i + 3 <= line.size() - 0; i += 4) {
      const auto v = [&](std::size_t k) { return static_cast<unsigned>((line[i + k] - 32) & 63); };
      decoded += static_cast<char>((v(0) << 2) | (v(1) >> 4));
      decoded += static_cast<char>(((v(1) & 15) << 4) | (v(2) >> 2));
      decoded += static_cast<char>(((v(2) & 3) << 6) | v(3));
    }
    bytes += decoded.substr(0, static_cast<std::size_t>(count));
  }
  return bytes;
}

TEST_F(SplitTest, BinarySplitWritesRawSlicesAndABatchFile) {
  settings_.OperationType = kOperationBinarySplit;
  settings_.MaxVolumeSize = 300;
  // 1000 bytes at 300 bytes a volume give 300, 300, 300 and 100, so there are four raw slices
  // whose concatenation must equal the source.
  const std::string data = Pattern(1000, 1);
  AddSource("Data File.zip", data);
  const SplitReport report = RunSplit();
  ASSERT_EQ(report.result, RunResult::Done) << ::testing::PrintToString(window_.events);
  std::string joined;
  for (int n = 1; n <= 4; ++n) joined += ReadWholeFile(Out("DataFile.00" + std::to_string(n)));
  EXPECT_EQ(joined, data);
  EXPECT_EQ(fs::file_size(Out("DataFile.001")), 300u);
  EXPECT_EQ(report.batchFiles, std::vector<std::string>{Out("DataFile.bat")});
  const std::string batch = ReadWholeFile(Out("DataFile.bat"));
  // The batch file restores the shortened name DataFile.zip, while the shell script below restores
  // the source's own name, space included.
  EXPECT_NE(batch.find("set destfile=DataFile.zip\r\n"), std::string::npos);
  EXPECT_NE(batch.find("copy /Y /B %destfile% + %infilemask%DataFile.004\r\n"), std::string::npos);
  EXPECT_NE(batch.find("echo Volumes: 4\r\n"), std::string::npos);
  // Beside it, the shell script for receivers without Windows: the file's own name, quoted.
  EXPECT_EQ(report.combineScripts, std::vector<std::string>{Out("DataFile.sh")});
  const std::string script = ReadWholeFile(Out("DataFile.sh"));
  EXPECT_NE(script.find("target='Data File.zip'\n"), std::string::npos);
  EXPECT_NE(script.find("cat 'DataFile.001' 'DataFile.002' 'DataFile.003' 'DataFile.004'"),
            std::string::npos);
}

TEST_F(SplitTest, BinaryNamesAreBuiltFromSafeCharactersAndNeverCollide) {
  settings_.OperationType = kOperationBinarySplit;
  settings_.MaxVolumeSize = 300;
  // Here each of &, (, ), % and ! becomes an underscore and the space is dropped, giving a_b_1___.
  AddSource("a&b (1)%!.txt", Pattern(100, 1));
  ASSERT_EQ(RunSplit().result, RunResult::Done);
  EXPECT_TRUE(fs::exists(Out("a_b_1___.001")));
  EXPECT_TRUE(fs::exists(Out("a_b_1___.bat")));

  // Clearing out/ and the source list and resetting the window lets the second run start from
  // nothing within the same test.
  fs::remove_all(out_);
  fs::create_directories(out_);
  sources_.clear();
  window_.Reset();
  AddSource("Invoice 2023-01.pdf", "one");
  AddSource("Invoice 2023-02.pdf", "two");
  // Both names shorten to Invoice2, so the run must fail before it writes any volume.
  EXPECT_EQ(RunSplit().result, RunResult::Failed);
  EXPECT_TRUE(
      window_.AskedStartingWith("Cannot split: \"Invoice 2023-01.pdf\" and \"Invoice "
                                "2023-02.pdf\" would both be written as Invoice2.001."));
  EXPECT_TRUE(fs::is_empty(out_));
}

// A binary split's volumes are named exactly as its batch file copies them, also for names that
// start with a dot, whose short form keeps the dot.
TEST_F(SplitTest, BinaryVolumesAreTheOnesTheBatchFileCopies) {
  // Names that start with a dot keep the dot and the rest as written, while an ordinary name is
  // shortened as in the tests above.
  const struct {
    const char* source;
    const char* firstVolume;
  } cases[] = {
      {".bashrc", ".bashrc.001"},
      {".ab.cd", ".ab.cd.001"},
      {"Data File.zip", "DataFile.001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    fs::remove_all(out_);
    fs::create_directories(out_);
    sources_.clear();
    settings_.OperationType = kOperationBinarySplit;
    settings_.MaxVolumeSize = 300;
    // 700 bytes at 300 bytes a volume make three volumes, hence three copy lines.
    const std::string data = Pattern(700, 4);
    AddSource(c.source, data);
    const SplitReport report = RunSplit();
    ASSERT_EQ(report.result, RunResult::Done) << ::testing::PrintToString(window_.asked.size());
    ASSERT_EQ(report.batchFiles.size(), 1u);
    EXPECT_EQ(report.volumes.front(), Out(c.firstVolume));
    // Follow the batch file's copy lines: "copy /Y /B %infilemask%NAME %destfile%" and
    // "copy /Y /B %destfile% + %infilemask%NAME".
    const std::string batch = ReadWholeFile(report.batchFiles[0]);
    std::string rebuilt;
    std::size_t at = 0;
    int copies = 0;
    // Each %infilemask% is followed by a volume name that ends at a space or a CR. Because at has
    // already moved past the marker, continue never loops on the same match.
    while ((at = batch.find("%infilemask%", at)) != std::string::npos) {
      at += std::string_view("%infilemask%").size();
      const std::size_t end = batch.find_first_of(" \r", at);
      const std::string volume = batch.substr(at, end - at);
      if (volume == "nul") continue;  // the folder test, not a copy
      ASSERT_TRUE(fs::exists(Out(volume))) << volume;
      rebuilt += ReadWholeFile(Out(volume));
      ++copies;
    }
    EXPECT_EQ(copies, 3);
    EXPECT_EQ(rebuilt, data);
  }
}

TEST_F(SplitTest, UuencodedVolumesStayWithinTheSizeAndDecodeToTheVolumes) {
  // Volumes are encoded after the split. Each .uue file must stay within 3000 bytes, so a volume
  // carries fewer than 3000 bytes of data, and 5000 bytes need at least three parts.
  settings_.DoUUE = kTrue;
  settings_.UUEAfter = kTrue;
  settings_.MaxVolumeSize = 3000;
  const std::string data = Pattern(5000, 2);
  AddSource("a.bin", data);
  const SplitReport report = RunSplit();
  ASSERT_EQ(report.result, RunResult::Done) << ::testing::PrintToString(window_.events);
  ASSERT_GE(report.encoded.size(), 3u);
  std::string rebuilt;
  for (const std::string& part : report.encoded) {
    EXPECT_LE(fs::file_size(part), 3000u) << part;
    const std::string text = ReadWholeFile(part);
    // Each part closes with a zero-count line, then "end", then the byte 0x1A and a CRLF.
    EXPECT_TRUE(text.ends_with("`\r\nend\r\n\x1A\r\n")) << part;
    const std::string volume = UUDecode(text);
    MemoryFile file(std::vector<std::uint8_t>(volume.begin(), volume.end()));
    VolumeWalker walker(file);
    ASSERT_EQ(walker.Open(), HeaderOk);
    while (walker.Next()) {
      // Data is cut from the decoded text itself, so a wrong offset or size in any header shows up
      // as a mismatch in rebuilt.
      rebuilt += volume.substr(static_cast<std::size_t>(walker.Piece().dataOffset),
                               static_cast<std::size_t>(walker.Piece().PieceSize()));
    }
  }
  EXPECT_EQ(rebuilt, data);
  EXPECT_EQ(report.encoded.front(), Out("set1.uue"));
  // Only the encoded parts remain; the binary volumes they were made from are removed.
  for (const std::string& volume : report.volumes) EXPECT_FALSE(fs::exists(volume)) << volume;
}

TEST_F(SplitTest, UuencodedOriginalIsOneStreamInParts) {
  settings_.OperationType = kOperationBinarySplit;
  settings_.DoUUE = kTrue;
  // With UUEFirst the source is encoded once as a whole and the text is cut into parts, so
  // decoding the parts in order gives the file itself, not volumes.
  settings_.UUEFirst = kTrue;
  settings_.MaxVolumeSize = 2000;
  const std::string data = Pattern(4000, 3);
  AddSource("backup.dat", data);
  const SplitReport report = RunSplit();
  ASSERT_EQ(report.result, RunResult::Done) << ::testing::PrintToString(window_.events);
  ASSERT_GE(report.encoded.size(), 3u);
  std::string stream;
  for (std::size_t i = 0; i < report.encoded.size(); ++i) {
    const std::string text = ReadWholeFile(report.encoded[i]);
    const std::string number = std::to_string(i + 1);
    if (i == 0) {
      // Only the first part carries the table line and a begin line with the file's own name; each
      // later part starts with a numbered "begin part" line.
      EXPECT_TRUE(text.starts_with("table\r\n")) << text.substr(0, 100);
      EXPECT_NE(text.find("begin 644 backup.dat\r\n"), std::string::npos);
    } else {
      EXPECT_TRUE(text.starts_with("begin part " + number + " backup" + number + ".uue\r\n"));
    }
    if (i + 1 < report.encoded.size()) {
      // Every part except the last ends with an include line naming the next part, followed by
      // 0x1A with no CRLF after it.
      EXPECT_TRUE(text.ends_with("\r\ninclude backup" + std::to_string(i + 2) + ".uue\r\n\x1A"));
    }
    stream += UUDecode(text);
  }
  EXPECT_EQ(stream, data);
  // This encoded binary split leaves no batch file.
  EXPECT_TRUE(report.batchFiles.empty());
}

// A uuencoded separate split names its parts after each file, but the name changes only at the
// end of a piece: the very first volume is sized with the set name typed for the run, and the
// volumes after it with the file's name.
TEST_F(SplitTest, UuencodedSeparateSplitSizesItsFirstVolumeWithTheSetName) {
  settings_.OperationType = kOperationSeparateSplit;
  settings_.DoUUE = kTrue;
  settings_.UUEAfter = kTrue;
  settings_.SetName = "s";
  settings_.MaxVolumeSize = 3000;
  const std::string name = "a-long-source-name.bin";
  AddSource(name, Pattern(5000, 5));
  const SplitReport report = RunSplit();
  ASSERT_EQ(report.result, RunResult::Done) << ::testing::PrintToString(window_.events);
  ASSERT_GE(report.encoded.size(), 2u);
  // Each volume holds the records and one header before its data, so its piece size is the encoded
  // capacity minus that overhead.
  const std::int64_t overhead = kRecordsSize + FileHeaderSize(name);
  // UUECapacity depends on the name it is given: the first volume is sized with "s", the second
  // with the file's name.
  const std::int64_t expected[] = {UUECapacity("s", 3000) - overhead,
                                   UUECapacity(name, 3000) - overhead};
  // Guards the test itself, since equal capacities could not tell the two names apart.
  ASSERT_NE(expected[0], expected[1]);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string volume = UUDecode(ReadWholeFile(report.encoded[i]));
    MemoryFile file(std::vector<std::uint8_t>(volume.begin(), volume.end()));
    VolumeWalker walker(file);
    ASSERT_EQ(walker.Open(), HeaderOk);
    ASSERT_TRUE(walker.Next());
    EXPECT_EQ(walker.Piece().header.PieceSize, expected[i]) << "volume " << i + 1;
  }
  // Even so, the first part is named after the file, not after "s".
  EXPECT_EQ(report.encoded[0], Out(UUEPartName(name, 1)));
}

TEST_F(SplitTest, UuencodedPartNamesThatWouldCollideAreRefused) {
  settings_.OperationType = kOperationSeparateSplit;
  settings_.DoUUE = kTrue;
  settings_.UUEAfter = kTrue;
  AddSource("photo_001.jpg", "one");
  AddSource("photo_002.jpg", "two");
  // Both names shorten to photo_01.uue, so the run fails instead of writing one part over another.
  EXPECT_EQ(RunSplit().result, RunResult::Failed);
  EXPECT_TRUE(window_.AskedStartingWith(
      "Cannot split: the uuencoded parts of \"photo_001.jpg\" and \"photo_002.jpg\" would both be "
      "named photo_01.uue."));
}

class SelfJoiningSplitTest : public SplitTest {
 protected:
  void SetUp() override {
    SplitTest::SetUp();
    // A 1000-byte stub that starts with the ELF signature, so volume 1 takes the .run name.
    stub_ =
        "\x7F"
        "ELF" +
        Pattern(996, 5);
    options_.StubName = (root_ / "qzstub.bin").string();
    WriteWholeFile(options_.StubName, stub_);
    settings_.SelfJoining = kTrue;
  }
  // Reads the last four bytes of a self-joining volume as a little-endian 32-bit number; the tests
  // expect it to equal the stub's size.
  std::int32_t Trailer(const std::string& bytes) const {
    return DecodeLittleEndian<std::int32_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data() + bytes.size() - 4));
  }
  std::string stub_;
};

TEST_F(SelfJoiningSplitTest, SetThatFitsInOneVolume) {
  const std::string data = Pattern(500, 1);
  AddSource("a.bin", data);
  const SplitReport report = RunSplit();
  ASSERT_EQ(report.result, RunResult::Done) << ::testing::PrintToString(window_.events);
  // 500 bytes fit in one volume, which is then the program itself, set.run, and no set.s1 is
  // written.
  EXPECT_EQ(report.volumes, std::vector<std::string>{Out("set.run")});
  const std::string bytes = ReadWholeFile(Out("set.run"));
  EXPECT_TRUE(bytes.starts_with(stub_));
  EXPECT_EQ(Trailer(bytes), 1000);
  // The volume signature starts right after the stub, at offset 1000.
  EXPECT_EQ(bytes.substr(1000, 9), std::string("QZPART\x03\x02\x00", 9));
  const ReadVolume volume = ReadVolumeFile(Out("set.run"));
  EXPECT_EQ(volume.info.SetKind, SetKindSelfJoining);
  EXPECT_EQ(volume.info.LastVolume, 1);
  ASSERT_EQ(volume.pieces.size(), 1u);
  EXPECT_EQ(volume.pieces[0].data, data);
  // The total is stub, records, one header, the data and the trailer, with nothing else between
  // them.
  EXPECT_EQ(bytes.size(), static_cast<std::size_t>(1000 + kRecordsSize + FileHeaderSize("a.bin") +
                                                   500 + kStubTrailerSize));
  // The program volume is made executable for its owner.
  EXPECT_NE(fs::status(Out("set.run")).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_FALSE(fs::exists(Out("set.s1")));
}

// The first volume is named after the program it carries: an ELF stub gives NAME.run, any other
// (a Windows one starts "MZ") NAME.exe, whatever system splits.
TEST_F(SelfJoiningSplitTest, TheStubsFormatNamesTheFirstVolume) {
  // Overwrites the ELF stub from SetUp before the run; the new stub keeps 1000 bytes.
  stub_ = "MZ" + Pattern(998, 5);
  WriteWholeFile(options_.StubName, stub_);
  settings_.MaxVolumeSize = 100000;
  AddSource("a.bin", Pattern(500, 1));
  const SplitReport report = RunSplit();
  ASSERT_EQ(report.result, RunResult::Done);
  EXPECT_EQ(report.volumes, std::vector<std::string>{Out("set.exe")});
  EXPECT_FALSE(fs::exists(Out("set.run")));
}

TEST_F(SelfJoiningSplitTest, StubTakesItsRoomFromTheFirstVolume) {
  // Volumes of 100000 bytes and a stub of 30000: 69996 bytes of records and data in volume 1. No
  // ELF program, so the first volume is NAME.exe.
  stub_ = Pattern(30000, 6);
  WriteWholeFile(options_.StubName, stub_);
  settings_.MaxVolumeSize = 100000;
  AddSource("a.bin", Pattern(200000, 7));
  ASSERT_EQ(RunSplit().result, RunResult::Done);
  EXPECT_EQ(fs::file_size(Out("set.exe")), 100000u);
  EXPECT_EQ(Trailer(ReadWholeFile(Out("set.exe"))), 30000);
  const ReadVolume first = ReadVolumeFile(Out("set.exe"));
  // The first piece gets what is left of the 69996 bytes after the records and its own header.
  EXPECT_EQ(first.pieces.at(0).header.PieceSize, 69996 - kRecordsSize - FileHeaderSize("a.bin"));
  // The second volume takes the ordinary .s2 name even though the set is self-joining.
  const ReadVolume second = ReadVolumeFile(Out("set.s2"));
  EXPECT_EQ(second.info.SetKind, SetKindSelfJoining);
  EXPECT_EQ(fs::file_size(Out("set.s2")), 100000u);
  // Later volumes carry no stub: they start with the volume signature and are still full size.
  EXPECT_EQ(ReadWholeFile(Out("set.s2")).substr(0, 6), "QZPART");
}

TEST_F(SelfJoiningSplitTest, TrailerIsWrittenOnceWhenTheSetEndsAtCapacity) {
  // The stub, trailer, records, header and 600 data bytes fill this size exactly, so the set ends
  // right at capacity.
  settings_.MaxVolumeSize = 1000 + kStubTrailerSize + kRecordsSize + FileHeaderSize("a.bin") + 600;
  AddSource("a.bin", Pattern(600, 1));
  ASSERT_EQ(RunSplit().result, RunResult::Done);
  const std::string bytes = ReadWholeFile(Out("set.run"));
  // Exactly the maximum size, so a second trailer would show here and an extra volume would show
  // as set.s2.
  EXPECT_EQ(bytes.size(), settings_.MaxVolumeSize);
  EXPECT_EQ(Trailer(bytes), 1000);
  EXPECT_EQ(ReadVolumeFile(Out("set.run")).info.LastVolume, 1);
  EXPECT_FALSE(fs::exists(Out("set.s2")));
}

TEST_F(SelfJoiningSplitTest, SeparateSplitMakesOneProgramPerFile) {
  // Each file becomes its own one-volume set, and so its own program.
  settings_.OperationType = kOperationSeparateSplit;
  AddSource("one.txt", Pattern(100, 1));
  AddSource("two.txt", Pattern(100, 2));
  ASSERT_EQ(RunSplit().result, RunResult::Done);
  for (const char* name : {"one.run", "two.run"}) {
    const std::string bytes = ReadWholeFile(Out(name));
    EXPECT_EQ(Trailer(bytes), 1000) << name;
    EXPECT_EQ(ReadVolumeFile(Out(name)).info.LastVolume, 1) << name;
  }
}

TEST_F(SelfJoiningSplitTest, MissingStubAsksAndMakesAnOrdinarySetOnYes) {
  options_.StubName = (root_ / "missing.bin").string();
  AddSource("a.bin", Pattern(100, 1));
  // Answering No cancels the run before anything is written to out/.
  window_.answer = [](const MessageRequest&) { return MessageAnswer::No; };
  EXPECT_EQ(RunSplit().result, RunResult::Cancelled);
  EXPECT_TRUE(window_.AskedStartingWith("Self-joining stub file not found. Continue?"));
  EXPECT_TRUE(fs::is_empty(out_));

  window_.Reset();
  // After Reset, the second run goes on without the stub and writes an ordinary solid set, set.s1,
  // not set.run.
  EXPECT_EQ(RunSplit().result, RunResult::Done);
  EXPECT_EQ(ReadVolumeFile(Out("set.s1")).info.SetKind, SetKindSolid);
  EXPECT_FALSE(fs::exists(Out("set.run")));
}

// The stub is an input of the run: no volume is written over it, under its own name or another.
TEST_F(SelfJoiningSplitTest, VolumesNeverReplaceTheStub) {
  // Saved before the loop because each case overwrites options_.StubName.
  const std::string elsewhere = options_.StubName;
  const struct {
    const char* scenario;
    std::string stub;      // where the stub is
    std::string linkName;  // another name for it in the destination, if any
    std::string message;
  } cases[] = {
      {"the stub has the name of volume 1", Out("set.run"), "",
       "Cannot split: the volumes would overwrite the self-joining stub " + Out("set.run") + "."},
      {"the stub has the name of volume 2", Out("set.s2"), "",
       "Cannot split: the volumes would overwrite the self-joining stub " + Out("set.s2") + "."},
      {"a link to the stub has the name of volume 1", elsewhere, Out("set.run"),
       "Cannot split: " + Out("set.run") + " would overwrite the self-joining stub " + elsewhere +
           "."},
  };
  AddSource("a.bin", Pattern(2000, 1));
  // 2000 bytes at 2000 bytes a volume, with a 1000-byte stub in volume 1, need a second volume, so
  // set.s2 is among the names the split plans.
  settings_.MaxVolumeSize = 2000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    window_.Reset();
    fs::remove_all(out_);
    fs::create_directories(out_);
    options_.StubName = c.stub;
    WriteWholeFile(c.stub, stub_);
    // A hard link gives the stub a second name in out/. The split must see that both names are one
    // file and report it under the link's name.
    if (!c.linkName.empty()) fs::create_hard_link(c.stub, c.linkName);
    EXPECT_EQ(RunSplit().result, RunResult::Failed);
    EXPECT_TRUE(window_.AskedStartingWith(c.message)) << window_.asked.at(0).text;
    // Each case must leave the stub's bytes untouched.
    EXPECT_EQ(ReadWholeFile(c.stub), stub_);
  }
}

TEST_F(SelfJoiningSplitTest, VolumeTooSmallForTheStubIsRefused) {
  // Refused even though 1400 bytes is larger than the 1000-byte stub alone.
  settings_.MaxVolumeSize = 1400;
  AddSource("a.bin", Pattern(100, 1));
  EXPECT_EQ(RunSplit().result, RunResult::Failed);
  EXPECT_TRUE(
      window_.AskedStartingWith("Maximum volume size is less than SFJ stub size (1000 "
                                "bytes)."));
}

}  // namespace
}  // namespace kelvane::testing
