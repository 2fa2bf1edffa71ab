#pragma once
// The stored options as both front ends take them: loaded, or reset when they cannot be used; and
// the volume numbers a split registered, remembered.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "run/failure.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "settings/settings_file.h"
#include "shell/file_types.h"

namespace kelvane {

// What loading the stored options came to. Nothing is shown: each front end says it its own way.
struct OptionsLoad {
  std::string unreadable;  // the file could not be read: which, and why (not saved over)
  int convertFailure = 0;  // the stored options did not convert (a ConvertError code)
  bool Reset() const { return !unreadable.empty() || convertFailure != 0; }
};

// Reads `storage` into `state`; a file that cannot be read, or options that do not convert, give
// the defaults.
OptionsLoad LoadOrReset(SettingsFile& storage, const WindowPosition& position,
                        std::string_view programFolder, OptionsState& state);

// The stored options for a run that starts from them (kelva-cli): the settings file at its usual
// place, loaded into `state` by LoadOrReset.
struct StoredOptions {
  std::unique_ptr<SettingsFile> storage;  // for the values a run writes back
  OptionsLoad load;
};
StoredOptions LoadStoredOptions(OptionsState& state);

// After a split: the highest volume number whose file type is registered. When it rose it is
// kept in `state` and, where `storage` is given, remembered there, so that later runs and the
// uninstall know it.
void RememberRegisteredVolumes(OptionsState& state, SettingsFile* storage, std::int32_t registered);

// How a split registers volume file types: with the desktop (RegisterFileType) once the user let
// Kelvane open its files, in answer to the first start's question; before an answer, after No,
// or without settings (null), not at all.
std::function<Status(const TExtRegInfo&)> VolumeTypeRegistration(const SettingsFile* storage);

}  // namespace kelvane
