#pragma once
// What Kelvane keeps in the user's desktop folders: the desktop entry kelva.desktop and its icon,
// the `kelva` link that makes the program startable by name, plus the small file helpers that
// these, the Send To entries, the Trash and the MIME package share. Errors
// come back as errno values or texts for the caller to report.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

using FileServiceError = std::optional<std::string>;  // nullopt = success

std::string ErrnoText(int error);
std::string Quoted(const std::string& text);

std::optional<std::string> HomeFolder();

// An XDG base folder: `given` when set, else the variable when it holds an absolute path
// (relative ones are invalid and ignored), else `underHome` below the home folder.
std::optional<std::string> XdgFolder(const std::string& given, const char* variable,
                                     const char* underHome);

// mkdir -p; new folders get the given mode. Returns 0 or an errno value.
int MakeFolders(const std::string& path, mode_t mode);

bool WriteAll(int fd, std::string_view data);

// The largest file of the user's folders that is read: no desktop file of ours comes near it.
inline constexpr std::size_t kMaxDesktopFileSize = std::size_t{1} << 20;

// The text of a file in the user's configuration or data folders: a regular file (a link to one
// is followed) of at most kMaxDesktopFileSize bytes, read without blocking, so a FIFO or a device
// there is never waited on. An empty text when it does not exist; an error text for anything
// else, which the caller reports instead of using the file.
FileServiceError ReadDesktopText(const std::string& path, std::string& text);

// Writes a file the user may keep elsewhere by a link (mimeapps.list, a file manager's actions):
// a link to a regular file of the user's is followed, anything but a regular file refused
// (WriteConfigFile in formats/output_file.h). The folder is made first.
FileServiceError WriteUserConfigText(const std::string& path, std::string_view content);

// Writes a file that is the program's alone (its desktop entry, icon, MIME package, Send To
// entries): whatever is at the name, a link included, is replaced as a name and never written
// through; a folder, FIFO or device there is refused. The folder is made first.
FileServiceError WriteOwnDesktopFile(const std::string& path, std::string_view content,
                                     mode_t mode);

// Where the desktop files go. Empty members take the defaults: $XDG_DATA_HOME (~/.local/share),
// $XDG_CONFIG_HOME (~/.config), ~/.local/bin, and tools run from PATH with their output dropped.
struct DesktopPlaces {
  std::string dataHome;
  std::string configHome;
  std::string binHome;
  // Runs a tool (update-mime-database) and waits for it. Its outcome is never an error: without
  // the tool the desktop rebuilds its databases at the next login.
  std::function<void(const std::vector<std::string>& argv)> runTool;
  // Whether a program is installed (a file manager, for its Send To entry); empty: looked up on
  // PATH.
  std::function<bool(const std::string& name)> hasProgram;
};

// The folders of DesktopPlaces with the defaults filled in.
struct DesktopFolders {
  std::string data;
  std::string config;
  std::string bin;
};

// Nothing when there is no home folder to take a default from.
std::optional<DesktopFolders> FindDesktopFolders(const DesktopPlaces& places);

// Runs the tool through places.runTool, or from PATH.
void RunDesktopTool(const DesktopPlaces& places, const std::vector<std::string>& argv);

inline constexpr const char* kDesktopEntryName = "kelva.desktop";

// The program as the desktop starts it.
struct DesktopProgram {
  std::string path;        // absolute
  std::string sendToName;  // the title of the Send To entries, "Kelvane 2.03"
};

// Why the path cannot be written into a desktop entry or a script (not absolute, a control
// character, not UTF-8), or nothing.
FileServiceError ProgramPathProblem(const std::string& path);

// One argument of an Exec line as it stands in the file: quoted when it holds a character that
// the desktop would otherwise read as syntax, with '%' doubled and backslashes escaped.
std::string DesktopExecArgument(std::string_view argument);

// Where the files go: <data>/applications/kelva.desktop,
// <data>/icons/hicolor/scalable/apps/kelva.svg and <bin>/kelva.
std::string DesktopEntryPath(const DesktopFolders& folders);
std::string IconPath(const DesktopFolders& folders);
std::string LauncherLinkPath(const DesktopFolders& folders);

// The desktop entry for the program, from the template in data/.
std::string DesktopEntryText(const DesktopProgram& program);

FileServiceError WriteIcon(const DesktopFolders& folders);
// The program's icon, kelva.svg, as it is compiled in.
std::string_view ProgramIconSvg();
FileServiceError WriteDesktopEntry(const DesktopFolders& folders, const DesktopProgram& program);

// Points <bin>/kelva at the program. A link already there is replaced; a file or folder of that
// name is the user's and stays: that is no error, the program is then simply not linked.
FileServiceError WriteLauncherLink(const DesktopFolders& folders, const DesktopProgram& program);

// The program has moved: the desktop entry and the link that exist are pointed at its new place.
// What the user removed stays removed.
FileServiceError RefreshProgramPath(const DesktopFolders& folders, const DesktopProgram& program);

// Whether the program was installed together with the system's desktop entry and MIME package: for
// a program <prefix>/bin/kelva, <prefix>/share/applications/kelva.desktop is ours and names this
// program, and <prefix>/share/mime/packages/kelva.xml is a regular file.
bool InstalledWithSystemEntry(const std::string& programPath);

// For a program installed with the system's entry: removes the copies an unpackaged run wrote
// for the user, which would shadow the system's (a package update's entry hidden by a stale
// one). Only what is ours goes: the desktop entry and the icon as we write them, and a <bin>/kelva
// link to the program that entry named or to one of `earlierPrograms`.
FileServiceError RemoveUserCopies(const DesktopFolders& folders,
                                  std::vector<std::string> earlierPrograms);

// A value of a desktop entry's string type: backslashes and line breaks escaped.
std::string DesktopStringValue(std::string_view text);

// Written in place of the program's path, a text of ours becomes a pattern that IsOurText
// matches: no quoting we do changes it.
inline constexpr std::string_view kProgramPathMarker = "/kelvane-program-path-marker";

// Whether `text` is a file we write, whoever's program path it names: `expected` is that file
// made for kProgramPathMarker, and `text` must equal it line for line, except that a line holding
// the marker may hold any path in its place (the rest of the line as it is).
bool IsOurText(std::string_view text, std::string_view expected);

// Removes the file at `path` when it is a regular file (never a link) whose text IsOurText
// against `expected`; anything else there stays. `removed` tells whether it went.
FileServiceError RemoveOurFile(const std::string& path, std::string_view expected,
                               bool* removed = nullptr);

// Whether a program of this name is on the PATH (places.hasProgram when set).
bool ProgramOnPath(const DesktopPlaces& places, const std::string& name);

}  // namespace kelvane
