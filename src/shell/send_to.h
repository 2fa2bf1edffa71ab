#pragma once
// The file managers' "Send To" entries: each passes the selected files to the program after
// "--", as absolute names. Written only for the file managers installed (their program on PATH),
// and only after the user said yes to them; removed again by `kelva --uninstall`.
//
//   Nautilus  <data>/nautilus/scripts/<title>             a script (Scripts menu)
//   Caja      <config>/caja/scripts/<title>               the same script
//   Dolphin   <data>/kio/servicemenus/kelva-send-to.desktop  a service menu
//   Nemo      <data>/nemo/actions/kelva-send-to.nemo_action  an action
//   Thunar    <config>/Thunar/uca.xml                     one custom action among the user's
//
// <title> is the program's Send To title ("Kelvane 2.03").

#include <string>
#include <vector>

#include "shell/desktop_files.h"

namespace kelvane {

enum class FileManager { kNautilus, kCaja, kDolphin, kNemo, kThunar };

// The program each file manager is started by, the one looked for on PATH.
const char* FileManagerProgram(FileManager manager);

// Where the entry of a file manager is (for Thunar: the file that holds it among others).
std::string SendToPath(FileManager manager, const DesktopFolders& folders,
                       const DesktopProgram& program);

// The entries of the file managers found on PATH (places.hasProgram). The first failure is
// returned; the other entries are still written.
FileServiceError WriteSendToEntries(const DesktopFolders& folders, const DesktopProgram& program,
                                    const DesktopPlaces& places = {});

// The program has moved: the entries of ours that exist are pointed at its new place; none is
// added.
FileServiceError RefreshSendToEntries(const DesktopFolders& folders, const DesktopProgram& program);

// Removes our entries: files whose content is ours (a file of that name the user changed stays),
// and our action from Thunar's file, every other action kept.
FileServiceError RemoveSendToEntries(const DesktopFolders& folders, const DesktopProgram& program);

}  // namespace kelvane
