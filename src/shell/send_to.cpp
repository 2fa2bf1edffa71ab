/*
 * Writes, repoints and removes the Send To entries of five file managers. Each public function
 * first checks the program's path and title, then walks kFileManagers in order. Four managers get
 * a whole file of their own, built by EntryText. Thunar's action is instead edited into its shared
 * uca.xml by EditThunarActions. Keep records only the first failure while the remaining managers
 * are still handled. Refresh and removal recognise our files by comparing them with text built
 * with kProgramPathMarker in place of the real path.
 */
#include "shell/send_to.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "formats/combine_script.h"
#include "formats/printable_text.h"
#include "shell/thunar_actions.h"

namespace kelvane {
namespace {

// Every FileManager value appears once here; the order decides which failure Keep reports first.
constexpr FileManager kFileManagers[] = {FileManager::kNautilus, FileManager::kCaja,
                                         FileManager::kDolphin, FileManager::kNemo,
                                         FileManager::kThunar};

constexpr const char* kSendToDescription = "Send the selected files to Kelvane";

// '%' starts a field code in the file managers' command lines; "%%" is a '%'.
std::string PercentDoubled(std::string_view text) {
  std::string doubled;
  for (const char c : text) {
    if (c == '%') doubled += '%';
    doubled += c;
  }
  return doubled;
}

// Nautilus and Caja give a script the selected names relative to the folder they show (its
// working folder); each is made absolute, and all follow "--".
std::string ScriptText(const DesktopProgram& program) {
  // The loop rebuilds the arguments in place: each shift drops the oldest original and set --
  // appends its absolute form. Run from /home/u with "a.txt /tmp/b", it ends as "/home/u/a.txt
  // /tmp/b". The program path is single-quoted so the shell expands nothing in it.
  return "#!/bin/sh\n"
         "# Sends the files selected in the file manager to Kelvane (Scripts > " +
         program.sendToName +
         ").\n"
         "for name do\n"
         "  shift\n"
         "  case $name in\n"
         "    /*) ;;\n"
         "    *) name=$PWD/$name ;;\n"
         "  esac\n"
         "  set -- \"$@\" \"$name\"\n"
         "done\n"
         "exec " +
         ShellSingleQuoted(program.path) + " -- \"$@\"\n";
}

std::string DolphinText(const DesktopProgram& program) {
  // The title goes through DesktopStringValue and the path through DesktopExecArgument; %F stands
  // for the selected files after "--".
  return "[Desktop Entry]\n"
         "Type=Service\n"
         "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
         "MimeType=all/allfiles;\n"
         "Actions=kelvaSendTo;\n"
         "X-KDE-Submenu=Send To\n"
         "\n"
         "[Desktop Action kelvaSendTo]\n"
         "Name=" +
         DesktopStringValue(program.sendToName) +
         "\n"
         "Icon=kelva\n"
         "Exec=" +
         DesktopExecArgument(program.path) + " -- %F\n";
}

// Nemo splits the command as a shell would, without running one, and puts the selected paths in
// place of %F; spaces in them are escaped.
std::string NemoText(const DesktopProgram& program) {
  // The path is wrapped innermost first: shell quoting for Nemo's splitting, then '%' doubling so
  // that the path holds no field code, then desktop-value escaping.
  return "[Nemo Action]\n"
         "Name=" +
         DesktopStringValue(PercentDoubled(program.sendToName)) +
         "\n"
         "Comment=" +
         kSendToDescription +
         "\n"
         "Exec=" +
         DesktopStringValue(PercentDoubled(ShellSingleQuoted(program.path))) +
         " -- %F\n"
         "Icon-Name=kelva\n"
         "Selection=notnone\n"
         "Extensions=any;\n"
         "EscapeSpaces=true\n";
}

// The command is built as for Nemo: the shell-quoted path with '%' doubled, then "-- %F".
ThunarAction ThunarActionOf(const DesktopProgram& program) {
  return {program.sendToName, PercentDoubled(ShellSingleQuoted(program.path)) + " -- %F",
          kSendToDescription, "kelva"};
}

// The text of a file manager's own file of ours (Thunar has none).
std::string EntryText(FileManager manager, const DesktopProgram& program) {
  // Nautilus and Caja share one script. Thunar yields empty text, as its action lives in uca.xml
  // and is never written as a file of its own.
  switch (manager) {
    case FileManager::kNautilus:
    case FileManager::kCaja:
      return ScriptText(program);
    case FileManager::kDolphin:
      return DolphinText(program);
    case FileManager::kNemo:
      return NemoText(program);
    case FileManager::kThunar:
      break;
  }
  return {};
}

// What Thunar reads while the user has no file of their own: the first uca.xml of the system's
// configuration folders ($XDG_CONFIG_DIRS, else /etc/xdg), whose actions the user's file must
// keep, as it takes their place.
std::string ThunarSystemDocument() {
  // An unset or empty variable falls back to /etc/xdg. With "/opt/xdg:/etc/xdg",
  // /opt/xdg/Thunar/uca.xml is tried before /etc/xdg/Thunar/uca.xml. Entries that do not start
  // with '/' are skipped.
  const char* variable = std::getenv("XDG_CONFIG_DIRS");
  std::string_view folders = variable != nullptr && variable[0] != '\0' ? variable : "/etc/xdg";
  while (true) {
    const std::size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    if (folder.starts_with('/')) {
      std::string text;
      // ReadDesktopText returns no error on success, so a file is taken only when it was read and
      // holds text.
      if (!ReadDesktopText(std::string(folder) + "/Thunar/uca.xml", text) && !text.empty()) {
        return text;
      }
    }
    // substr with npos took the rest of the list as the last folder, so nothing is left to try.
    if (colon == std::string_view::npos) return {};
    folders.remove_prefix(colon + 1);
  }
}

enum class ThunarEdit { kAdd, kRefresh, kRemove };

// A read failure returns before any edit. Adding fails loudly when the document cannot take the
// action. Refreshing edits only a file that already holds our action. Removing writes nothing when
// WithoutThunarAction gives no result.
FileServiceError EditThunarActions(const DesktopFolders& folders, const DesktopProgram& program,
                                   ThunarEdit edit) {
  const std::string path = SendToPath(FileManager::kThunar, folders, program);
  std::string document;
  if (auto error = ReadDesktopText(path, document)) return error;
  std::optional<std::string> edited;
  switch (edit) {
    case ThunarEdit::kAdd:
      // The user's new file replaces the system one, so adding starts from the system's actions to
      // keep them.
      if (document.empty()) document = ThunarSystemDocument();
      edited = WithThunarAction(document, ThunarActionOf(program));
      if (!edited) {
        return Quoted(PrintableText(path)) +
               " is not a list of Thunar's actions; it was left as it is";
      }
      break;
    case ThunarEdit::kRefresh:
      if (HasThunarAction(document)) edited = WithThunarAction(document, ThunarActionOf(program));
      break;
    case ThunarEdit::kRemove:
      edited = WithoutThunarAction(document);
      break;
  }
  // Nothing is written when no edit was made or the text came out the same.
  if (!edited || *edited == document) return std::nullopt;
  return WriteUserConfigText(path, *edited);
}

// The title is a file name for Nautilus and Caja: SendToPath appends it to their script folders.
// An empty title, one with '/', or one that differs from its printable form would name the folder
// itself or a path elsewhere.
FileServiceError TitleProblem(const DesktopProgram& program) {
  if (program.sendToName.empty() || program.sendToName.find('/') != std::string::npos ||
      PrintableText(program.sendToName) != program.sendToName) {
    return "The Send To title " + Quoted(PrintableText(program.sendToName)) +
           " cannot be a file name";
  }
  return std::nullopt;
}

// Only the first error is kept; later ones are dropped.
void Keep(FileServiceError& first, FileServiceError error) {
  if (!first) first = std::move(error);
}

}  // namespace

const char* FileManagerProgram(FileManager manager) {
  switch (manager) {
    case FileManager::kNautilus:
      return "nautilus";
    case FileManager::kCaja:
      return "caja";
    case FileManager::kDolphin:
      return "dolphin";
    case FileManager::kNemo:
      return "nemo";
    case FileManager::kThunar:
      return "thunar";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

// Nautilus, Dolphin and Nemo live under folders.data; Caja and Thunar under folders.config. With
// folders.data "/d" and title "T", Nautilus's entry is "/d/nautilus/scripts/T".
std::string SendToPath(FileManager manager, const DesktopFolders& folders,
                       const DesktopProgram& program) {
  switch (manager) {
    case FileManager::kNautilus:
      return folders.data + "/nautilus/scripts/" + program.sendToName;
    case FileManager::kCaja:
      return folders.config + "/caja/scripts/" + program.sendToName;
    case FileManager::kDolphin:
      return folders.data + "/kio/servicemenus/kelva-send-to.desktop";
    case FileManager::kNemo:
      return folders.data + "/nemo/actions/kelva-send-to.nemo_action";
    case FileManager::kThunar:
      return folders.config + "/Thunar/uca.xml";
  }
  return {};
}

FileServiceError WriteSendToEntries(const DesktopFolders& folders, const DesktopProgram& program,
                                    const DesktopPlaces& places) {
  // Both checks come before any file is touched, so a bad path or title writes nothing.
  if (auto problem = ProgramPathProblem(program.path)) return problem;
  if (auto problem = TitleProblem(program)) return problem;
  FileServiceError first;
  for (const FileManager manager : kFileManagers) {
    // Managers whose program is not found are skipped without error.
    if (!ProgramOnPath(places, FileManagerProgram(manager))) continue;
    if (manager == FileManager::kThunar) {
      Keep(first, EditThunarActions(folders, program, ThunarEdit::kAdd));
      continue;
    }
    // Executable: the file managers run or offer only those.
    Keep(first, WriteOwnDesktopFile(SendToPath(manager, folders, program),
                                    EntryText(manager, program), 0755));
  }
  return first;
}

// Unlike writing, this does not look for the managers on PATH: any existing entry of ours is
// repointed.
FileServiceError RefreshSendToEntries(const DesktopFolders& folders,
                                      const DesktopProgram& program) {
  if (auto problem = ProgramPathProblem(program.path)) return problem;
  if (auto problem = TitleProblem(program)) return problem;
  // EntryText with the marker path gives the form our entries have whatever path they point at;
  // IsOurText compares against it.
  DesktopProgram marker = program;
  marker.path = kProgramPathMarker;
  FileServiceError first;
  for (const FileManager manager : kFileManagers) {
    if (manager == FileManager::kThunar) {
      Keep(first, EditThunarActions(folders, program, ThunarEdit::kRefresh));
      continue;
    }
    // Only an entry of ours: one the user changed is theirs now.
    const std::string path = SendToPath(manager, folders, program);
    std::string text;
    // A read failure, a missing or empty file, or one that is not ours is passed over and is not
    // counted as an error.
    if (ReadDesktopText(path, text) || text.empty() ||
        !IsOurText(text, EntryText(manager, marker))) {
      continue;
    }
    Keep(first, WriteOwnDesktopFile(path, EntryText(manager, program), 0755));
  }
  return first;
}

// The program path is not checked, since nothing new is written. The title still is, because it
// names the Nautilus and Caja files to delete.
FileServiceError RemoveSendToEntries(const DesktopFolders& folders, const DesktopProgram& program) {
  if (auto problem = TitleProblem(program)) return problem;
  DesktopProgram marker = program;
  marker.path = kProgramPathMarker;
  FileServiceError first;
  for (const FileManager manager : kFileManagers) {
    if (manager == FileManager::kThunar) {
      Keep(first, EditThunarActions(folders, program, ThunarEdit::kRemove));
      continue;
    }
    Keep(first, RemoveOurFile(SendToPath(manager, folders, program), EntryText(manager, marker)));
  }
  return first;
}

}  // namespace kelvane
