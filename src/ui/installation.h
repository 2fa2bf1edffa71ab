#pragma once
// Kelvane's place on the desktop: installed on the first start of a version, and the volume file
// types taken out again by "kelva /uninstall".
//
// The installation writes, below the user's XDG folders: the icon and the desktop entry
// kelva.desktop (Exec=<program> %F, the three MIME types it opens); the one MIME package of the
// three types, with kelva.desktop as their default application; a `kelva` link in ~/.local/bin,
// so the program starts by name; and the Send To entries (a Nautilus script, a Dolphin service
// menu). The stored settings keep a version marker, the group "2.03" with the value
// "ProgramPath", which every start refreshes.

#include <optional>
#include <string>

#include "settings/settings_file.h"
#include "shell/desktop_files.h"

namespace kelvane {

struct InstallReport {
  bool installed = false;  // this start installed the version: the help is shown once
  // Why the installation failed, to be shown with message 500 (start-up goes on). The marker is
  // then not written, so the next start tries again.
  std::optional<std::string> failure;
};

// Installs the program on the first start of this version; on any later start only records where
// it lives, pointing the desktop entry, the link and the Send To entries at it when it has moved.
// `programPath` is the program's absolute path.
InstallReport SelfInstall(SettingsFile& storage, const std::string& programPath,
                          const DesktopPlaces& places = {});

// Takes the volume file types out of the MIME package. The desktop entry, the link, the Send To
// entries, the set-file types and the version marker stay. Reports nothing.
void Uninstall(const DesktopPlaces& places = {});

}  // namespace kelvane
