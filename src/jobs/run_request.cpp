#include "jobs/run_request.h"

namespace kelvane {

std::int64_t RunRequest::RunTotal() const {
  switch (settings.OperationType) {
    case kOperationCombine:
      return sources.CombineTotal();
    case kOperationRecoveryVolumes:
      return 0;
    default:
      return sources.SplitTotal();
  }
}

void TakeMidRunChanges(TSettingsRecord& run, const TSettingsRecord& before,
                       const TSettingsRecord& after) {
  const auto take = [&](auto member) {
    if (!(after.*member == before.*member)) run.*member = after.*member;
  };
  take(&TSettingsRecord::SaveWindowPos);
  take(&TSettingsRecord::AutoSaveOptions);
  take(&TSettingsRecord::UseSounds);
  take(&TSettingsRecord::PromptSound);
  take(&TSettingsRecord::FinishSound);
  take(&TSettingsRecord::EnableGap);
  take(&TSettingsRecord::GapSize);
  take(&TSettingsRecord::FlushDiskBuffers);
  take(&TSettingsRecord::VerifyDiskWrites);
  take(&TSettingsRecord::ThreadPriority);
  take(&TSettingsRecord::MaxVolumeSize);
  take(&TSettingsRecord::AskFormatDisk);
  take(&TSettingsRecord::MoveFiles);
  take(&TSettingsRecord::MoveToBin);
  take(&TSettingsRecord::LaunchAfterRecombine);
  take(&TSettingsRecord::DefaultSplitDir);
  take(&TSettingsRecord::DefaultCombineDir);
  // Not taken: IOBlockSize (the job's buffers), DoUUE, UUEFirst and UUEAfter (a set cannot mix
  // encoded and raw volumes), the window's position, and the run's own operation, set name,
  // destination and self-joining.
}

}  // namespace kelvane
