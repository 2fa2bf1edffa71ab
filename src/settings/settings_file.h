#pragma once
// The file that keeps the options, $XDG_CONFIG_HOME/Tavik Software/Kelvane.conf, in the INI
// dialect Qt's QSettings writes, so that files written by earlier versions stay readable. It is
// read bounded and without blocking, and written through the safe writer: a link to a regular
// file of the user's is followed (dotfile managers keep such links), anything else at its name
// is never written to, and a file that could not be read is never saved over unless the user
// asks for it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "formats/profile_file.h"

namespace kelvane {

// The section of values stored without a group.
inline constexpr std::string_view kGeneralSection = "General";

class SettingsFile {
 public:
  // Larger files are not read: the options take a few hundred bytes.
  static constexpr std::size_t kMaxSize = std::size_t{1} << 20;

  enum class State {
    kMissing,     // no file yet: the defaults
    kLoaded,      // read
    kUnreadable,  // something is there that could not be read: Why() says what
  };

  explicit SettingsFile(std::string path);
  // The file of the user's options: $XDG_CONFIG_HOME (else ~/.config) + "/Tavik Software/
  // Kelvane.conf". Empty when there is no home folder.
  static std::string DefaultPath();

  State Load();
  State Loaded() const { return state_; }
  // Why the file could not be read ("is not a regular file", "is larger than 1 MiB", the system's
  // reason); empty when it could.
  const std::string& Why() const { return why_; }
  const std::string& Path() const { return path_; }

  std::optional<std::string> Value(std::string_view key,
                                   std::string_view section = kGeneralSection) const;
  void SetValue(std::string_view key, std::string_view value,
                std::string_view section = kGeneralSection);
  void RemoveValue(std::string_view key, std::string_view section = kGeneralSection);
  bool HasSection(std::string_view section) const { return profile_.HasSection(section); }

  enum class Saving { kAutomatic, kAskedByUser };
  // Writes the file when a value changed since it was loaded or saved; its folder is made when
  // missing. A file that could not be read is saved over only when the user asked (kAskedByUser).
  // False with Why() set when the file was not written.
  bool Save(Saving saving = Saving::kAutomatic);

 private:
  std::string path_;
  ProfileFile profile_{ProfileDialect::kQt};
  State state_ = State::kMissing;
  std::string why_;
  bool changed_ = false;
};

}  // namespace kelvane
