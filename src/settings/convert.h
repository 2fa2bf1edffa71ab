#pragma once
// Turns the options as edited (list positions, size texts) into the working settings the engines
// use, checking the sizes on the way.

#include "settings/options.h"
#include "settings/size_text.h"
#include "shell/message_box.h"

namespace kelvane {

// Why a conversion failed; the first failing check decides.
enum ConvertError : int {
  kConvertOk = 0,
  kConvertBadBlockSize = 1,      // custom block size unreadable or too large
  kConvertBadVolumeSize = 2,     // custom volume size unreadable
  kConvertBadGapSize = 3,        // gap unreadable or too large while the gap is on
  kConvertBlockAboveVolume = 4,  // volume smaller than one block
  kConvertSizeNotPositive = 5,   // block or volume <= 0, or a negative gap while it is on
};

// The message number shown for a failure code (567..571); 0 for kConvertOk or an unknown code.
int ConvertErrorMessageId(int code);

// Converts `options` (size texts written in `format`) into `settings`. Returns kConvertOk, or the
// failure code with `settings` left exactly as it was: every check runs on a copy that is written
// back only when all pass.
int TryConvertOptions(const TOptRecord& options, TSettingsRecord& settings,
                      const NumberFormat& format);

// The error box that tells the user why a conversion failed.
MessageRequest ConvertFailureBox(int code);
// The same, and for a size field that could not be read, which forms are taken (what the field
// says of its text as the user types).
MessageRequest ConvertFailureBox(int code, const TOptRecord& options, const NumberFormat& format);

// As TryConvertOptions; a failure is shown through `presenter` before its code is returned.
int ConvertOrExplain(const TOptRecord& options, TSettingsRecord& settings,
                     const NumberFormat& format, MessagePresenter& presenter);

}  // namespace kelvane
