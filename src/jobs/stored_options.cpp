#include "jobs/stored_options.h"

#include <charconv>
#include <string>

#include "settings/convert.h"
#include "settings/options.h"
#include "settings/persistence.h"

namespace kelvane {

StoredOptions LoadStoredOptions(MessagePresenter& presenter) {
  StoredOptions stored;
  stored.storage = std::make_unique<SettingsFile>(SettingsFile::DefaultPath());
  if (stored.storage->Load() == SettingsFile::State::kUnreadable) {
    stored.reset = true;
    stored.why = stored.storage->Path() + ": " + stored.storage->Why();
  }
  try {
    LoadAllOptions(*stored.storage, {}, ProgramFolder(), presenter);
  } catch (const ESettingsConvert&) {
    stored.reset = true;
    LoadDefaultOptions(presenter);
  }
  return stored;
}

void RememberRegisteredVolumes(SettingsFile& storage, std::int32_t registered) {
  const std::string stored = storage.Value("ReggedExt").value_or("");
  int number = 0;
  const auto [end, error] = std::from_chars(stored.data(), stored.data() + stored.size(), number);
  if (error == std::errc() && end == stored.data() + stored.size() && number >= registered) return;
  storage.SetValue("ReggedExt", std::to_string(registered));
  storage.Save();
}

}  // namespace kelvane
