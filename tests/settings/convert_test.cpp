/*
 * Tests the conversion of an options record (TOptRecord) into the working settings
 * (TSettingsRecord). List positions pick sizes from fixed tables, and custom size texts are parsed
 * in one number format. A failed conversion returns a code picked by a fixed order of checks and
 * leaves the settings untouched. ConvertOrExplain turns a failure into one error box, and
 * LoadDefaultOptions resets the options and reconverts them. Each test starts from the defaults
 * that SetUp applies, and BusySettings supplies a mid-session record whose fields show what
 * conversion replaces and what it keeps.
 */
#include "settings/convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "settings/options.h"
#include "settings/size_text.h"
#include "shell/message_texts.h"
#include "support/recording_presenter.h"

namespace kelvane {
namespace {

// Size texts are read with a fixed format so the machine's locale cannot change the results.
constexpr NumberFormat kFormat{U',', U'.'};

// A two-argument shortcut for the tests. The qualified call with three arguments reaches the
// library overload that takes the format, so this one never calls itself.
int TryConvertOptions(const TOptRecord& options, TSettingsRecord& settings) {
  return kelvane::TryConvertOptions(options, settings, kFormat);
}

class ConvertOptionsTest : public testing::Test {
 protected:
  // Every test edits a copy of these defaults, so it needs to change only the fields it is about.
  void SetUp() override { ApplyDefaultOptions(options_); }

  // Working settings in the middle of a session: converted once, with operation state around.
  static TSettingsRecord BusySettings() {
    // Every size and the priority differ from what the defaults convert to (2048 against 16384, 5
    // against 3). A kept value can therefore be told from a converted one, while the coordinate,
    // operation type, set name and destination come from no option and must pass through
    // unchanged.
    TSettingsRecord settings;
    settings.XCoordinate = 40;
    settings.IOBlockSize = 2048;
    settings.MaxVolumeSize = 730112;
    settings.GapSize = 777;
    settings.ThreadPriority = 5;
    settings.UUEFirst = kTrue;
    settings.PromptSound = "old prompt";
    settings.OperationType = kOperationCombine;
    settings.SetName = "set";
    settings.DestinationPath = "/media/usb/";
    return settings;
  }

  TOptRecord options_;
};

TEST_F(ConvertOptionsTest, DefaultsConvert) {
  TSettingsRecord settings;
  ASSERT_EQ(TryConvertOptions(options_, settings), kConvertOk);
  EXPECT_EQ(settings.IOBlockSize, 16384);
  EXPECT_EQ(settings.MaxVolumeSize, 1457664);
  EXPECT_EQ(settings.GapSize, 16384);
  EXPECT_EQ(settings.ThreadPriority, 3);
  EXPECT_EQ(settings.EnableGap, kTrue);
  EXPECT_EQ(settings.AutoSaveOptions, kTrue);
  EXPECT_EQ(settings.SaveWindowPos, kFalse);
}

TEST_F(ConvertOptionsTest, CopiesFlagsAndTextsAndKeepsOperationState) {
  options_.SaveWindowPos = kTrue;
  options_.AutoSaveOptions = kFalse;
  options_.UseSounds = 7;  // any non-zero flag is copied as stored
  options_.EnableGap = kFalse;
  options_.FlushDiskBuffers = kTrue;
  options_.VerifyDiskWrites = kTrue;
  options_.AskFormatDisk = kTrue;
  options_.MoveFiles = kTrue;
  options_.MoveToBin = kTrue;
  options_.LaunchAfterRecombine = kTrue;
  options_.PromptSound = "prompt.wav";
  options_.FinishSound = "finish.wav";
  options_.DefaultSplitDir = "/split/dir";
  options_.DefaultCombineDir = "/combine/dir";

  // Expected starts as a copy of the busy record, so the whole-record comparison below also proves
  // that every field not listed here keeps its value.
  TSettingsRecord settings = BusySettings();
  TSettingsRecord expected = settings;
  expected.SaveWindowPos = kTrue;
  expected.AutoSaveOptions = kFalse;
  expected.UseSounds = 7;
  expected.EnableGap = kFalse;
  expected.FlushDiskBuffers = kTrue;
  expected.VerifyDiskWrites = kTrue;
  expected.AskFormatDisk = kTrue;
  expected.MoveFiles = kTrue;
  expected.MoveToBin = kTrue;
  expected.LaunchAfterRecombine = kTrue;
  expected.PromptSound = "prompt.wav";
  expected.FinishSound = "finish.wav";
  expected.DefaultSplitDir = "/split/dir";
  expected.DefaultCombineDir = "/combine/dir";
  // The four sizes come from the default list positions and gap text, not from BusySettings: 2048
  // becomes 16384 and priority 5 becomes 3.
  expected.IOBlockSize = 16384;
  expected.MaxVolumeSize = 1457664;
  expected.GapSize = 16384;
  expected.ThreadPriority = 3;

  ASSERT_EQ(TryConvertOptions(options_, settings), kConvertOk);
  EXPECT_EQ(settings, expected);
}

TEST_F(ConvertOptionsTest, ListPositionsTakeTheTableSizes) {
  // Indexed by list position. Position 6 is 65534, not 65536, which the check after the loop pins
  // down.
  const std::int32_t block_sizes[] = {1024, 2048, 4096, 8192, 16384, 32768, 65534};
  const std::int64_t volume_sizes[] = {362496,  730112,    1213952,  1457664,
                                       2915328, 100431872, 125958144};
  // Each position gets two conversions: one for the block list together with the speed list, and
  // one for the volume list.
  for (std::uint8_t position = 0; position < 7; ++position) {
    SCOPED_TRACE(testing::Message() << "position " << int{position});
    TOptRecord options = options_;
    options.IOBlockSizeSel = position;
    options.MaxVolCheckSel = 5;  // room for every block size
    // The speed position becomes the thread priority unchanged, so position 4 gives priority 4.
    options.OperationSpeedSel = position;
    TSettingsRecord settings;
    ASSERT_EQ(TryConvertOptions(options, settings), kConvertOk);
    EXPECT_EQ(settings.IOBlockSize, block_sizes[position]);
    EXPECT_EQ(settings.ThreadPriority, position);

    options = options_;
    options.IOBlockSizeSel = 0;  // fits every volume size
    options.MaxVolCheckSel = position;
    // The settings from the first conversion are reused, so MaxVolumeSize must be overwritten, not
    // merely set on a fresh record.
    ASSERT_EQ(TryConvertOptions(options, settings), kConvertOk);
    EXPECT_EQ(settings.MaxVolumeSize, volume_sizes[position]);
  }
  // The block entry whose size does not follow from its text.
  EXPECT_EQ(kIOBlockSizeChoices[6].bytes, 65534);
  EXPECT_EQ(kIOBlockSizeChoices[6].text, "64 KB (65534 bytes)");
  EXPECT_EQ(kMaxVolumeChoices[3].text, "1.44 MB (3.5\"HD)");
}

// Custom texts are read with their unit suffix: "1.5K" is 1.5 × 1024 = 1536 and "3G" is 3 × 2^30 =
// 3221225472. The largest block, 2147482623, plus 1024 is exactly 2147483647, the int32 maximum.
// One byte more fails as "block buffer beyond int32" in the failure test.
TEST_F(ConvertOptionsTest, CustomSizesAndGapsThatPass) {
  struct Case {
    const char* block;   // nullptr: list position 4
    const char* volume;  // nullptr: list position 3
    bool gap_on;
    const char* gap;
    std::int32_t want_block;
    std::int64_t want_volume;
    // Chosen to be the GapSize of BusySettings, so a kept gap shows as 777.
    std::int32_t want_gap;  // 777 = kept from before
  };
  const Case cases[] = {
      {"1.5K", nullptr, true, "16384", 1536, 1457664, 16384},
      {nullptr, "3G", true, "16384", 16384, 3221225472, 16384},
      {nullptr, "16384", true, "16384", 16384, 16384, 16384},      // volume == block passes
      {"2147482623", "3G", true, "0", 2147482623, 3221225472, 0},  // largest block; gap 0 is fine
      {nullptr, nullptr, false, "abc", 16384, 1457664, 777},       // gap off: junk ignored
      {nullptr, nullptr, false, "3G", 16384, 1457664, 777},        // gap off: too large ignored
      {nullptr, nullptr, false, "-1", 16384, 1457664, 777},        // gap off: a sign is junk too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "block " << (c.block ? c.block : "list") << ", volume "
                                    << (c.volume ? c.volume : "list") << ", gap " << c.gap);
    TOptRecord options = options_;
    if (c.block != nullptr) {
      // The custom position makes the converter read CustomIOBlockSize instead of the block table.
      options.IOBlockSizeSel = kCustomSizeChoice;
      options.CustomIOBlockSize = c.block;
    }
    if (c.volume != nullptr) {
      options.MaxVolCheckSel = kCustomSizeChoice;
      options.CustomMaxVolume = c.volume;
    }
    options.EnableGap = ToLongBool(c.gap_on);
    options.GapSize = c.gap;
    // The busy record, not a fresh one, so the gap-off cases can show that the earlier gap of 777
    // survives whatever the gap text holds.
    TSettingsRecord settings = BusySettings();
    ASSERT_EQ(TryConvertOptions(options, settings), kConvertOk);
    EXPECT_EQ(settings.IOBlockSize, c.want_block);
    EXPECT_EQ(settings.MaxVolumeSize, c.want_volume);
    EXPECT_EQ(settings.GapSize, c.want_gap);
  }
}

// Every failure leaves the working settings exactly as they were, and when several checks fail
// the earliest one names the fault.
TEST_F(ConvertOptionsTest, FailuresReportTheFirstFaultAndChangeNothing) {
  using Edit = std::function<void(TOptRecord&)>;
  // Each helper returns an edit to apply later. That lets the table pair one or two faults with
  // the code they must produce.
  const auto custom_block = [](const char* text) {
    return [text](TOptRecord& o) {
      o.IOBlockSizeSel = kCustomSizeChoice;
      o.CustomIOBlockSize = text;
    };
  };
  const auto custom_volume = [](const char* text) {
    return [text](TOptRecord& o) {
      o.MaxVolCheckSel = kCustomSizeChoice;
      o.CustomMaxVolume = text;
    };
  };
  const auto gap = [](const char* text) {
    return [text](TOptRecord& o) {
      o.EnableGap = kTrue;
      o.GapSize = text;
    };
  };
  // Applies the edits in the order given. Several cases list them in an order different from the
  // checks ("gap bad and volume small"), which shows that the reported code follows the check
  // order, not the edit order.
  const auto both = [](Edit first, Edit second) {
    return [first, second](TOptRecord& o) {
      first(o);
      second(o);
    };
  };
  struct Case {
    const char* name;
    Edit edit;
    int code;
  };
  // Taken together, the cases fix the order of checks: block text, volume text, gap text, a zero
  // block, and then block above volume. A zero volume is reported as block above volume, since the
  // default block of 16384 exceeds it, just as 16383 does.
  const Case cases[] = {
      {"empty custom block", custom_block(""), kConvertBadBlockSize},
      {"junk custom block", custom_block("big"), kConvertBadBlockSize},
      {"block beyond int32", custom_block("3G"), kConvertBadBlockSize},
      {"block buffer beyond int32", custom_block("2147482624"), kConvertBadBlockSize},
      {"empty custom volume", custom_volume(""), kConvertBadVolumeSize},
      {"volume beyond int64", custom_volume("9000000T"), kConvertBadVolumeSize},
      {"junk gap", gap("abc"), kConvertBadGapSize},
      {"gap beyond int32", gap("3G"), kConvertBadGapSize},
      {"volume one byte below block", custom_volume("16383"), kConvertBlockAboveVolume},
      {"zero volume", custom_volume("0"), kConvertBlockAboveVolume},
      {"gap with a sign", gap("-1"), kConvertBadGapSize},
      {"zero block", custom_block("0"), kConvertSizeNotPositive},
      {"zero block and zero volume", both(custom_block("0"), custom_volume("0")),
       kConvertSizeNotPositive},
      {"block and volume bad", both(custom_block(""), custom_volume("")), kConvertBadBlockSize},
      {"volume and gap bad", both(custom_volume("x"), gap("x")), kConvertBadVolumeSize},
      {"gap bad and volume small", both(gap("x"), custom_volume("1")), kConvertBadGapSize},
      {"volume small and zero block", both(custom_volume("1"), custom_block("0")),
       kConvertSizeNotPositive},
      {"volume small and gap with a sign", both(custom_volume("1"), gap("-5")),
       kConvertBadGapSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOptRecord options = options_;
    // These unrelated option changes would show in the comparison below if a failed conversion had
    // applied part of the record before it stopped.
    options.DoUUE = kTrue;
    options.UUEAfter = kTrue;
    options.SaveWindowPos = kTrue;
    options.PromptSound = "changed";
    c.edit(options);
    const TSettingsRecord before = BusySettings();
    TSettingsRecord settings = before;
    EXPECT_EQ(TryConvertOptions(options, settings), c.code);
    EXPECT_EQ(settings, before);
  }
}

// Position 9 lies past all seven block and speed entries, and kVolumeSizeChoiceCount is one past
// the last volume entry. Such positions leave the working value in place: 2048, 730112 and 5 from
// BusySettings.
TEST_F(ConvertOptionsTest, PositionOutsideItsListKeepsTheWorkingValue) {
  TOptRecord options = options_;
  options.IOBlockSizeSel = 9;
  options.MaxVolCheckSel = kVolumeSizeChoiceCount;
  options.OperationSpeedSel = 9;
  TSettingsRecord settings = BusySettings();
  ASSERT_EQ(TryConvertOptions(options, settings), kConvertOk);
  EXPECT_EQ(settings.IOBlockSize, 2048);
  EXPECT_EQ(settings.MaxVolumeSize, 730112);
  EXPECT_EQ(settings.ThreadPriority, 5);

  // In a fresh record the kept value is zero, which the size checks then reject.
  TSettingsRecord fresh;
  options = options_;
  options.IOBlockSizeSel = 9;
  // An unknown block position keeps the fresh block of 0, which fails as not positive.
  EXPECT_EQ(TryConvertOptions(options, fresh), kConvertSizeNotPositive);
  options = options_;
  options.MaxVolCheckSel = kVolumeSizeChoiceCount;
  // An unknown volume position keeps a fresh volume of 0, below the default block of 16384.
  // Neither failure may touch the fresh record.
  EXPECT_EQ(TryConvertOptions(options, fresh), kConvertBlockAboveVolume);
  EXPECT_EQ(fresh, TSettingsRecord{});
}

// The options ask for "after" (UUEFirst false, UUEAfter true). While DoUUE is off, the moment is
// not copied and the busy record's first/not-after pair stays; once DoUUE is on, both flags follow
// the options.
TEST_F(ConvertOptionsTest, UuencodingMomentFollowsOnlyWhileUuencoding) {
  TOptRecord options = options_;
  options.UUEFirst = kFalse;
  options.UUEAfter = kTrue;

  options.DoUUE = kFalse;
  TSettingsRecord settings = BusySettings();  // UUEFirst set, UUEAfter clear
  ASSERT_EQ(TryConvertOptions(options, settings), kConvertOk);
  EXPECT_EQ(settings.DoUUE, kFalse);
  EXPECT_EQ(settings.UUEFirst, kTrue);
  EXPECT_EQ(settings.UUEAfter, kFalse);

  options.DoUUE = kTrue;
  ASSERT_EQ(TryConvertOptions(options, settings), kConvertOk);
  EXPECT_EQ(settings.DoUUE, kTrue);
  EXPECT_EQ(settings.UUEFirst, kFalse);
  EXPECT_EQ(settings.UUEAfter, kTrue);
}

// The form that tells the user: a failure's message as an error box, the code returned, and the
// settings as they were.
TEST_F(ConvertOptionsTest, ExplainingFormShowsTheMessageAndReturnsTheCode) {
  struct Case {
    std::function<void(TOptRecord&)> edit;
    int code;
    int message;
    // Only the gap case fills this: an unreadable gap text gets a line listing the accepted size
    // forms, from SizeForms.
    std::string after = {};  // a text that is no size is followed by the forms that are
  };
  // Codes 1 to 5 go with messages 567 to 571 in order. The first two cases select the custom entry
  // and leave the default custom text in place.
  const Case cases[] = {
      {[](TOptRecord& o) { o.IOBlockSizeSel = kCustomSizeChoice; }, 1, 567},
      {[](TOptRecord& o) { o.MaxVolCheckSel = kCustomSizeChoice; }, 2, 568},
      {[](TOptRecord& o) { o.GapSize = "x"; }, 3, 569, "\nnot a size: " + SizeForms()},
      {[](TOptRecord& o) {
         o.MaxVolCheckSel = kCustomSizeChoice;
         o.CustomMaxVolume = "1K";
       },
       4, 570},
      {[](TOptRecord& o) {
         o.IOBlockSizeSel = kCustomSizeChoice;
         o.CustomIOBlockSize = "0";
       },
       5, 571},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code);
    RecordingPresenter presenter;
    const TSettingsRecord before = BusySettings();
    TSettingsRecord settings = before;
    TOptRecord options = options_;
    c.edit(options);
    // The explaining form returns the same code that TryConvertOptions would give and shows
    // exactly one box.
    EXPECT_EQ(ConvertOrExplain(options, settings, kFormat, presenter), c.code);
    ASSERT_EQ(presenter.boxes.size(), 1u);
    EXPECT_EQ(presenter.boxes[0].text, std::string(MessageText(c.message)) + c.after);
    EXPECT_EQ(presenter.boxes[0].caption, "Error");
    EXPECT_EQ(presenter.boxes[0].icon, MessageIcon::Error);
    EXPECT_EQ(presenter.boxes[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(settings, before);
  }

  // A successful conversion shows nothing.
  RecordingPresenter quiet;
  TSettingsRecord settings;
  EXPECT_EQ(ConvertOrExplain(options_, settings, kFormat, quiet), kConvertOk);
  EXPECT_TRUE(quiet.boxes.empty());
}

// Every option except StubName and ReggedExt goes back to its default, including out-of-range
// values such as position 7. The working settings are reconverted from those defaults on top of
// the old working record, so its non-option fields remain.
TEST_F(ConvertOptionsTest, LoadDefaultOptionsResetsAllButStubAndRegistration) {
  OptionsState state;
  state.format = kFormat;
  state.current.StubName = "/opt/kelvane/qzstub.bin";
  state.current.ReggedExt = 0;
  state.current.IOBlockSizeSel = 7;
  state.current.DoUUE = kTrue;
  state.current.PromptSound = "x.wav";
  state.working = BusySettings();
  TSettingsRecord expected_settings = state.working;

  LoadDefaultOptions(state);

  TOptRecord expected = options_;
  expected.StubName = "/opt/kelvane/qzstub.bin";
  expected.ReggedExt = 0;
  EXPECT_EQ(state.current, expected);
  // The expected working record is the old one converted with the expected defaults, so the fields
  // that conversion keeps stay as before.
  ASSERT_EQ(TryConvertOptions(expected, expected_settings), kConvertOk);
  EXPECT_EQ(state.working, expected_settings);
}

}  // namespace
}  // namespace kelvane
