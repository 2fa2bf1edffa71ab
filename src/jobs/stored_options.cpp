/*
 * Loads the stored options into an OptionsState, falling back to defaults, writes back the highest
 * registered volume number, and picks how a split registers volume file types. Only
 * RememberRegisteredVolumes saves the file, and only when the stored number is below the new one.
 */
#include "jobs/stored_options.h"

#include <charconv>
#include <string>

#include "settings/convert.h"
#include "settings/desktop_choice.h"

namespace kelvane {

OptionsLoad LoadOrReset(SettingsFile& storage, const WindowPosition& position,
                        std::string_view programFolder, OptionsState& state) {
  OptionsLoad load;
  // An unreadable file is recorded, but LoadAllOptions still runs; any conversion failure code
  // then replaces the whole state with defaults.
  if (storage.Load() == SettingsFile::State::kUnreadable) {
    load.unreadable = storage.Path() + ": " + storage.Why();
  }
  load.convertFailure = LoadAllOptions(storage, position, programFolder, state);
  if (load.convertFailure != kConvertOk) LoadDefaultOptions(state);
  return load;
}

StoredOptions LoadStoredOptions(OptionsState& state) {
  StoredOptions stored;
  stored.storage = std::make_unique<SettingsFile>(SettingsFile::DefaultPath());
  stored.load = LoadOrReset(*stored.storage, {}, ProgramFolder(), state);
  return stored;
}

void RememberRegisteredVolumes(OptionsState& state, SettingsFile* storage,
                               std::int32_t registered) {
  // Only a rise is taken: an equal or lower number leaves both state and file untouched.
  if (registered <= state.current.ReggedExt) return;
  state.current.ReggedExt = registered;
  if (storage == nullptr) return;
  const std::string stored = storage->Value("ReggedExt").value_or("");
  int number = 0;
  const auto [end, error] = std::from_chars(stored.data(), stored.data() + stored.size(), number);
  // The file is kept unless it lacks a whole decimal number at least as large; a missing, empty or
  // partly numeric value such as "12x" is overwritten.
  if (error == std::errc() && end == stored.data() + stored.size() && number >= registered) return;
  storage->SetValue("ReggedExt", std::to_string(registered));
  storage->Save();
}

}  // namespace kelvane

namespace kelvane {

std::function<Status(const TExtRegInfo&)> VolumeTypeRegistration(const SettingsFile* storage) {
  if (storage == nullptr) return nullptr;
  const std::optional<DesktopChoice> answer = LoadDesktopChoice(*storage);
  // A null function tells the split to register nothing.
  if (!answer || !answer->openFiles) return nullptr;
  return [](const TExtRegInfo& info) { return StatusOf(RegisterFileType(info)); };
}

}  // namespace kelvane
