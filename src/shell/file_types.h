#pragma once
// Registering Kelvane's file types with the desktop: a per-user MIME package plus an association
// in mimeapps.list. Every function returns an error text for the caller to report, or nothing.

#include <functional>
#include <string>
#include <vector>

#include "shell/desktop_files.h"

namespace kelvane {

// A file type to register: files *.<Extension> get the MIME type application/x-kelva<TypeSuffix>.
struct TExtRegInfo {
  std::string Extension;     // without the dot, e.g. "s1"
  std::string TypeSuffix;    // e.g. "vol"
  std::string Description;   // shown by file managers
  std::string IconLocation;  // not used on Linux: the desktop entry carries the icon
  std::string OpenCommand;   // not used on Linux: the desktop entry carries the command
};

// Where the registration goes and how the MIME database is refreshed. Empty members take the
// defaults: $XDG_DATA_HOME (~/.local/share), $XDG_CONFIG_HOME (~/.config), and running
// "update-mime-database <data home>/mime" from PATH. The refresh's outcome is never an error.
struct DesktopPlaces {
  std::string dataHome;
  std::string configHome;
  std::function<void(const std::vector<std::string>& argv)> runTool;
};

inline constexpr const char* kDesktopEntryName = "kelva.desktop";

// The MIME type of a registration: "application/x-kelva" + TypeSuffix.
std::string KelvaneMimeType(const TExtRegInfo& info);

// Writes <data home>/mime/packages/kelva-<Extension>.xml and associates the type with
// kelva.desktop. Does nothing when Extension or TypeSuffix is empty; refuses names with other
// characters than letters, digits and "-_.+".
FileServiceError RegisterFileType(const TExtRegInfo& info, const DesktopPlaces& places = {});

// Removes the extension's package and, unless another Kelvane package still declares the same
// type, the type's association with kelva.desktop.
FileServiceError UnregisterFileType(const TExtRegInfo& info, const DesktopPlaces& places = {});

}  // namespace kelvane
