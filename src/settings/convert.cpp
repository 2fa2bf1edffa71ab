/*
 * Converts the options as edited into the working settings. The flags and texts go into a
 * ConvertedFields copy of the current settings, list positions become byte sizes, and custom size
 * texts are parsed. The sizes are then checked in a fixed order, and the first failing check
 * returns its code. Only when every check passes is the copy moved into the settings.
 * ConvertFailureBox turns a code into an error box, and ConvertOrExplain runs a conversion and
 * shows that box through a presenter.
 */
#include "settings/convert.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "settings/size_text.h"
#include "shell/message_box.h"
#include "shell/message_texts.h"

namespace kelvane {
namespace {

// The 32-bit range, widened to 64 bits so parsed sizes can be compared without overflow.
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
// The engines allocate block size + 1024 bytes and keep that length in 32 bits.
constexpr std::int64_t kBufferSlack = 1024;

bool FitsInt32(std::int64_t value) { return value >= kInt32Min && value <= kInt32Max; }

// The settings fields a conversion may change. Checks run on this copy, so a failure leaves the
// settings untouched without copying the operation state (buffers, handles) along.
struct ConvertedFields {
  LongBool SaveWindowPos;
  LongBool AutoSaveOptions;
  LongBool UseSounds;
  std::string PromptSound;
  std::string FinishSound;
  LongBool EnableGap;
  std::int32_t GapSize;
  std::int32_t IOBlockSize;
  LongBool FlushDiskBuffers;
  LongBool VerifyDiskWrites;
  std::uint8_t ThreadPriority;
  std::int64_t MaxVolumeSize;
  LongBool AskFormatDisk;
  LongBool DoUUE;
  LongBool UUEFirst;
  LongBool UUEAfter;
  LongBool MoveFiles;
  LongBool MoveToBin;
  LongBool LaunchAfterRecombine;
  std::string DefaultSplitDir;
  std::string DefaultCombineDir;

  // Only these fields are ever changed by a conversion; coordinates, the run's operation, set
  // name, destination, stub, parity and self-joining are neither copied nor written back.
  static ConvertedFields From(const TSettingsRecord& s) {
    return ConvertedFields{s.SaveWindowPos,
                           s.AutoSaveOptions,
                           s.UseSounds,
                           s.PromptSound,
                           s.FinishSound,
                           s.EnableGap,
                           s.GapSize,
                           s.IOBlockSize,
                           s.FlushDiskBuffers,
                           s.VerifyDiskWrites,
                           s.ThreadPriority,
                           s.MaxVolumeSize,
                           s.AskFormatDisk,
                           s.DoUUE,
                           s.UUEFirst,
                           s.UUEAfter,
                           s.MoveFiles,
                           s.MoveToBin,
                           s.LaunchAfterRecombine,
                           s.DefaultSplitDir,
                           s.DefaultCombineDir};
  }

  // Rvalue-qualified because the strings are moved out: the object is spent afterwards, so this is
  // the conversion's last step.
  void To(TSettingsRecord& s) && {
    s.SaveWindowPos = SaveWindowPos;
    s.AutoSaveOptions = AutoSaveOptions;
    s.UseSounds = UseSounds;
    s.PromptSound = std::move(PromptSound);
    s.FinishSound = std::move(FinishSound);
    s.EnableGap = EnableGap;
    s.GapSize = GapSize;
    s.IOBlockSize = IOBlockSize;
    s.FlushDiskBuffers = FlushDiskBuffers;
    s.VerifyDiskWrites = VerifyDiskWrites;
    s.ThreadPriority = ThreadPriority;
    s.MaxVolumeSize = MaxVolumeSize;
    s.AskFormatDisk = AskFormatDisk;
    s.DoUUE = DoUUE;
    s.UUEFirst = UUEFirst;
    s.UUEAfter = UUEAfter;
    s.MoveFiles = MoveFiles;
    s.MoveToBin = MoveToBin;
    s.LaunchAfterRecombine = LaunchAfterRecombine;
    s.DefaultSplitDir = std::move(DefaultSplitDir);
    s.DefaultCombineDir = std::move(DefaultCombineDir);
  }
};

}  // namespace

// Unknown codes and kConvertOk map to 0.
int ConvertErrorMessageId(int code) {
  switch (code) {
    case kConvertBadBlockSize:
      return MsgBadBlockSize;
    case kConvertBadVolumeSize:
      return MsgBadVolumeSize;
    case kConvertBadGapSize:
      return MsgBadGapSize;
    case kConvertBlockAboveVolume:
      return MsgBlockAboveVolume;
    case kConvertSizeNotPositive:
      return MsgSizeNotPositive;
    default:
      return 0;
  }
}

int TryConvertOptions(const TOptRecord& options, TSettingsRecord& settings,
                      const NumberFormat& format) {
  // Starting from the current settings is what lets out-of-range list positions keep their
  // previous value.
  ConvertedFields work = ConvertedFields::From(settings);

  work.SaveWindowPos = options.SaveWindowPos;
  work.AutoSaveOptions = options.AutoSaveOptions;
  work.UseSounds = options.UseSounds;
  work.EnableGap = options.EnableGap;
  work.FlushDiskBuffers = options.FlushDiskBuffers;
  work.VerifyDiskWrites = options.VerifyDiskWrites;
  work.AskFormatDisk = options.AskFormatDisk;
  work.DoUUE = options.DoUUE;
  work.MoveFiles = options.MoveFiles;
  work.MoveToBin = options.MoveToBin;
  work.LaunchAfterRecombine = options.LaunchAfterRecombine;
  work.PromptSound = options.PromptSound;
  work.FinishSound = options.FinishSound;
  work.DefaultSplitDir = options.DefaultSplitDir;
  work.DefaultCombineDir = options.DefaultCombineDir;
  // The uuencoding moment is only meaningful while uuencoding is on; otherwise keep the last one.
  if (IsSet(options.DoUUE)) {
    work.UUEFirst = options.UUEFirst;
    work.UUEAfter = options.UUEAfter;
  }

  // Positions outside the lists keep the previous value.
  if (options.IOBlockSizeSel < kCustomSizeChoice) {
    // Positions below 7 index the fixed list, e.g. position 6 gives 65534; positions above 7 skip
    // both branches.
    work.IOBlockSize = static_cast<std::int32_t>(kIOBlockSizeChoices[options.IOBlockSizeSel].bytes);
  } else if (options.IOBlockSizeSel == kCustomSizeChoice) {
    std::int64_t block = 0;
    // The upper bound keeps block size plus 1024 within 32 bits: 2147482623 passes, 2147482624
    // fails. A negative block is not refused here; it fails the positive check further down.
    if (!ParseSizeText(options.CustomIOBlockSize, block, format) || block < kInt32Min ||
        block > kInt32Max - kBufferSlack) {
      return kConvertBadBlockSize;
    }
    work.IOBlockSize = static_cast<std::int32_t>(block);
  }

  // A position of 7 or more leaves the previous priority.
  if (options.OperationSpeedSel < kOperationSpeedCount) {
    work.ThreadPriority = options.OperationSpeedSel;
  }

  // The custom position is tested first. The parsed volume size has no range check here; zero or
  // negative values are caught by the checks below.
  if (options.MaxVolCheckSel == kCustomVolumeSizeChoice) {
    std::int64_t volume = 0;
    if (!ParseSizeText(options.CustomMaxVolume, volume, format)) return kConvertBadVolumeSize;
    work.MaxVolumeSize = volume;
  } else if (options.MaxVolCheckSel < kMaxVolumeChoices.size()) {
    work.MaxVolumeSize = kMaxVolumeChoices[options.MaxVolCheckSel].bytes;
  }

  // The gap text only matters while the gap is on; when off an unreadable one is ignored.
  std::int64_t gap = 0;
  // A readable, in-range gap is stored even while the gap is off; an unreadable or out-of-range
  // one then keeps the previous GapSize.
  if (ParseSizeText(options.GapSize, gap, format) && FitsInt32(gap)) {
    work.GapSize = static_cast<std::int32_t>(gap);
  } else if (IsSet(options.EnableGap)) {
    return kConvertBadGapSize;
  }

  // This comes before the positive check, so volume 0 with block 16384 reports
  // kConvertBlockAboveVolume, while block -5 with volume 0 passes this test and fails the next
  // one.
  if (work.MaxVolumeSize < std::int64_t{work.IOBlockSize}) return kConvertBlockAboveVolume;
  // A gap of 0 passes; a negative gap only fails while the gap is on.
  if (work.MaxVolumeSize <= 0 || work.IOBlockSize <= 0 ||
      (IsSet(work.EnableGap) && work.GapSize < 0)) {
    return kConvertSizeNotPositive;
  }

  std::move(work).To(settings);
  return kConvertOk;
}

MessageRequest ConvertFailureBox(int code) {
  MessageRequest box;
  box.text = std::string(MessageText(ConvertErrorMessageId(code)));
  box.caption = std::string(MessageText(MsgCaptionError));
  box.icon = MessageIcon::Error;
  box.buttons = MessageButtons::Ok;
  return box;
}

MessageRequest ConvertFailureBox(int code, const TOptRecord& options, const NumberFormat& format) {
  MessageRequest box = ConvertFailureBox(code);
  // Only the three text-based codes have a typed field to explain.
  const std::string* typed = code == kConvertBadVolumeSize  ? &options.CustomMaxVolume
                             : code == kConvertBadBlockSize ? &options.CustomIOBlockSize
                             : code == kConvertBadGapSize   ? &options.GapSize
                                                            : nullptr;
  std::int64_t bytes = 0;
  // The hint is added only for a non-empty text that does not parse. An empty text, or one that
  // parses but is out of range, gets the plain message.
  if (typed != nullptr && !typed->empty() && !ParseSizeText(*typed, bytes, format)) {
    box.text += "\n" + UnderstoodSizeText(*typed, format);
  }
  return box;
}

int ConvertOrExplain(const TOptRecord& options, TSettingsRecord& settings,
                     const NumberFormat& format, MessagePresenter& presenter) {
  const int code = TryConvertOptions(options, settings, format);
  // The presenter's answer is ignored; the code is returned either way.
  if (code != kConvertOk) presenter.Ask(ConvertFailureBox(code, options, format));
  return code;
}

}  // namespace kelvane
