#include "run/source_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "formats/coding.h"
#include "formats/file.h"
#include "formats/volume_names.h"
#include "formats/volume_records.h"
#include "run/source_items.h"
#include "run/source_probe.h"
#include "settings/options.h"
#include "shell/message_texts.h"
#include "support/recording_presenter.h"
#include "support/volume_builder.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

constexpr TTimeStamp kStampA{1000, 730000};
constexpr TTimeStamp kStampB{2000, 730001};

class SourceListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("kelva-run-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  std::string Write(const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }

  // A volume's records and a little data; with a stub, the stub goes in front and its size
  // behind, as a self-joining first volume has them.
  std::string WriteVolume(const std::string& name, std::uint8_t setKind, TTimeStamp stamp,
                          std::int64_t setSize, int volumeNumber = 1,
                          const std::string& stub = "") {
    return Write(name, VolumeBuilder(VolumeInfo(stamp, setKind, volumeNumber, false, setSize))
                           .Stub(stub)
                           .Raw("data")
                           .Text());
  }

  // A file that exists in its folder but cannot be opened, even by root.
  std::string WriteDangling(const std::string& name) {
    fs::create_symlink(folder_ / "nowhere", folder_ / name);
    return Path(name);
  }

  AddSourcesResult Add(const std::vector<std::string>& names) {
    return list_.AddSources(names, hooks_);
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const FileSet& entry : list_.Entries())
      names.push_back(fs::path(entry.FileName).filename());
    return names;
  }

  fs::path folder_;
  SourceList list_;
  RecordingPresenter presenter_;
  AddSourcesHooks hooks_{{}, {}, &presenter_};
};

TEST_F(SourceListTest, ProbeTellsKindsApart) {
  const std::string scenario = "[Kelvane Scenario]\nSets=1\n";
  struct Case {
    std::string name;
    std::string path;
    std::int32_t kind;
  };
  const std::vector<Case> cases = {
      {"plain", Write("plain.bin", "just some bytes"), KindPlainFile},
      {"empty", Write("empty.bin", ""), KindPlainFile},
      {"separate", WriteVolume("sep.001", SetKindSeparate, kStampA, 500), KindVolume},
      {"solid", WriteVolume("solid.001", SetKindSolid, kStampA, 500), KindVolume},
      {"recovery set", WriteVolume("rec.001", SetKindRecovery, kStampA, 500), KindVolume},
      {"self-joining", WriteVolume("self.002", SetKindSelfJoining, kStampA, 500),
       KindSelfJoiningVolume},
      {"set kind 3", WriteVolume("odd.001", 3, kStampA, 500), KindPlainFile},
      {"set kind 0", WriteVolume("zero.001", 0, kStampA, 500), KindPlainFile},
      {"PE stub", WriteVolume("join.exe", SetKindSelfJoining, kStampA, 500, 1, "MZ stub code"),
       KindSelfJoiningVolume},
      {"ELF stub",
       WriteVolume("join", SetKindSolid, kStampA, 500, 1, std::string("\x7F") + "ELF stub"),
       KindSelfJoiningVolume},
      {"stub of no program",
       WriteVolume("data.bin", SetKindSelfJoining, kStampA, 500, 1, "XY stub"), KindPlainFile},
      {"scenario", Write("s.kvs", scenario), KindCatalog},
      {"scenario after blanks", Write("s2.kvs", " \t\r\n" + scenario), KindCatalog},
      {"scenario too far in", Write("s3.kvs", "      " + scenario), KindPlainFile},
      {"recovery record", Write("r.kvr", "[Kelvane Recovery]\r\n"), KindRecoveryRecord},
      {"dangling link", WriteDangling("gone.bin"), KindUnclassified},
      {"folder", folder_.string(), KindUnclassified},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    FileSet entry{0, test.path, 0, 0, KindUnclassified, ""};
    EXPECT_EQ(ProbeSourceFile(entry), test.kind);
    const bool volume = test.kind == KindVolume || test.kind == KindSelfJoiningVolume;
    EXPECT_EQ(entry.SplitStamp, volume ? TimeStampAsInt64(kStampA) : 0);
    EXPECT_EQ(entry.SetSize, volume ? 500 : 0);
  }
}

TEST_F(SourceListTest, DuplicatesAndFurtherVolumesOfASetAreDropped) {
  const std::string first = WriteVolume("set.001", SetKindSolid, kStampA, 300);
  const std::string second = WriteVolume("set.002", SetKindSolid, kStampA, 300, 2);
  const std::string other = WriteVolume("other.001", SetKindSeparate, kStampB, 700);
  EXPECT_EQ(Add({first, first}).added, 1);
  EXPECT_EQ(Add({second, first, other}).added, 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"set.001", "other.001"}));
  EXPECT_EQ(list_.CombineTotal(), 1000);

  // Plain files never share a stamp worth comparing: only names make duplicates.
  list_.Clear();
  const std::string a = Write("a.txt", "aaa");
  const std::string b = Write("b.txt", "bbbbb");
  Add({a, b, a});
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(presenter_.boxes.empty());
}

TEST_F(SourceListTest, OtherOperationIsRefusedWithOneMessage) {
  Add({WriteVolume("set.001", SetKindSolid, kStampA, 300)});
  const AddSourcesResult result =
      Add({Write("a.txt", "a"), Write("b.txt", "b"), WriteVolume("x.001", SetKindSolid, kStampB, 9),
           Write("c.txt", "c")});
  EXPECT_TRUE(result.mixedKinds);
  EXPECT_EQ(Names(), (std::vector<std::string>{"set.001", "x.001"}));
  ASSERT_EQ(presenter_.boxes.size(), 1u);
  const std::string mixed = ": " + std::string(MessageText(MsgMixedKinds));
  EXPECT_EQ(presenter_.boxes[0].text, "Left out of the list:\n" + Path("a.txt") + mixed + "\n" +
                                          Path("b.txt") + mixed + "\n" + Path("c.txt") + mixed);
  EXPECT_EQ(presenter_.boxes[0].caption, "Message");
  EXPECT_EQ(presenter_.boxes[0].icon, MessageIcon::Warning);
  EXPECT_EQ(presenter_.boxes[0].buttons, MessageButtons::Ok);

  // The other way round, within one pass: the first name decides.
  list_.Clear();
  Add({Write("d.txt", "d"), WriteVolume("y.001", SetKindSelfJoining, kStampB, 9)});
  EXPECT_EQ(Names(), (std::vector<std::string>{"d.txt"}));
  EXPECT_EQ(presenter_.boxes.size(), 2u);
}

TEST_F(SourceListTest, CatalogsAndRecoveryRecordsGoThroughTheirHooks) {
  const std::string catalog = Write("sets.kvs", "[Kelvane Scenario]\n");
  std::vector<std::size_t> opened;
  hooks_.OpenCatalog = [&](std::size_t index) {
    opened.push_back(index);
    list_.Insert(index + 1, FileSet{TimeStampAsInt64(kStampA), "/disk/a.001", 0, 40,
                                    KindCatalogItem, "Disk 1"});
    list_.Insert(index + 2, FileSet{TimeStampAsInt64(kStampB), "/disk/b.001", 0, 60,
                                    KindCatalogItem, "Disk 2"});
    list_[index].Kind = KindRemoved;
  };
  std::vector<std::string> recovered;
  hooks_.RecoveryIntake = [&](const FileSet& entry) { recovered.push_back(entry.FileName); };

  // A split list takes no catalog, and says nothing about it.
  Add({Write("plain.txt", "p")});
  Add({catalog});
  EXPECT_EQ(Names(), (std::vector<std::string>{"plain.txt"}));
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(presenter_.boxes.empty());

  list_.Clear();
  const std::string record = Write("fix.kvr", "[Kelvane Recovery]\n");
  Add({catalog, record});
  EXPECT_EQ(opened, std::vector<std::size_t>{0});
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.001", "b.001"}));
  EXPECT_EQ(recovered, std::vector<std::string>{record});
  EXPECT_EQ(list_.CombineTotal(), 100);
  EXPECT_EQ(list_.EstimatedOperation(), "Combine");

  // Without a hook a catalog is simply dropped.
  list_.Clear();
  hooks_.OpenCatalog = nullptr;
  Add({catalog});
  EXPECT_TRUE(list_.Empty());
}

// Whatever a pass cannot take is named once, together, after the list is built: names of no
// file, folders, files that cannot be read (which once stayed as entries that made the list a
// combine that could only fail), and files of the other operation.
TEST_F(SourceListTest, EverythingLeftOutIsNamedInOneMessage) {
  const std::string plain = Write("plain.txt", "p");
  fs::create_directories(folder_ / "photos");
  fs::create_symlink(folder_ / "gone", folder_ / "dangling.bin");
  const AddSourcesResult result =
      Add({plain, Path("missing.pdf"), Path("photos"), Path("dangling.bin"), Path("*.iso"),
           WriteVolume("x.001", SetKindSolid, kStampB, 9)});
  EXPECT_EQ(Names(), std::vector<std::string>{"plain.txt"});
  EXPECT_EQ(list_.EstimatedOperation(), "Split");
  ASSERT_EQ(presenter_.boxes.size(), 1u);
  EXPECT_EQ(presenter_.boxes[0].text,
            "Left out of the list:\n" + Path("missing.pdf") + ": no such file\n" + Path("photos") +
                ": a folder; add the files in it instead\n" + Path("dangling.bin") +
                ": cannot be read (No such file or directory)\n" + Path("*.iso") +
                ": matches no file\n" + Path("x.001") + ": " +
                std::string(MessageText(MsgMixedKinds)));
  EXPECT_EQ(result.leftOut.size(), 5u);

  // Thousands at once still make a box that fits.
  std::vector<std::string> many;
  for (int i = 0; i < 25; ++i) many.push_back("f" + std::to_string(i) + ": no such file");
  const std::string text = LeftOutText(many);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21);
  EXPECT_TRUE(text.ends_with("\n... and 5 more"));
}

// A parity file opened (from the file manager, say) stands for its set: the lowest volume beside
// it, the first volume being a self-joining one where there is one; alone, it is left out, never
// taken as a file to split.
TEST_F(SourceListTest, AParityFileStandsForItsSet) {
  WriteVolume("set.s3", SetKindSolid, kStampB, 9, 3);
  WriteVolume("set.s2", SetKindSolid, kStampB, 9, 2);
  Write("set.kvpar1", "KVPARITY");
  Add({Path("set.kvpar1")});
  EXPECT_EQ(Names(), std::vector<std::string>{"set.s2"});
  EXPECT_EQ(list_.EstimatedOperation(), "Combine");

  list_.Clear();
  const AddSourcesResult alone = Add({Write("lone.kvpar2", "KVPARITY")});
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(alone.leftOut, std::vector<std::string>{
                               Path("lone.kvpar2") +
                               ": a parity file, and no volume of its set lies beside it"});
}

// A pipe, a device or a socket holds nothing to split: split as an empty file it lost nothing
// visibly, yet the run claimed success. Named directly or matched by a wildcard, it is refused.
TEST_F(SourceListTest, PipesAndDevicesAreRefusedAsNotRegularFiles) {
  const std::string fifo = Path("pipe.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/null", folder_ / "device.txt");
  const std::string plain = Write("plain.txt", "p");

  FileSet entry{0, fifo, 0, 0, KindUnclassified, ""};
  EXPECT_EQ(ProbeSourceFile(entry), KindNotRegular);  // and returns: a pipe is never opened

  AddSourcesResult result = Add({fifo});
  EXPECT_EQ(result.notRegular, std::vector<std::string>{fifo});
  EXPECT_TRUE(list_.Empty());
  ASSERT_EQ(presenter_.boxes.size(), 1u);
  EXPECT_NE(presenter_.boxes[0].text.find("not a regular file"), std::string::npos);
  EXPECT_NE(presenter_.boxes[0].text.find(fifo), std::string::npos);

  result = Add({Path("*.txt")});
  EXPECT_EQ(result.notRegular, (std::vector<std::string>{Path("device.txt"), fifo}));
  EXPECT_EQ(Names(), std::vector<std::string>{"plain.txt"});
  EXPECT_EQ(list_.SplitTotal(), 1);
  EXPECT_EQ(presenter_.boxes.size(), 2u);  // one message for all of them
  EXPECT_EQ(ExpandSourceName(Path("p*.txt")), (std::vector<std::string>{fifo, plain}));
}

// The catalog dialog's OK puts each picked item directly behind the catalog: the first picked
// ends up last.
TEST_F(SourceListTest, PickedCatalogItemsFollowTheCatalogInReverseOrder) {
  std::vector<CatalogEntry> picked(2);
  picked[0].section = 1;
  picked[0].itemId = 11;
  picked[0].itemPath = "/disk/one.bin";
  picked[1].section = 3;
  picked[1].itemId = 33;
  picked[1].itemPath = "/disk/three.bin";
  const std::string catalog = Write("sets.qzc", "[Kelvane Scenario]\n");
  const std::string before = WriteVolume("before.001", SetKindSolid, kStampA, 10);
  const std::string after = WriteVolume("after.001", SetKindSolid, kStampB, 10);
  hooks_.OpenCatalog = [&](std::size_t index) { InsertCatalogItems(list_, index, picked); };
  Add({before, catalog, after});
  EXPECT_EQ(Names(), (std::vector<std::string>{"before.001", "three.s1", "one.s1", "after.001"}));
  EXPECT_EQ(list_[1].Kind, KindCatalogItem);
}

TEST_F(SourceListTest, WildcardsExpandInNameOrder) {
  Write("b.txt", "b");
  Write("a.txt", "a");
  Write(".hidden.txt", "h");
  Write("c.dat", "c");
  Write("x[1].txt", "x");
  fs::create_directory(folder_ / "sub.txt");
  Add({Path("*.txt"), Path("nothing*.here"), Path("missing.txt")});
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.txt", "x[1].txt"}));
  EXPECT_EQ(list_[0].FileName, Path("a.txt"));

  // A name without wildcards is taken as it is, hidden or not; a folder never.
  list_.Clear();
  Add({Path(".hidden.txt"), Path("sub.txt"), Path("?.dat")});
  EXPECT_EQ(Names(), (std::vector<std::string>{".hidden.txt", "c.dat"}));

  // Relative names start at the working folder.
  const fs::path saved = fs::current_path();
  fs::current_path(folder_);
  list_.Clear();
  Add({"?.txt", "./c.dat"});
  fs::current_path(saved);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.txt", "c.dat"}));
  EXPECT_EQ(list_[2].FileName, Path("c.dat"));
}

TEST_F(SourceListTest, TotalsAndPanelTexts) {
  EXPECT_EQ(list_.EstimatedOperation(), "");
  Add({Write("a.txt", std::string(1000, 'a')), Write("b.txt", std::string(24, 'b'))});
  EXPECT_EQ(list_.FilesTotal(), 2);
  EXPECT_EQ(list_.SplitTotal(), 1024);
  EXPECT_EQ(list_.CombineTotal(), 0);
  EXPECT_TRUE(list_.IsSplitList());
  EXPECT_EQ(list_.EstimatedOperation(), "Split");
  list_.Remove(0);
  EXPECT_EQ(list_.FilesTotal(), 1);
  EXPECT_EQ(list_.SplitTotal(), 24);

  list_.Clear();
  Add({WriteVolume("set.001", SetKindSolid, kStampA, 5000)});
  EXPECT_EQ(list_.CombineTotal(), 5000);
  EXPECT_EQ(list_.SplitTotal(), list_[0].FileSize);
  list_.Remove(0);
  EXPECT_EQ(list_.CombineTotal(), 0);
  EXPECT_EQ(list_.SplitTotal(), 0);

  // Set sizes that headers claim add up to no more than the largest size, whatever they say.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  Add({WriteVolume("x.001", SetKindSolid, kStampA, kMax),
       WriteVolume("y.001", SetKindSolid, kStampB, kMax)});
  EXPECT_EQ(list_.CombineTotal(), kMax);
  list_.Remove(0);
  EXPECT_EQ(list_.CombineTotal(), kMax);

  EXPECT_EQ(DiskCount(1457664, 1457664), 2);
  EXPECT_EQ(DiskCount(1457663, 1457664), 1);
  EXPECT_EQ(DiskCount(3 * 1457664 + 1, 1457664), 4);
  EXPECT_EQ(DiskCount(100, 0), 0);
  EXPECT_EQ(BytesText(1457664), "1457664 bytes");
  EXPECT_EQ(AtLeastText(2), "at least 2");
}

// An unreadable first file once stayed as an entry that made the list a combine that could only
// fail; it is left out and named, and the next file decides the operation.
TEST_F(SourceListTest, AnUnreadableFirstEntryIsLeftOutAndDecidesNothing) {
  const std::string dangling = WriteDangling("gone.001");
  Add({dangling, Write("a.txt", "a"), WriteVolume("set.001", SetKindSolid, kStampA, 10)});
  EXPECT_EQ(Names(), std::vector<std::string>{"a.txt"});
  EXPECT_TRUE(list_.IsSplitList());
  EXPECT_EQ(list_.EstimatedOperation(), "Split");
  ASSERT_EQ(presenter_.boxes.size(), 1u);
  EXPECT_NE(presenter_.boxes[0].text.find(dangling + ": cannot be read"), std::string::npos);
  EXPECT_NE(presenter_.boxes[0].text.find(Path("set.001") + ": Mixing"), std::string::npos);
}

// The run's items are the entries' files, as values: what an engine does with its item leaves
// the list as it was.
TEST_F(SourceListTest, ItemsAreTheEntriesFiles) {
  Add({Write("a.txt", "a"), Write("b.txt", "b")});
  const SourceListItems items(list_);
  EXPECT_FALSE(items.ItemAt(-1));
  EXPECT_FALSE(items.ItemAt(2));

  std::optional<RunItem> item = items.ItemAt(1);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->path, list_[1].FileName);
  EXPECT_EQ(item->path, Path("b.txt"));
  EXPECT_EQ(FolderPart(item->path), folder_.string() + "/");
  EXPECT_EQ(item->size, -1);  // the whole file

  item->path = "changed";
  EXPECT_EQ(items.ItemAt(1)->path, Path("b.txt"));
  EXPECT_EQ(items.ItemAt(0)->path, Path("a.txt"));
}

}  // namespace
}  // namespace kelvane
