#pragma once
// A run as a front end hands it over: its own settings and what it works on, all by value, so
// that nothing the window does to the user's options reaches it unless it is meant to.

#include <cstdint>
#include <optional>

#include "run/source_list.h"
#include "settings/options.h"
#include "split/recovery_job.h"

namespace kelvane {

struct RunRequest {
  // The operation, the destination, the set name, and this run's own choices (those of the split
  // confirmation among them). The one place the run's operation is read from.
  TSettingsRecord settings;
  // The options as the run began: the split reads the stub's name from them and raises the
  // registered volume numbers in its copy.
  TOptRecord options;
  SourceList sources;                   // a split or a combine: the list as it stood
  std::optional<RecoveryJob> recovery;  // recovery volumes

  std::uint16_t Operation() const { return settings.OperationType; }
  // The run's data bytes, for the overall percentage: every source of a split, every set of a
  // combine; 0 for recovery volumes (the first set's size then).
  std::int64_t RunTotal() const;
};

// The user's options changed in the Options dialog while a run goes on, taken into the run's own
// settings: a field the dialog changed (from `before` to `after`, the user's settings converted
// on either side of it) replaces the run's, unless it shapes the job, which keeps what it began
// with: the block size and the uuencoding. Fields the user did not touch keep the run's values,
// which may be the split confirmation's choices for this run. The run's operation, set name and
// destination are no options and never change here.
void TakeMidRunChanges(TSettingsRecord& run, const TSettingsRecord& before,
                       const TSettingsRecord& after);

}  // namespace kelvane
