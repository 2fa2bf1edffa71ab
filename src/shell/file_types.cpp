#include "shell/file_types.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string_view>

#include "shell/desktop_files.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

bool IsPlainName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == '+';
    if (!plain) return false;
  }
  return true;
}

// Text for XML content and attributes; control characters XML cannot carry are dropped.
std::string EscapeXml(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') {
          escaped += c;
        }
    }
  }
  return escaped;
}

std::string PackageText(const TExtRegInfo& info) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
         "  <mime-type type=\"" +
         EscapeXml(KelvaneMimeType(info)) + "\">\n    <comment>" + EscapeXml(info.Description) +
         "</comment>\n    <glob pattern=\"*." + EscapeXml(info.Extension) +
         "\"/>\n  </mime-type>\n</mime-info>\n";
}

struct Places {
  std::string data_home;
  std::string config_home;
};

// Checks the names and finds the folders. Nothing to do (an empty name) gives no places and no
// error.
FileServiceError PrepareFileType(const TExtRegInfo& info, const DesktopPlaces& given,
                                 std::optional<Places>& places) {
  places.reset();
  if (info.Extension.empty() || info.TypeSuffix.empty()) return std::nullopt;
  for (const std::string* name : {&info.Extension, &info.TypeSuffix}) {
    if (!IsPlainName(*name)) {
      return "Cannot register the file type: " + Quoted(*name) + " is not a plain name";
    }
  }
  auto data_home = XdgFolder(given.dataHome, "XDG_DATA_HOME", ".local/share");
  auto config_home = XdgFolder(given.configHome, "XDG_CONFIG_HOME", ".config");
  if (!data_home || !config_home) return "Cannot find the home folder";
  places = Places{*data_home, *config_home};
  return std::nullopt;
}

std::string PackagePath(const Places& places, const TExtRegInfo& info) {
  return places.data_home + "/mime/packages/kelva-" + info.Extension + ".xml";
}

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

bool IsSectionHeader(std::string_view line) {
  line = Trim(line);
  return !line.empty() && line.front() == '[';
}

// The key of a "key=value" line, or empty.
std::string_view KeyOf(std::string_view line) {
  const auto equals = line.find('=');
  if (equals == std::string_view::npos || IsSectionHeader(line)) return {};
  return Trim(line.substr(0, equals));
}

std::vector<std::string> SplitList(std::string_view value) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = value.find(';', start);
    if (end == std::string_view::npos) end = value.size();
    const auto item = Trim(value.substr(start, end - start));
    if (!item.empty()) items.emplace_back(item);
    start = end + 1;
  }
  return items;
}

// Puts kelva.desktop first in the type's list in the section (adding the section and the key as
// needed), or takes it out (dropping a key left empty). Other keys and sections stay as they are.
void EditAssociation(std::vector<std::string>& lines, std::string_view section,
                     const std::string& type, bool add) {
  const std::string header = "[" + std::string(section) + "]";
  std::optional<std::size_t> begin;
  for (std::size_t i = 0; i < lines.size() && !begin; ++i) {
    if (Trim(lines[i]) == header) begin = i + 1;
  }
  if (!begin) {
    if (!add) return;
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
    lines.push_back(header);
    lines.push_back(type + "=" + kDesktopEntryName + ";");
    return;
  }
  std::size_t end = *begin;
  while (end < lines.size() && !IsSectionHeader(lines[end])) ++end;

  bool found = false;
  for (std::size_t i = *begin; i < end;) {
    if (KeyOf(lines[i]) != type) {
      ++i;
      continue;
    }
    const std::string_view line = lines[i];
    std::vector<std::string> items = SplitList(line.substr(line.find('=') + 1));
    std::erase(items, kDesktopEntryName);
    if (add && !found) items.insert(items.begin(), kDesktopEntryName);
    found = true;
    if (items.empty()) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      --end;
      continue;
    }
    std::string rewritten = type + "=";
    for (const auto& item : items) rewritten += item + ";";
    lines[i] = rewritten;
    ++i;
  }
  if (add && !found) {
    std::size_t at = end;  // after the section's last entry, before its trailing blank lines
    while (at > *begin && Trim(lines[at - 1]).empty()) --at;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at),
                 type + "=" + kDesktopEntryName + ";");
  }
}

FileServiceError EditMimeApps(const Places& places, const std::string& type, bool add) {
  const std::string path = places.config_home + "/mimeapps.list";
  std::string text;
  if (const int error = ReadWholeFile(path, text)) {
    return "Cannot read " + Quoted(path) + ": " + ErrnoText(error);
  }
  if (text.empty() && !add) return std::nullopt;
  std::vector<std::string> lines = SplitLines(text);
  EditAssociation(lines, "Default Applications", type, add);
  EditAssociation(lines, "Added Associations", type, add);
  const std::string edited = JoinLines(lines);
  if (edited == text) return std::nullopt;
  if (const int error = MakeFolders(places.config_home, 0700)) {
    return "Cannot create " + Quoted(places.config_home) + ": " + ErrnoText(error);
  }
  return WriteFileAtomically(path, edited);
}

// Runs the program found on PATH with the arguments, without a shell, and waits for it.
void RunAndWait(const std::vector<std::string>& argv) {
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
  if (started != 0) return;  // not installed: the next login refreshes the database
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

void RefreshMimeDatabase(const Places& places, const DesktopPlaces& given) {
  const std::vector<std::string> argv = {"update-mime-database", places.data_home + "/mime"};
  if (given.runTool) {
    given.runTool(argv);
  } else {
    RunAndWait(argv);
  }
}

// Whether a Kelvane package other than the extension's own still declares the type.
bool TypeStillDeclared(const Places& places, const TExtRegInfo& info) {
  const std::string own = "kelva-" + info.Extension + ".xml";
  const std::string needle = "type=\"" + EscapeXml(KelvaneMimeType(info)) + "\"";
  std::error_code error;
  for (fs::directory_iterator it(places.data_home + "/mime/packages", error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name == own || !name.starts_with("kelva-") || !name.ends_with(".xml")) continue;
    std::string text;
    if (ReadWholeFile(it->path().string(), text) == 0 && text.find(needle) != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string KelvaneMimeType(const TExtRegInfo& info) {
  return "application/x-kelva" + info.TypeSuffix;
}

FileServiceError RegisterFileType(const TExtRegInfo& info, const DesktopPlaces& places) {
  std::optional<Places> found;
  if (auto error = PrepareFileType(info, places, found)) return error;
  if (!found) return std::nullopt;
  const std::string folder = found->data_home + "/mime/packages";
  if (const int error = MakeFolders(folder, 0700)) {
    return "Cannot create " + Quoted(folder) + ": " + ErrnoText(error);
  }
  if (auto error = WriteFileAtomically(PackagePath(*found, info), PackageText(info))) return error;
  auto error = EditMimeApps(*found, KelvaneMimeType(info), true);
  RefreshMimeDatabase(*found, places);
  return error;
}

FileServiceError UnregisterFileType(const TExtRegInfo& info, const DesktopPlaces& places) {
  std::optional<Places> found;
  if (auto error = PrepareFileType(info, places, found)) return error;
  if (!found) return std::nullopt;
  const std::string package = PackagePath(*found, info);
  FileServiceError error;
  if (unlink(package.c_str()) != 0 && errno != ENOENT) {
    error = "Cannot remove " + Quoted(package) + ": " + ErrnoText(errno);
  }
  if (!error && !TypeStillDeclared(*found, info)) {
    error = EditMimeApps(*found, KelvaneMimeType(info), false);
  }
  RefreshMimeDatabase(*found, places);
  return error;
}

}  // namespace kelvane
