#include "shell/desktop_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "formats/combine_script.h"
#include "formats/output_file.h"
#include "formats/printable_text.h"
#include "formats/text_file.h"
#include "shell/desktop_data.h"

namespace kelvane {

std::string ErrnoText(int error) { return std::generic_category().message(error); }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::optional<std::string> HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home);
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::string(found->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::string> XdgFolder(const std::string& given, const char* variable,
                                     const char* underHome) {
  if (!given.empty()) return given;
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return std::string(value);
  auto home = HomeFolder();
  if (!home) return std::nullopt;
  return *home + "/" + underHome;
}

int MakeFolders(const std::string& path, mode_t mode) {
  std::string partial;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    partial = path.substr(0, slash);
    start = slash + 1;
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return errno;
  }
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return errno;
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

namespace {

// Makes the folder of `path`; new base folders are private, as the XDG base directory rules ask.
FileServiceError MakeFolderOf(const std::string& path) {
  const std::string folder = path.substr(0, path.rfind('/'));
  if (const int error = MakeFolders(folder, 0700)) {
    return "Cannot create " + Quoted(folder) + ": " + ErrnoText(error);
  }
  return std::nullopt;
}

FileServiceError WriteFailure(const std::string& path, OutputResult result, int error) {
  if (result == OutputResult::kNotRegular) {
    return "Cannot write " + Quoted(PrintableText(path)) +
           ": something that is no regular file of yours is in the way";
  }
  return "Cannot write " + Quoted(PrintableText(path)) + ": " +
         (error != 0 ? ErrnoText(error) : std::string("it changed while it was written"));
}

}  // namespace

FileServiceError ReadDesktopText(const std::string& path, std::string& text) {
  text.clear();
  switch (ReadTextFile(path, kMaxDesktopFileSize, text)) {
    case TextFileResult::kOk:
    case TextFileResult::kMissing:
      return std::nullopt;
    case TextFileResult::kNotRegular:
      return Quoted(PrintableText(path)) + " is not a regular file; it was left as it is";
    case TextFileResult::kTooLarge:
      return Quoted(PrintableText(path)) + " is larger than 1 MiB; it was left as it is";
    default:
      return "Cannot read " + Quoted(PrintableText(path)) + ": " + ErrnoText(errno);
  }
}

FileServiceError WriteUserConfigText(const std::string& path, std::string_view content) {
  if (auto error = MakeFolderOf(path)) return error;
  int error = 0;
  const OutputResult result = WriteConfigFile(path, content, std::nullopt, &error);
  if (result == OutputResult::kOk) return std::nullopt;
  return WriteFailure(path, result, error);
}

FileServiceError WriteOwnDesktopFile(const std::string& path, std::string_view content,
                                     mode_t mode) {
  if (auto error = MakeFolderOf(path)) return error;
  const NameState state = InspectName(path);
  if (state.kind == NameState::Kind::kOther) {
    return WriteFailure(path, OutputResult::kNotRegular, 0);
  }
  PublishRule rule;
  rule.mode = mode;
  rule.flush = true;
  if (state.kind != NameState::Kind::kFree) rule.replacing = state.key;
  int error = 0;
  const OutputResult result = WriteWholeFile(path, content, rule, &error);
  if (result == OutputResult::kOk) return std::nullopt;
  return WriteFailure(path, result, error);
}

std::optional<DesktopFolders> FindDesktopFolders(const DesktopPlaces& places) {
  auto data = XdgFolder(places.dataHome, "XDG_DATA_HOME", ".local/share");
  auto config = XdgFolder(places.configHome, "XDG_CONFIG_HOME", ".config");
  // No variable names this one: the XDG base directory rules fix it below the home.
  std::optional<std::string> bin = places.binHome;
  if (bin->empty()) {
    bin = HomeFolder();
    if (bin) *bin += "/.local/bin";
  }
  if (!data || !config || !bin) return std::nullopt;
  return DesktopFolders{*data, *config, *bin};
}

void RunDesktopTool(const DesktopPlaces& places, const std::vector<std::string>& argv) {
  if (places.runTool) {
    places.runTool(argv);
    return;
  }
  if (argv.empty()) return;
  std::vector<std::string> copies = argv;
  std::vector<char*> arguments;
  for (auto& argument : copies) arguments.push_back(argument.data());
  arguments.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  // Its chatter is of no use to our user.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int started =
      posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return;  // not installed
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

namespace {

std::string ReplaceAll(std::string text, std::string_view placeholder, std::string_view value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

// A value of the desktop entry's string type: backslashes and line breaks escaped. The paths we
// write start with '/', so no leading blank needs "\s".
std::string DesktopStringValue(std::string_view text) {
  std::string value;
  for (const char c : text) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  return value;
}

// The files follow "--": a file named -platform or --uninstall is a file.
std::string SendToExec(const DesktopProgram& program) {
  return DesktopExecArgument(program.path) + " -- %F";
}

// Nautilus gives a script the selected names relative to the folder it shows (its working
// folder); each is made absolute, and all follow "--".
std::string NautilusScriptText(const DesktopProgram& program) {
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

std::string DolphinServiceMenuText(const DesktopProgram& program) {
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
         SendToExec(program) + "\n";
}

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

bool IsLink(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace

FileServiceError ProgramPathProblem(const std::string& path) {
  if (path.empty() || path.front() != '/') {
    return "The program's path " + Quoted(PrintableText(path)) + " is not absolute";
  }
  if (PrintableText(path) != path) {
    return "The program's path " + Quoted(PrintableText(path)) +
           " holds characters a desktop entry cannot carry";
  }
  return std::nullopt;
}

std::string DesktopExecArgument(std::string_view argument) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string quoted;
  const bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
  if (quote) quoted += '"';
  for (const char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  if (quote) quoted += '"';
  // The Exec value is a string first: its backslashes are escaped once more.
  return DesktopStringValue(quoted);
}

std::string DesktopEntryPath(const DesktopFolders& folders) {
  return folders.data + "/applications/" + kDesktopEntryName;
}

std::string IconPath(const DesktopFolders& folders) {
  return folders.data + "/icons/hicolor/scalable/apps/kelva.svg";
}

std::string LauncherLinkPath(const DesktopFolders& folders) { return folders.bin + "/kelva"; }

std::string NautilusScriptPath(const DesktopFolders& folders, const DesktopProgram& program) {
  return folders.data + "/nautilus/scripts/" + program.sendToName;
}

std::string DolphinServiceMenuPath(const DesktopFolders& folders) {
  return folders.data + "/kio/servicemenus/kelva-send-to.desktop";
}

std::string DesktopEntryText(const DesktopProgram& program) {
  std::string text(kDesktopEntryTemplate);
  text = ReplaceAll(std::move(text), "@TRY_EXEC@", DesktopStringValue(program.path));
  return ReplaceAll(std::move(text), "@EXEC@", DesktopExecArgument(program.path));
}

FileServiceError WriteIcon(const DesktopFolders& folders) {
  return WriteOwnDesktopFile(IconPath(folders), kIconSvg, 0644);
}

FileServiceError WriteDesktopEntry(const DesktopFolders& folders, const DesktopProgram& program) {
  if (auto problem = ProgramPathProblem(program.path)) return problem;
  return WriteOwnDesktopFile(DesktopEntryPath(folders), DesktopEntryText(program), 0644);
}

FileServiceError WriteLauncherLink(const DesktopFolders& folders, const DesktopProgram& program) {
  if (auto problem = ProgramPathProblem(program.path)) return problem;
  const std::string link = LauncherLinkPath(folders);
  if (Exists(link) && !IsLink(link)) return std::nullopt;  // the user's own, or the program
  if (const int error = MakeFolders(folders.bin, 0700)) {
    return "Cannot create " + Quoted(folders.bin) + ": " + ErrnoText(error);
  }
  // Made beside it and renamed over it, so the name never points nowhere.
  std::string temporary;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary =
        folders.bin + "/.kelva-link-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    if (symlink(program.path.c_str(), temporary.c_str()) == 0) break;
    if (errno != EEXIST) return "Cannot create " + Quoted(link) + ": " + ErrnoText(errno);
    temporary.clear();
  }
  if (temporary.empty()) return "Cannot create " + Quoted(link) + ": " + ErrnoText(EEXIST);
  if (rename(temporary.c_str(), link.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    return "Cannot create " + Quoted(link) + ": " + ErrnoText(error);
  }
  return std::nullopt;
}

FileServiceError WriteSendToEntries(const DesktopFolders& folders, const DesktopProgram& program) {
  if (auto problem = ProgramPathProblem(program.path)) return problem;
  if (program.sendToName.empty() || program.sendToName.find('/') != std::string::npos ||
      PrintableText(program.sendToName) != program.sendToName) {
    return "The Send To title " + Quoted(PrintableText(program.sendToName)) +
           " cannot be a file name";
  }
  auto nautilus =
      WriteOwnDesktopFile(NautilusScriptPath(folders, program), NautilusScriptText(program), 0755);
  auto dolphin =
      WriteOwnDesktopFile(DolphinServiceMenuPath(folders), DolphinServiceMenuText(program), 0755);
  return nautilus ? nautilus : dolphin;
}

FileServiceError RefreshProgramPath(const DesktopFolders& folders, const DesktopProgram& program) {
  if (auto problem = ProgramPathProblem(program.path)) return problem;
  FileServiceError first;
  const auto keep = [&first](FileServiceError error) {
    if (!first) first = std::move(error);
  };
  if (Exists(DesktopEntryPath(folders))) keep(WriteDesktopEntry(folders, program));
  if (IsLink(LauncherLinkPath(folders))) keep(WriteLauncherLink(folders, program));
  const std::string script = NautilusScriptPath(folders, program);
  if (Exists(script)) {
    keep(WriteOwnDesktopFile(script, NautilusScriptText(program), 0755));
  }
  const std::string menu = DolphinServiceMenuPath(folders);
  if (Exists(menu)) keep(WriteOwnDesktopFile(menu, DolphinServiceMenuText(program), 0755));
  return first;
}

}  // namespace kelvane
