#pragma once
// The options as stored, for a run that starts from them.

#include <cstdint>
#include <memory>
#include <string>

#include "settings/settings_file.h"
#include "shell/message_box.h"

namespace kelvane {

struct StoredOptions {
  std::unique_ptr<SettingsFile> storage;  // for the values a run writes back
  bool reset = false;  // the stored options could not be used: the defaults apply
  std::string why;     // the file could not be read: which, and why (it is not saved over)
};

// Loads the stored options into CurrentOptions and the working settings, as kelva does when it
// starts. Stored options that cannot be used give the defaults (the conversion has shown why,
// through `presenter`).
StoredOptions LoadStoredOptions(MessagePresenter& presenter);

// After a split: the highest volume number whose file type is registered, remembered in the
// storage when it rose, so that later runs and the uninstall know it.
void RememberRegisteredVolumes(SettingsFile& storage, std::int32_t registered);

}  // namespace kelvane
