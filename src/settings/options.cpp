/*
 * Sets the option record's defaults and converts them into a program's working settings.
 */
#include "settings/options.h"

#include "settings/convert.h"

namespace kelvane {

void ApplyDefaultOptions(TOptRecord& options) {
  options.SaveWindowPos = kFalse;
  options.AutoSaveOptions = kTrue;
  options.UseSounds = kFalse;
  options.PromptSound.clear();
  options.FinishSound.clear();
  options.MoveFiles = kFalse;
  options.MoveToBin = kFalse;
  options.LaunchAfterRecombine = kFalse;
  options.DefaultSplitDir.clear();
  options.DefaultCombineDir.clear();
  options.UUEFirst = kFalse;
  options.UUEAfter = kFalse;
  // Uuencoding starts off, so neither moment is chosen.
  options.DoUUE = kFalse;
  // The gap starts on at the default text, which parses to a positive size.
  options.EnableGap = kTrue;
  options.GapSize = std::string(kDefaultGapSize);
  options.IOBlockSizeSel = kDefaultIOBlockSizeSel;
  options.CustomIOBlockSize.clear();
  options.FlushDiskBuffers = kFalse;
  options.VerifyDiskWrites = kFalse;
  options.OperationSpeedSel = kDefaultOperationSpeedSel;
  options.MaxVolCheckSel = kDefaultMaxVolCheckSel;
  options.CustomMaxVolume.clear();
  options.AskFormatDisk = kFalse;
}

void LoadDefaultOptions(OptionsState& state) {
  ApplyDefaultOptions(state.current);
  // Every default names a position of its list and a size that passes: nothing can fail.
  (void)TryConvertOptions(state.current, state.working, state.format);
}

}  // namespace kelvane
