#pragma once
// Kelvane's place on the desktop, set up at the first start of a version and taken off again by
// "kelva --uninstall".
//
// Run from a build tree or an unpacked folder, the first start writes below the user's XDG
// folders the icon, the desktop entry kelva.desktop (Exec=<program> %F, the three MIME types it
// opens, the action "Remove file associations"), the MIME package of the three types and a
// `kelva` link in ~/.local/bin, so the program starts by name. Installed with the system's entry
// and package beside it (a package of the distribution), it writes none of these and removes the
// copies an unpackaged run left, which would shadow the system's.
//
// What goes beyond that waits for the user's answer to the first start's question (a
// DesktopChoice, kept in the settings): the volume globs in the user's package and kelva.desktop
// as the default application of the three types; the file managers' Send To entries. The stored
// settings keep a version marker, the group "2.03" with the value "ProgramPath", which every
// start refreshes.

#include <optional>
#include <string>

#include "settings/desktop_choice.h"
#include "settings/settings_file.h"
#include "shell/desktop_files.h"

namespace kelvane {

struct InstallReport {
  bool installed = false;  // this start installed the version: the help is shown once
  // Why the installation failed, to be shown with message 500 (start-up goes on). The marker is
  // then not written, so the next start tries again.
  std::optional<std::string> failure;
  bool unanswered = false;  // no answer to the desktop question on record: ask it
};

// Installs the program on the first start of this version; on any later start only records where
// it lives, pointing what carries its path at it when it has moved. `programPath` is the
// program's absolute path.
InstallReport SelfInstall(SettingsFile& storage, const std::string& programPath,
                          const DesktopPlaces& places = {});

// The user answered the desktop question: the answer is kept, and what it allows is written.
// Returns a failure to report.
FileServiceError ApplyDesktopChoice(SettingsFile& storage, const std::string& programPath,
                                    const DesktopChoice& choice, const DesktopPlaces& places = {});

// Takes out what the answer allowed: kelva.desktop as default application, the volume globs of
// the user's package (the package itself for a program installed with the system's), the Send To
// entries; and forgets the answer, so that the next start asks again. The desktop entry, the
// link and the version marker stay. Reports nothing.
void Uninstall(SettingsFile& storage, const std::string& programPath,
               const DesktopPlaces& places = {});

}  // namespace kelvane
