/*
 * Reads, writes and removes the two desktop flags in the [Desktop] section as the literal texts
 * "true" and "false". It also reads the notification delay from the same section.
 */
#include "settings/desktop_choice.h"

#include <cstdlib>
#include <string_view>

namespace kelvane {
namespace {

constexpr std::string_view kSection = "Desktop";
constexpr std::string_view kOpenFilesKey = "OpenFiles";
constexpr std::string_view kSendToKey = "SendTo";

std::optional<bool> Flag(const SettingsFile& storage, std::string_view key) {
  const std::optional<std::string> value = storage.Value(key, kSection);
  // Only these exact lowercase texts count; a missing key or anything else, such as "1" or "True",
  // gives nothing.
  if (value == "true") return true;
  if (value == "false") return false;
  return std::nullopt;
}

std::string_view FlagText(bool value) { return value ? "true" : "false"; }

}  // namespace

std::optional<DesktopChoice> LoadDesktopChoice(const SettingsFile& storage) {
  const std::optional<bool> openFiles = Flag(storage, kOpenFilesKey);
  const std::optional<bool> sendTo = Flag(storage, kSendToKey);
  // A choice exists only when both flags are on record.
  if (!openFiles || !sendTo) return std::nullopt;
  return DesktopChoice{*openFiles, *sendTo};
}

void StoreDesktopChoice(SettingsFile& storage, const DesktopChoice& choice) {
  storage.SetValue(kOpenFilesKey, FlagText(choice.openFiles), kSection);
  storage.SetValue(kSendToKey, FlagText(choice.sendTo), kSection);
}

void ForgetDesktopChoice(SettingsFile& storage) {
  storage.RemoveValue(kOpenFilesKey, kSection);
  storage.RemoveValue(kSendToKey, kSection);
}

std::int64_t NotifyAfterMilliseconds(const SettingsFile& storage) {
  constexpr std::int64_t kDefault = 10000;
  const std::optional<std::string> seconds = storage.Value("NotifyAfterSeconds", kSection);
  if (!seconds) return kDefault;
  char* end = nullptr;
  const double value = std::strtod(seconds->c_str(), &end);
  // Rejects empty text, trailing characters, negatives, NaN (the negated form catches it) and
  // 86400 or more.
  if (end == seconds->c_str() || *end != '\0' || !(value >= 0 && value < 86400)) return kDefault;
  // Truncates toward zero: "2.5" gives 2500, "0.0015" gives 1.
  return static_cast<std::int64_t>(value * 1000);
}

}  // namespace kelvane
