#pragma once
// Kelvane's file types on a freedesktop desktop. ONE MIME package, kelva.xml, defines the recovery
// data (.qzr), the scenario data (.qzc) and the split volumes, which glob patterns match for every
// volume number (.s1, .s2 ... one pattern per count of digits). The desktop entry kelva.desktop
// opens them; only the installation names it in mimeapps.list, once it has written the entry.
// Every function returns an error text for the caller to report, or nothing.

#include <string>

#include "shell/desktop_files.h"

namespace kelvane {

// A file type as the split registers it: the extension without its dot ("s12"). The other fields
// are what the type carries on systems with a registry; here the package defines the description
// and the desktop entry the icon and the command.
struct TExtRegInfo {
  std::string Extension;
  std::string TypeSuffix;
  std::string Description;
  std::string IconLocation;
  std::string OpenCommand;
};

inline constexpr const char* kRecoveryDataType = "application/x-kelvardata";
inline constexpr const char* kScenarioDataType = "application/x-kelvacdata";
inline constexpr const char* kVolumeType = "application/x-kelvavol";

std::string MimePackagePath(const DesktopFolders& folders);  // <data>/mime/packages/kelva.xml

// The package, from the template in data/. Without the volume globs the volume type is defined
// but matches no file.
std::string MimePackageText(bool volumeGlobs);

// For the installation: writes the package with every type (the volume globs only where the
// user let Kelvane open its files), takes out what earlier versions registered (a package per
// volume number, and their type's associations) and refreshes the MIME database once.
FileServiceError InstallFileTypes(bool volumeGlobs, const DesktopPlaces& places = {});

// Makes kelva.desktop the default application of the three types, keeping every other line of
// mimeapps.list. Only after the user's yes, once the desktop entry exists (ours or the system's).
FileServiceError AssociateFileTypes(const DesktopPlaces& places = {});

// Takes kelva.desktop out of the three types' lines of mimeapps.list, every other line kept.
FileServiceError DissociateFileTypes(const DesktopPlaces& places = {});

// Removes the user's package when it is one of ours (with or without the volume globs), for a
// program installed with the system's package; refreshes the database when it went.
FileServiceError RemoveUserFileTypes(const DesktopPlaces& places = {});

// For the split, which registers each volume number above the highest it registered before: a
// volume extension ("s" and a number from 1) is covered by the package's globs, so the package is
// written, and the database refreshed, only while it lacks them: at most once per run. It never
// changes the user's default applications. Any other extension is refused.
FileServiceError RegisterFileType(const TExtRegInfo& info, const DesktopPlaces& places = {});

// For the uninstall: the volume type loses its globs, so volume files are no longer ours; its
// definition and association stay, as do the two set-file types and the desktop entry. What
// earlier versions registered goes too.
FileServiceError UnregisterVolumeTypes(const DesktopPlaces& places = {});

}  // namespace kelvane
