/*
 * Keeps one options file in memory as a ProfileFile in the Qt dialect. Load refills it and records
 * in state_ whether the file was missing, read or unreadable, with why_ giving the reason. Value,
 * SetValue and RemoveValue work only on that copy and set changed_ when it really changes. Save
 * writes the whole serialized profile back when something changed or the file was unreadable, and
 * refuses an automatic save over an unreadable file. A failed Save leaves state_ and changed_ as
 * they were, so a later Save tries again.
 */
#include "settings/settings_file.h"

#include <sys/stat.h>

#include <utility>

#include "formats/output_file.h"
#include "formats/printable_text.h"
#include "shell/desktop_files.h"

namespace kelvane {

SettingsFile::SettingsFile(std::string path) : path_(std::move(path)) {}

std::string SettingsFile::DefaultPath() {
  const std::optional<std::string> config = XdgFolder({}, "XDG_CONFIG_HOME", ".config");
  return config ? *config + "/Tavik Software/Kelvane.conf" : std::string();
}

SettingsFile::State SettingsFile::Load() {
  changed_ = false;
  why_.clear();
  // The profile is reset before reading, so values from an earlier Load are never kept.
  profile_ = ProfileFile(ProfileDialect::kQt);
  // Through a link, as the reading goes: a dangling link is no file yet.
  struct stat info {};
  const bool present = !path_.empty() && stat(path_.c_str(), &info) == 0;
  switch (ProfileFile::Load(path_, profile_, ProfileDialect::kQt, kMaxSize)) {
    case ProfileError::kNone:
      // A kNone result counts as kMissing when stat found nothing at the path, as for an empty
      // path or a dangling link, and as kLoaded otherwise.
      state_ = present ? State::kLoaded : State::kMissing;
      return state_;
    case ProfileError::kTooLarge:
      why_ = "it is larger than 1 MiB";
      break;
    default:
      // For any other error, a name that exists but is no regular file, such as a folder, is
      // reported as such; otherwise the read itself failed.
      why_ = present && !S_ISREG(info.st_mode) ? "it is not a regular file" : "it cannot be read";
  }
  state_ = State::kUnreadable;
  return state_;
}

std::optional<std::string> SettingsFile::Value(std::string_view key,
                                               std::string_view section) const {
  // A value can never hold this byte (every control character is escaped in the file), so it
  // tells a missing key from an empty value.
  constexpr std::string_view kAbsent = "\x01";
  std::string value = profile_.ReadString(section, key, kAbsent);
  if (value == kAbsent) return std::nullopt;
  return value;
}

void SettingsFile::SetValue(std::string_view key, std::string_view value,
                            std::string_view section) {
  // Setting a value it already has leaves changed_ false, so Save skips writing a file nothing
  // changed in.
  if (Value(key, section) == value) return;
  if (profile_.WriteString(section, key, value) == ProfileError::kNone) changed_ = true;
}

void SettingsFile::RemoveValue(std::string_view key, std::string_view section) {
  if (profile_.DeleteKey(section, key)) changed_ = true;
}

bool SettingsFile::Save(Saving saving) {
  if (path_.empty()) {
    why_ = "there is no home folder to keep it in";
    return false;
  }
  if (state_ == State::kUnreadable && saving == Saving::kAutomatic) {
    why_ = path_ + " could not be read (" + why_ + "), so it is not saved over";
    return false;
  }
  // An unreadable file is written on a user's request even with nothing changed, so that the asked
  // save replaces it.
  if (!changed_ && state_ != State::kUnreadable) return true;
  const std::string folder = path_.substr(0, path_.rfind('/'));
  if (const int error = MakeFolders(folder, 0700); error != 0) {
    why_ = "cannot create " + PrintableText(folder) + ": " + ErrnoText(error);
    return false;
  }
  int error = 0;
  const OutputResult written = WriteConfigFile(path_, profile_.Serialize(), std::nullopt, &error);
  if (written != OutputResult::kOk) {
    why_ = path_ + (written == OutputResult::kNotRegular ? ": not a regular file of yours"
                    : error != 0                         ? ": " + ErrnoText(error)
                                                         : ": it changed while it was written");
    return false;
  }
  // After a successful write the file counts as read, so later automatic saves are allowed again.
  state_ = State::kLoaded;
  changed_ = false;
  why_.clear();
  return true;
}

}  // namespace kelvane
