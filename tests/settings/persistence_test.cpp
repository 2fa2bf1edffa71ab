/*
 * Tests loading and saving the whole option set through an ini file. LoadAllOptions reads each
 * stored text into state.current, falling back to a default for a missing or unreadable value,
 * then converts into state.working, and never writes the file. SaveAllOptions writes every option
 * except StubName into a file it has loaded first, so keys it skips keep their stored values.
 * Files are prepared and checked with QSettings in its ini format, so the program's own reader and
 * writer must agree with it. Each test owns a temporary directory, and File() opens and loads a
 * new SettingsFile on every call.
 */
#include "settings/persistence.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <functional>
#include <memory>
#include <string>

#include "settings/convert.h"
#include "settings/options.h"
#include "settings/settings_file.h"
#include "settings/size_text.h"
#include "support/recording_presenter.h"

namespace kelvane {
namespace {

// Passed as the program folder. The stub name that loading falls back to is this folder plus the
// stub's file name, which is kStub.
constexpr char kFolder[] = "/opt/kelvane/";
constexpr char kStub[] = "/opt/kelvane/qzstub.bin";

QString Q(const char* text) { return QString::fromUtf8(text); }

// Each test gets its own ini file and options state, sizes written the English way.
// Values are stored with QSettings, as earlier versions stored them, and what the program saves
// is read back with QSettings too: both versions read each other's files.
class PersistenceTest : public testing::Test {
 protected:
  // The first separator groups thousands and the second marks decimals, as the German case later
  // in this file shows.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.filePath(Q("Kelvane.conf"));
    state_.format = NumberFormat{U',', U'.'};
  }

  // Each QSettings writes its changes when it is destroyed. Store and the one-line
  // Open()->setValue therefore reach the file when their objects go out of scope.
  std::unique_ptr<QSettings> Open() {
    return std::make_unique<QSettings>(path_, QSettings::IniFormat);
  }

  void Store(std::initializer_list<std::pair<const char*, const char*>> values) {
    auto storage = Open();
    for (const auto& [name, value] : values) storage->setValue(Q(name), Q(value));
  }

  SettingsFile File() {
    SettingsFile file(path_.toStdString());
    file.Load();
    return file;
  }

  int Load(const WindowPosition& position = {}) {
    return LoadAllOptions(File(), position, kFolder, state_);
  }

  // The file is loaded before saving. This is why a stored UUEWhen that the save leaves out keeps
  // its old text.
  bool Save(const WindowPosition& position = {}) {
    SettingsFile file = File();
    return SaveAllOptions(file, state_, position);
  }

  // Read by a QSettings of its own copy of the file: QSettings keeps what it read of a path and
  // may not see a rewrite within the same millisecond.
  QString Stored(const char* name) {
    // The counter gives every read a new file name, so no QSettings ever reads a path it has
    // already cached.
    const QString copy = dir_.filePath(Q("copy-") + QString::number(++copies_) + Q(".conf"));
    QFile::copy(path_, copy);
    return QSettings(copy, QSettings::IniFormat).value(Q(name)).toString();
  }
  int copies_ = 0;

  // What loading an empty file gives: the defaults, the stub in kFolder, and a ReggedExt of 1.
  static TOptRecord DefaultRecord() {
    TOptRecord options;
    ApplyDefaultOptions(options);
    options.StubName = kStub;
    options.ReggedExt = 1;
    return options;
  }

  QTemporaryDir dir_;
  QString path_;
  OptionsState state_;
};

// The position passed in becomes the working coordinates when nothing is stored, and loading
// creates no file.
TEST_F(PersistenceTest, EmptyStorageGivesTheDefaultsAndWritesNothing) {
  Load(WindowPosition{11, -22});
  EXPECT_EQ(state_.current, DefaultRecord());
  EXPECT_EQ(state_.working.XCoordinate, 11);
  EXPECT_EQ(state_.working.YCoordinate, -22);
  EXPECT_EQ(state_.working.IOBlockSize, 16384);
  EXPECT_EQ(state_.working.MaxVolumeSize, 1457664);
  EXPECT_FALSE(QFile::exists(path_));

  // The folder may come without its trailing separator.
  ASSERT_EQ(LoadAllOptions(File(), {}, "/opt/kelvane", state_), kConvertOk);
  EXPECT_EQ(state_.current.StubName, kStub);
}

// A stored stub name replaces the folder default, and loading leaves it stored.
TEST_F(PersistenceTest, StoredStubNameWins) {
  Store({{"StubName", "/elsewhere/stub.bin"}});
  Load();
  EXPECT_EQ(state_.current.StubName, "/elsewhere/stub.bin");
  EXPECT_EQ(Stored("StubName"), Q("/elsewhere/stub.bin"));
}

TEST_F(PersistenceTest, LoadingLeavesTheFileUntouched) {
  Store({{"IOBlockSizeSel", "5"}});
  QFile file(path_);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray before = file.readAll();
  file.close();
  // Marked so that any rewrite, even of the same values, would show.
  ASSERT_TRUE(QFile::remove(path_));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("; kept\n" + before);
  file.close();

  // Byte-for-byte comparison: the comment line would be lost if loading rewrote the file in any
  // way.
  Load();
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "; kept\n" + before);
  EXPECT_EQ(state_.current.StubName, kStub);
  EXPECT_EQ(state_.current.IOBlockSizeSel, 5);
}

// Integer texts accept a 0x or 0X prefix and surrounding spaces. Anything else falls back to the
// default: block position 4, AutoSaveOptions true, ReggedExt 1, and the coordinate from the
// position passed to Load, here zero. Positions keep their low 8 bits, so 0x102 (258) reads as 2.
// Flags read any non-zero integer as true. Hex coordinates wrap at 32 bits, so 0xFFFFFFFF is -1,
// while a signed hex text or a value past 32 bits or past int32 falls back.
TEST_F(PersistenceTest, IntegerAndFlagTexts) {
  struct Case {
    const char* name;
    const char* text;
    std::function<std::int64_t()> loaded;
    std::int64_t expected;
  };
  const auto block_position = [this] { return std::int64_t{state_.current.IOBlockSizeSel}; };
  const auto speed_position = [this] { return std::int64_t{state_.current.OperationSpeedSel}; };
  const auto save_position = [this] { return std::int64_t{state_.current.SaveWindowPos}; };
  const auto auto_save = [this] { return std::int64_t{state_.current.AutoSaveOptions}; };
  const auto x = [this] { return std::int64_t{state_.working.XCoordinate}; };
  const auto regged = [this] { return std::int64_t{state_.current.ReggedExt}; };
  const Case cases[] = {
      {"IOBlockSizeSel", "0x5", block_position, 5},
      {"IOBlockSizeSel", "0X6", block_position, 6},
      {"IOBlockSizeSel", " 2 ", block_position, 2},
      {"IOBlockSizeSel", "abc", block_position, 4},
      {"IOBlockSizeSel", "0x", block_position, 4},
      {"IOBlockSizeSel", "0xG", block_position, 4},
      {"IOBlockSizeSel", "5x", block_position, 4},
      {"IOBlockSizeSel", "", block_position, 4},
      {"IOBlockSizeSel", "260", block_position, 4},  // low 8 bits
      {"OperationSpeedSel", "0x102", speed_position, 2},
      {"SaveWindowPos", "1", save_position, kTrue},
      {"SaveWindowPos", "-1", save_position, kTrue},
      {"SaveWindowPos", "2", save_position, kTrue},
      {"SaveWindowPos", "yes", save_position, kFalse},
      {"AutoSaveOptions", "0", auto_save, kFalse},
      {"AutoSaveOptions", "junk", auto_save, kTrue},
      {"XCoordinate", "-0x10", x, 0},
      {"XCoordinate", "-16", x, -16},
      {"XCoordinate", "0xFFFFFFFF", x, -1},
      {"XCoordinate", "0x100000000", x, 0},
      {"XCoordinate", "2147483648", x, 0},
      {"XCoordinate", "-2147483648", x, -2147483648},
      {"ReggedExt", "0", regged, 0},
      {"ReggedExt", "x", regged, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " = \"" << c.text << "\"");
    // Starting from no file means each case holds only its one key.
    QFile::remove(path_);
    Store({{c.name, c.text}});
    Load();
    EXPECT_EQ(c.loaded(), c.expected);
  }
}

// An integer stored by QSettings reads as its digits. The single-element list reads as something
// that is no position, so the volume position falls back to 3. A raw "a,b" line, which QSettings
// would hand back as a list, keeps its text.
TEST_F(PersistenceTest, NonStringValuesAreReadInTheirStringForm) {
  {
    auto storage = Open();
    storage->setValue(Q("IOBlockSizeSel"), 6);
    storage->setValue(Q("MaxVolCheckSel"), QVariant::fromValue(QStringList{Q("bad")}));
  }
  {
    // An unquoted comma makes the ini reader hand back a string list.
    QFile file(path_);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("DefaultSplitDir=a,b\n");
  }
  Open()->setValue(Q("OperationSpeedSel"), 1);
  Load();
  EXPECT_EQ(state_.current.IOBlockSizeSel, 6);
  EXPECT_EQ(state_.current.OperationSpeedSel, 1);
  EXPECT_EQ(state_.current.MaxVolCheckSel, 3);
  EXPECT_EQ(state_.current.DefaultSplitDir, "a,b");
}

// UUEWhen "1", a missing value or junk means first; "2" or "7" means after. When DoUUE is "0",
// both flags end up false whatever is stored.
TEST_F(PersistenceTest, UuencodingMomentIsReadOnlyWhileUuencoding) {
  struct Case {
    const char* do_uue;
    const char* when;  // nullptr: not stored
    LongBool first;
    LongBool after;
  };
  const Case cases[] = {
      {"1", nullptr, kTrue, kFalse}, {"1", "1", kTrue, kFalse}, {"1", "2", kFalse, kTrue},
      {"1", "7", kFalse, kTrue},     {"1", "x", kTrue, kFalse}, {"0", "1", kFalse, kFalse},
      {"0", "2", kFalse, kFalse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "DoUUE " << c.do_uue << ", UUEWhen " << (c.when ? c.when : "missing"));
    QFile::remove(path_);
    Store({{"DoUUE", c.do_uue}});
    if (c.when != nullptr) Store({{"UUEWhen", c.when}});
    // Both are preset to true so that each case shows loading replacing them rather than leaving
    // them.
    state_.current.UUEFirst = kTrue;
    state_.current.UUEAfter = kTrue;
    Load();
    EXPECT_EQ(state_.current.UUEFirst, c.first);
    EXPECT_EQ(state_.current.UUEAfter, c.after);
  }
}

// With DoUUE off, saving leaves the stored "2" alone even though UUEFirst is set. Once DoUUE is
// on, the flags are written: first as "1", after as "2".
TEST_F(PersistenceTest, SavingWritesTheUuencodingMomentOnlyWhileUuencoding) {
  Store({{"UUEWhen", "2"}});
  state_.current = DefaultRecord();
  state_.current.UUEFirst = kTrue;
  state_.current.DoUUE = kFalse;
  ASSERT_TRUE(Save());
  EXPECT_EQ(Stored("UUEWhen"), Q("2"));

  state_.current.DoUUE = kTrue;
  ASSERT_TRUE(Save());
  EXPECT_EQ(Stored("UUEWhen"), Q("1"));

  state_.current.UUEFirst = kFalse;
  state_.current.UUEAfter = kTrue;
  ASSERT_TRUE(Save());
  EXPECT_EQ(Stored("UUEWhen"), Q("2"));
}

TEST_F(PersistenceTest, SavedKeysAndValues) {
  state_.current = DefaultRecord();
  state_.current.DoUUE = kTrue;
  state_.current.UUEFirst = kTrue;
  // A non-zero flag is saved as "1", as the check of SaveWindowPos below shows.
  state_.current.SaveWindowPos = 5;
  state_.current.IOBlockSizeSel = 7;
  state_.current.ReggedExt = 0;
  ASSERT_TRUE(Save(WindowPosition{-3, 250}));

  // What QSettings finds in the file: the keys of the [General] section, every value a string.
  auto storage = Open();
  QStringList written = storage->allKeys();
  QStringList wanted = {Q("XCoordinate"),
                        Q("YCoordinate"),
                        Q("SaveWindowPos"),
                        Q("AutoSaveOptions"),
                        Q("UseSounds"),
                        Q("PromptSound"),
                        Q("FinishSound"),
                        Q("EnableGap"),
                        Q("GapSize"),
                        Q("FlushDiskBuffers"),
                        Q("VerifyDiskWrites"),
                        Q("AskFormatDisk"),
                        Q("IOBlockSizeSel"),
                        Q("CustomIOBlockSize"),
                        Q("OperationSpeedSel"),
                        Q("MaxVolCheckSel"),
                        Q("CustomMaxVolume"),
                        Q("DoUUE"),
                        Q("UUEWhen"),
                        Q("DefaultSplitDir"),
                        Q("DefaultCombineDir"),
                        Q("Version"),
                        Q("MoveFiles"),
                        Q("MoveToBin"),
                        Q("LaunchAfterRecombine"),
                        Q("ReggedExt")};
  written.sort();
  wanted.sort();
  // Parity is also absent here: it is written only once it is set, below.
  EXPECT_EQ(written, wanted);  // in particular no "StubName"

  // A parity default is stored while it is set, and read back; one that is no count is none.
  state_.current.Parity = "10%";
  ASSERT_TRUE(Save(WindowPosition{-3, 250}));
  EXPECT_EQ(Open()->value(Q("Parity")).toString(), Q("10%"));
  Load();
  EXPECT_EQ(state_.current.Parity, "10%");
  // A parity text that is no count loads as empty.
  Store({{"Parity", "lots"}});
  Load();
  EXPECT_EQ(state_.current.Parity, "");
  EXPECT_EQ(Stored("Version"), Q("2.03"));
  EXPECT_EQ(Stored("XCoordinate"), Q("-3"));
  EXPECT_EQ(Stored("YCoordinate"), Q("250"));
  EXPECT_EQ(Stored("SaveWindowPos"), Q("1"));
  EXPECT_EQ(Stored("UseSounds"), Q("0"));
  EXPECT_EQ(Stored("IOBlockSizeSel"), Q("7"));
  EXPECT_EQ(Stored("GapSize"), Q("16384"));
  EXPECT_EQ(Stored("ReggedExt"), Q("0"));
}

// A size typed in one locale is stored with neutral separators and reads as the same size in any
// other; a size an earlier version stored as its user typed it keeps its text.
TEST_F(PersistenceTest, SizesAreStoredLocaleNeutral) {
  // German and English swap the separators; the third form has no thousands separator at all.
  const NumberFormat german{U'.', U','};
  const NumberFormat english{U',', U'.'};
  const NumberFormat c{U'\0', U'.'};
  state_.format = german;
  state_.current = DefaultRecord();
  state_.current.CustomMaxVolume = "1,5G";
  state_.current.GapSize = "1.024";
  // Saved in the English form whatever the format: "1,5G" becomes "1.5G", and the grouped "1.024"
  // becomes "1,024".
  ASSERT_TRUE(Save());
  EXPECT_EQ(Stored("CustomMaxVolume"), Q("1.5G"));
  EXPECT_EQ(Stored("GapSize"), Q("1,024"));

  state_.format = english;
  Load();
  EXPECT_EQ(state_.current.CustomMaxVolume, "1.5G");
  EXPECT_EQ(state_.current.GapSize, "1,024");
  // Without grouping the stored "1,024" loads as "1024", which still converts to a gap of 1024
  // bytes.
  state_.format = c;
  Load();
  EXPECT_EQ(state_.current.CustomMaxVolume, "1.5G");
  EXPECT_EQ(state_.current.GapSize, "1024");
  EXPECT_EQ(state_.working.GapSize, 1024);

  // A stored text the English reading does not take as a size is kept as written and not
  // reinterpreted in the German format.
  Store({{"CustomMaxVolume", "2,5G"}});
  state_.format = german;
  Load();
  EXPECT_EQ(state_.current.CustomMaxVolume, "2,5G");
}

// The texts hold commas, an equals sign, a semicolon and a non-ASCII letter, all of which must
// come back unchanged. The custom sizes convert as 1.5K → 1536 and "1,457,664" → 1457664.
TEST_F(PersistenceTest, RoundTripKeepsEveryOption) {
  TOptRecord options;
  options.SaveWindowPos = kTrue;
  options.AutoSaveOptions = kFalse;
  options.UseSounds = kTrue;
  options.PromptSound = "/sounds/prompt, loud.wav";
  options.FinishSound = "/sounds/fin = ä.wav";
  options.MoveFiles = kTrue;
  options.MoveToBin = kTrue;
  options.LaunchAfterRecombine = kTrue;
  options.DefaultSplitDir = "/data/split dir";
  options.DefaultCombineDir = "/data/combine;dir";
  options.UUEFirst = kFalse;
  options.UUEAfter = kTrue;
  options.DoUUE = kTrue;
  options.EnableGap = kFalse;
  options.GapSize = "1,024";
  options.IOBlockSizeSel = 7;
  options.CustomIOBlockSize = "1.5K";
  options.FlushDiskBuffers = kTrue;
  options.VerifyDiskWrites = kTrue;
  options.OperationSpeedSel = 6;
  options.MaxVolCheckSel = 7;
  options.CustomMaxVolume = "1,457,664";
  options.AskFormatDisk = kTrue;
  options.StubName = kStub;  // never saved: it comes back as the default
  options.ReggedExt = 0;

  state_.current = options;
  ASSERT_TRUE(Save(WindowPosition{320, 200}));
  // QSettings reads the texts as they were saved.
  EXPECT_EQ(Stored("PromptSound"), Q("/sounds/prompt, loud.wav"));
  EXPECT_EQ(Stored("FinishSound"), QString::fromUtf8("/sounds/fin = ä.wav"));
  EXPECT_EQ(Stored("DefaultCombineDir"), Q("/data/combine;dir"));
  // Both records are cleared so the comparisons below can only pass on what was loaded.
  state_.current = TOptRecord{};
  state_.working = TSettingsRecord{};
  // Because SaveWindowPos is saved as true, the stored 320,200 wins over the position 1,2 passed
  // here.
  Load(WindowPosition{1, 2});

  EXPECT_EQ(state_.current, options);
  TSettingsRecord expected;
  expected.XCoordinate = 320;
  expected.YCoordinate = 200;
  ASSERT_EQ(TryConvertOptions(options, expected, state_.format), kConvertOk);
  EXPECT_EQ(state_.working, expected);
  EXPECT_EQ(state_.working.IOBlockSize, 1536);
  EXPECT_EQ(state_.working.MaxVolumeSize, 1457664);
}

// Loading reports the conversion fault but still keeps every loaded option in state.current. The
// working record takes only the coordinates: X from the file (9) and Y, which is not stored, from
// the position passed in (7). All its other fields stay as they were.
TEST_F(PersistenceTest, ConversionFailureKeepsTheLoadedOptions) {
  Store({{"IOBlockSizeSel", "7"}, {"CustomIOBlockSize", "huge"}, {"XCoordinate", "9"}});
  state_.working.IOBlockSize = 4096;
  state_.working.MaxVolumeSize = 730112;
  state_.working.PromptSound = "old.wav";
  TSettingsRecord expected = state_.working;
  expected.XCoordinate = 9;  // read before the conversion
  expected.YCoordinate = 7;

  EXPECT_EQ(Load(WindowPosition{5, 7}), kConvertBadBlockSize);
  TOptRecord loaded = DefaultRecord();
  loaded.IOBlockSizeSel = 7;
  loaded.CustomIOBlockSize = "huge";
  EXPECT_EQ(state_.current, loaded);
  EXPECT_EQ(state_.working, expected);
  EXPECT_EQ(Stored("StubName"), QString());  // loading writes nothing
}

// The test binary's own folder must end with a separator and contain the test program, named
// settings_tests.
TEST(ProgramFolderTest, EndsWithSeparatorAndHoldsTheTestProgram) {
  const std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(QFile::exists(QString::fromStdString(folder + "settings_tests")));
}

}  // namespace
}  // namespace kelvane
