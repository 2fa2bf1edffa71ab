#include "jobs/run_request.h"

#include <gtest/gtest.h>

#include <functional>

namespace kelvane {
namespace {

// A run's settings as a split confirmation leaves them: the user's options with this run's own
// choices and the run's own fields.
TSettingsRecord ConfirmedRun() {
  TSettingsRecord run;
  run.IOBlockSize = 4096;
  run.MaxVolumeSize = 30000;  // chosen for this run only
  run.FlushDiskBuffers = kFalse;
  run.DoUUE = kTrue;
  run.UUEAfter = kTrue;
  run.ThreadPriority = 3;
  run.DefaultSplitDir = "/data/old";
  run.OperationType = kOperationSolidSplit;
  run.SetName = "photos";
  run.DestinationPath = "/media/usb/";
  run.SelfJoining = kTrue;
  return run;
}

// What the Options dialog changed reaches the run, except what shapes the job; what it left as it
// was keeps the run's value, even where the user's options differ from it.
TEST(TakeMidRunChangesTest, TakesWhatTheUserChangedThatMayChangeMidRun) {
  TSettingsRecord before;
  before.IOBlockSize = 4096;
  before.MaxVolumeSize = 1457664;  // the stored size, which the confirmation overrode
  before.DefaultSplitDir = "/data/old";
  before.ThreadPriority = 3;

  const struct {
    const char* field;
    std::function<void(TSettingsRecord&)> edit;
    std::function<bool(const TSettingsRecord&)> taken;
  } cases[] = {
      {"flush", [](TSettingsRecord& s) { s.FlushDiskBuffers = kTrue; },
       [](const TSettingsRecord& run) { return IsSet(run.FlushDiskBuffers); }},
      {"verify", [](TSettingsRecord& s) { s.VerifyDiskWrites = kTrue; },
       [](const TSettingsRecord& run) { return IsSet(run.VerifyDiskWrites); }},
      {"priority", [](TSettingsRecord& s) { s.ThreadPriority = 1; },
       [](const TSettingsRecord& run) { return run.ThreadPriority == 1; }},
      {"volume size", [](TSettingsRecord& s) { s.MaxVolumeSize = 730112; },
       [](const TSettingsRecord& run) { return run.MaxVolumeSize == 730112; }},
      {"gap", [](TSettingsRecord& s) { s.GapSize = 8192; },
       [](const TSettingsRecord& run) { return run.GapSize == 8192; }},
      {"split folder", [](TSettingsRecord& s) { s.DefaultSplitDir = "/data/new"; },
       [](const TSettingsRecord& run) { return run.DefaultSplitDir == "/data/new"; }},
      {"sounds", [](TSettingsRecord& s) { s.FinishSound = "done.wav"; },
       [](const TSettingsRecord& run) { return run.FinishSound == "done.wav"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    TSettingsRecord after = before;
    c.edit(after);
    TSettingsRecord run = ConfirmedRun();
    TakeMidRunChanges(run, before, after);
    EXPECT_TRUE(c.taken(run));
    // The run's own fields and the fields the dialog left alone keep the run's values.
    TSettingsRecord expected = ConfirmedRun();
    c.edit(expected);
    EXPECT_EQ(run, expected);
  }
}

TEST(TakeMidRunChangesTest, BlockSizeAndUuencodingKeepTheJobsShape) {
  TSettingsRecord before;
  before.IOBlockSize = 4096;
  before.DoUUE = kTrue;
  before.UUEAfter = kTrue;
  TSettingsRecord after = before;
  after.IOBlockSize = 1024;
  after.DoUUE = kFalse;
  after.UUEAfter = kFalse;
  after.UUEFirst = kTrue;
  after.OperationType = kOperationCombine;  // no option: never taken
  after.SetName = "other";
  TSettingsRecord run = ConfirmedRun();
  TakeMidRunChanges(run, before, after);
  EXPECT_EQ(run, ConfirmedRun());
}

}  // namespace
}  // namespace kelvane
