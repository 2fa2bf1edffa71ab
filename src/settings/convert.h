#pragma once
// Turns the options as edited (list positions, size texts) into the working settings the engines
// use, checking the sizes on the way.

#include <stdexcept>
#include <string>

#include "settings/options.h"

namespace kelvane {

class MessagePresenter;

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

// Raised by ConvertOptions after the user has seen the message. Other dialogs raise it with code
// 0 for checks of their own.
class ESettingsConvert : public std::runtime_error {
 public:
  ESettingsConvert(int code, const std::string& message)
      : std::runtime_error(message), ErrorCode(code) {}

  int ErrorCode;
};

// Converts `options` into `settings`. Returns kConvertOk, or the failure code with `settings`
// left exactly as it was: every check runs on a copy that is written back only when all pass.
int TryConvertOptions(const TOptRecord& options, TSettingsRecord& settings);

// As TryConvertOptions; on failure shows the failure's message as an error box through
// `presenter`, then throws ESettingsConvert carrying the code and the message text.
void ConvertOptions(const TOptRecord& options, TSettingsRecord& settings,
                    MessagePresenter& presenter);

}  // namespace kelvane
