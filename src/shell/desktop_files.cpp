/*
 * Puts the program into the user's desktop and takes it out again. FindDesktopFolders gives the
 * XDG data, config and bin folders. Into them go a desktop entry, an icon and a launcher link, and
 * RefreshProgramPath rewrites whichever of these exist when the program's path changes. Writes
 * first make the folder private, then go through WriteConfigFile or WriteWholeFile. Removal reads
 * a file, compares it line by line with the expected text, where a marker line matches any program
 * path, and unlinks only if lstat still sees the same file. Errors are message strings, nullopt
 * meaning success; functions doing several steps keep the first error and go on.
 */
#include "shell/desktop_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "formats/output_file.h"
#include "formats/printable_text.h"
#include "formats/text_file.h"
#include "shell/desktop_data.h"

namespace kelvane {

std::string ErrnoText(int error) { return std::generic_category().message(error); }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// $HOME counts only when absolute; otherwise the password entry of the real user id is used, again
// only when absolute. An entry larger than the 16 KiB buffer makes getpwuid_r fail, which gives
// nullopt.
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
  // A folder given by the caller wins over the variable, a relative variable value is ignored, and
  // the fallback is underHome below the home folder.
  if (!given.empty()) return given;
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return std::string(value);
  auto home = HomeFolder();
  if (!home) return std::nullopt;
  return *home + "/" + underHome;
}

// Creates each prefix of path that ends before a '/' in turn, then path itself, skipping those
// that exist. For "/a/b" it tries "/a" then "/a/b", skipping the empty prefix before the leading
// '/'. Returns 0 when path ends up a directory, ENOTDIR when something else holds the name, else
// the failing errno; mode applies only to folders made here and is reduced by the umask.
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

// Loops because write may take only part of the data; an interrupted write is retried, and any
// other error returns false with errno left set.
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
  // A failed result with a zero error is reported as the file changing while it was written.
  return "Cannot write " + Quoted(PrintableText(path)) + ": " +
         (error != 0 ? ErrnoText(error) : std::string("it changed while it was written"));
}

}  // namespace

// A missing file counts as success with empty text, so callers treat it like an empty one. The
// last case reports errno as ReadTextFile left it.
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
  // Something at the name that is neither free nor a file of ours is refused before anything is
  // written; otherwise the found key is passed to the writer as rule.replacing.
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
  // The bin folder has no variable: an empty binHome means ~/.local/bin, and only a missing home
  // folder leaves it unknown.
  if (bin->empty()) {
    bin = HomeFolder();
    if (bin) *bin += "/.local/bin";
  }
  // All three folders are needed; any one unknown gives nullopt.
  if (!data || !config || !bin) return std::nullopt;
  return DesktopFolders{*data, *config, *bin};
}

void RunDesktopTool(const DesktopPlaces& places, const std::vector<std::string>& argv) {
  // A runTool hook, when set, replaces spawning entirely.
  if (places.runTool) {
    places.runTool(argv);
    return;
  }
  if (argv.empty()) return;
  std::vector<std::string> copies = argv;
  std::vector<char*> arguments;
  // The pointers refer into `copies`, which lives until posix_spawnp has returned, and the list
  // ends in nullptr as argv must.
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
  // Waits for the child so that no zombie is left, retrying when a signal interrupts the wait; the
  // exit status is not looked at.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

namespace {

// The search goes on after the inserted value, so a value that contains the placeholder is not
// expanded again: replacing "@X@" by "a@X@" in "@X@" gives "a@X@" once.
std::string ReplaceAll(std::string text, std::string_view placeholder, std::string_view value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

// lstat looks at a link itself, so a dangling link counts as existing.
bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

bool IsLink(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace

// Escapes backslash, newline, tab and carriage return one byte at a time, so a\b becomes a\\b;
// every other byte, spaces included, passes unchanged. DesktopValue undoes these escapes.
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

// Refuses relative paths and any path that PrintableText would change, since such a path cannot be
// written into the entry as it is.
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

// The path goes in twice: string-escaped for TryExec, and quoted as an Exec argument.
std::string DesktopEntryText(const DesktopProgram& program) {
  std::string text(kDesktopEntryTemplate);
  text = ReplaceAll(std::move(text), "@TRY_EXEC@", DesktopStringValue(program.path));
  return ReplaceAll(std::move(text), "@EXEC@", DesktopExecArgument(program.path));
}

std::string_view ProgramIconSvg() { return kIconSvg; }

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
  // Only a symbolic link, or nothing, at the name is replaced; a regular file there is left alone,
  // and that counts as success.
  if (Exists(link) && !IsLink(link)) return std::nullopt;  // the user's own, or the program
  if (const int error = MakeFolders(folders.bin, 0700)) {
    return "Cannot create " + Quoted(folders.bin) + ": " + ErrnoText(error);
  }
  // Made beside it and renamed over it, so the name never points nowhere.
  std::string temporary;
  // Tries up to 100 temporary names built from the process id and the attempt number; only a name
  // already taken moves on to the next, and any other symlink error stops at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary =
        folders.bin + "/.kelva-link-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    if (symlink(program.path.c_str(), temporary.c_str()) == 0) break;
    if (errno != EEXIST) return "Cannot create " + Quoted(link) + ": " + ErrnoText(errno);
    temporary.clear();
  }
  // All 100 names were taken, which is reported as EEXIST.
  if (temporary.empty()) return "Cannot create " + Quoted(link) + ": " + ErrnoText(EEXIST);
  // rename replaces any old link in one step; if it fails, the temporary link is removed again.
  if (rename(temporary.c_str(), link.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    return "Cannot create " + Quoted(link) + ": " + ErrnoText(error);
  }
  return std::nullopt;
}

FileServiceError RefreshProgramPath(const DesktopFolders& folders, const DesktopProgram& program) {
  if (auto problem = ProgramPathProblem(program.path)) return problem;
  FileServiceError first;
  const auto keep = [&first](FileServiceError error) {
    if (!first) first = std::move(error);
  };
  // Only what already exists is rewritten: the entry when anything is at its name, and the
  // launcher only when it is a link. Nothing new is installed here.
  if (Exists(DesktopEntryPath(folders))) keep(WriteDesktopEntry(folders, program));
  if (IsLink(LauncherLinkPath(folders))) keep(WriteLauncherLink(folders, program));
  return first;
}

namespace {

// A trailing newline gives no empty last line, so "a\n" and "a" both give one line and empty text
// gives none. This is why IsOurText compares the trailing newline separately.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

// Lines must match exactly, except an expected line holding kProgramPathMarker. That line matches
// any line with the same text before and after the marker and at least one character in its place.
// Only the first marker on a line is considered.
bool IsOurText(std::string_view text, std::string_view expected) {
  const std::vector<std::string_view> got = Lines(text);
  const std::vector<std::string_view> wanted = Lines(expected);
  if (got.size() != wanted.size() || text.ends_with('\n') != expected.ends_with('\n')) {
    return false;
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    const std::size_t marker = wanted[i].find(kProgramPathMarker);
    if (marker == std::string_view::npos) {
      if (got[i] != wanted[i]) return false;
      continue;
    }
    const std::string_view before = wanted[i].substr(0, marker);
    const std::string_view after = wanted[i].substr(marker + kProgramPathMarker.size());
    if (got[i].size() <= before.size() + after.size() || !got[i].starts_with(before) ||
        !got[i].ends_with(after)) {
      return false;
    }
  }
  return true;
}

namespace {

// Whether the name still holds what was looked at: a file swapped in meanwhile is not removed.
bool Unchanged(const std::string& path, const struct stat& looked) {
  struct stat now {};
  // Device, inode, size and modification time must all equal those of the earlier lstat.
  return lstat(path.c_str(), &now) == 0 && now.st_dev == looked.st_dev &&
         now.st_ino == looked.st_ino && now.st_size == looked.st_size &&
         now.st_mtim.tv_sec == looked.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == looked.st_mtim.tv_nsec;
}

}  // namespace

// Only a regular file whose whole text matches expected is removed. A missing, foreign, unreadable
// or meanwhile changed file is left alone and still counts as success, with *removed telling
// whether the file went. Only an unlink failure other than ENOENT is an error.
FileServiceError RemoveOurFile(const std::string& path, std::string_view expected, bool* removed) {
  if (removed != nullptr) *removed = false;
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string text;
  if (ReadDesktopText(path, text) || !IsOurText(text, expected)) return std::nullopt;
  if (!Unchanged(path, info)) return std::nullopt;
  if (unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return "Cannot remove " + Quoted(PrintableText(path)) + ": " + ErrnoText(errno);
  }
  if (removed != nullptr) *removed = true;
  return std::nullopt;
}

namespace {

// The value of a "key=" line of a desktop file, its escapes undone; nothing without the line.
std::optional<std::string> DesktopValue(std::string_view text, std::string_view key) {
  for (const std::string_view line : Lines(text)) {
    // The key must be followed directly by '=', so "TryExecX=" and "TryExec =" do not match; the
    // first matching line wins.
    if (!line.starts_with(key) || line.substr(key.size(), 1) != "=") continue;
    std::string value;
    const std::string_view raw = line.substr(key.size() + 1);
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // A lone backslash at the end is kept; \n, \t, \r and \s are undone, and any other escaped
      // byte stands for itself.
      if (raw[i] != '\\' || i + 1 == raw.size()) {
        value += raw[i];
        continue;
      }
      switch (raw[++i]) {
        case 'n':
          value += '\n';
          break;
        case 't':
          value += '\t';
          break;
        case 'r':
          value += '\r';
          break;
        case 's':
          value += ' ';
          break;
        default:
          value += raw[i];
      }
    }
    return value;
  }
  return std::nullopt;
}

// No '/' gives an empty folder; "/usr/bin/kelva" gives "/usr/bin".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

// The prefix is two levels up from the program, so /usr for /usr/bin/kelva. The answer is yes only
// when <prefix>/share/applications holds a regular file with our entry text whose TryExec names
// this very program, and the MIME package under the prefix is a regular file too.
bool InstalledWithSystemEntry(const std::string& programPath) {
  if (!programPath.starts_with('/')) return false;
  const std::string prefix = FolderOf(FolderOf(programPath));
  const std::string entry = prefix + "/share/applications/" + kDesktopEntryName;
  struct stat info {};
  if (lstat(entry.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::string text;
  if (ReadDesktopText(entry, text) ||
      !IsOurText(text, DesktopEntryText({std::string(kProgramPathMarker), {}})) ||
      DesktopValue(text, "TryExec") != programPath) {
    return false;
  }
  const std::string package = prefix + "/share/mime/packages/kelva.xml";
  return stat(package.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Removes the user's entry and icon while they are still ours. The launcher link goes only when it
// points to one of earlierPrograms or to the program the entry's TryExec names.
FileServiceError RemoveUserCopies(const DesktopFolders& folders,
                                  std::vector<std::string> earlierPrograms) {
  FileServiceError first;
  const auto keep = [&first](FileServiceError error) {
    if (!first) first = std::move(error);
  };
  const std::string entry = DesktopEntryPath(folders);
  const std::string ourEntry = DesktopEntryText({std::string(kProgramPathMarker), {}});
  std::string text;
  // TryExec is read before RemoveOurFile deletes the entry, since the entry would be gone
  // afterwards.
  if (!ReadDesktopText(entry, text) && IsOurText(text, ourEntry)) {
    if (auto named = DesktopValue(text, "TryExec")) earlierPrograms.push_back(*named);
  }
  keep(RemoveOurFile(entry, ourEntry));
  keep(RemoveOurFile(IconPath(folders), kIconSvg));

  const std::string link = LauncherLinkPath(folders);
  struct stat linkInfo {};
  if (lstat(link.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(link, error).string();
    // The link is removed only when read_symlink succeeded, its target is among the known programs
    // and lstat still sees the same link; ENOENT means it is already gone.
    if (!error &&
        std::find(earlierPrograms.begin(), earlierPrograms.end(), target) !=
            earlierPrograms.end() &&
        Unchanged(link, linkInfo) && unlink(link.c_str()) != 0 && errno != ENOENT) {
      keep("Cannot remove " + Quoted(PrintableText(link)) + ": " + ErrnoText(errno));
    }
  }
  return first;
}

// Without a hasProgram hook, each non-empty PATH entry is checked for an executable regular file
// of that name. Empty entries are skipped rather than read as the current folder, and an unset
// PATH gives false.
bool ProgramOnPath(const DesktopPlaces& places, const std::string& name) {
  if (places.hasProgram) return places.hasProgram(name);
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view folders = path;
  while (true) {
    const std::size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    if (!folder.empty()) {
      const std::string candidate = std::string(folder) + "/" + name;
      struct stat info {};
      if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
          access(candidate.c_str(), X_OK) == 0) {
        return true;
      }
    }
    if (colon == std::string_view::npos) return false;
    folders.remove_prefix(colon + 1);
  }
}

}  // namespace kelvane
