#pragma once
// The user's answer to the first start's question: whether Kelvane opens its own files (volumes,
// set catalogs, recovery records) and whether the file managers get "Send To" entries. Asked
// once and kept in the settings; until it exists neither program writes an association, and
// `kelva --uninstall` forgets it, so the next start asks again.

#include <cstdint>
#include <optional>

#include "settings/settings_file.h"

namespace kelvane {

struct DesktopChoice {
  bool openFiles = false;  // the default application of the three types, and the volume globs
  bool sendTo = false;     // the file managers' Send To entries
  bool operator==(const DesktopChoice&) const = default;
};

// The answer on record; nothing when the question was never answered (or the record is not one
// of ours: a value other than true or false asks again rather than guess).
std::optional<DesktopChoice> LoadDesktopChoice(const SettingsFile& storage);
void StoreDesktopChoice(SettingsFile& storage, const DesktopChoice& choice);
void ForgetDesktopChoice(SettingsFile& storage);

// How long a run takes before its end is announced by a desktop notification when the window is
// not looked at: [Desktop] NotifyAfterSeconds, 10 when missing or no number of seconds under a day.
std::int64_t NotifyAfterMilliseconds(const SettingsFile& storage);

}  // namespace kelvane
