#include "shell/file_types.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/desktop_data.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

// The type earlier versions gave volumes above the first, each in a package of its own.
constexpr const char* kEarlierVolumeType = "application/x-kelvafile";

// Volume numbers are 32-bit: up to ten digits, never a leading zero.
constexpr int kVolumeNumberDigits = 10;

bool IsVolumeExtension(std::string_view extension) {
  if (extension.size() < 2 || extension.size() > 1 + kVolumeNumberDigits ||
      extension.front() != 's' || extension[1] == '0') {
    return false;
  }
  return extension.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

std::string VolumeGlobs() {
  std::string globs;
  std::string pattern = "*.s[1-9]";
  for (int digits = 1; digits <= kVolumeNumberDigits; ++digits) {
    globs += "    <glob pattern=\"" + pattern + "\"/>\n";
    pattern += "[0-9]";
  }
  // A set's parity files open as the set does.
  globs += "    <glob pattern=\"*.kvpar[1-9]*\"/>\n";
  return globs;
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
  std::string header = "[";
  header.append(section).append("]");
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

// Takes out the section when no entry is left in it, with the blank line that set it apart.
void DropIfEmpty(std::vector<std::string>& lines, std::string_view section) {
  std::string header = "[";
  header.append(section).append("]");
  for (std::size_t begin = 0; begin < lines.size(); ++begin) {
    if (Trim(lines[begin]) != header) continue;
    std::size_t end = begin + 1;
    while (end < lines.size() && !IsSectionHeader(lines[end])) {
      if (!Trim(lines[end]).empty()) return;
      ++end;
    }
    std::size_t from = begin;
    while (from > 0 && Trim(lines[from - 1]).empty()) --from;
    // Between two sections one blank line stays.
    if (from > 0 && end < lines.size()) ++from;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(from),
                lines.begin() + static_cast<std::ptrdiff_t>(end));
    return;
  }
}

// Edits the types' lines in both association sections of mimeapps.list; writes only a change.
FileServiceError EditMimeApps(const DesktopFolders& folders, const std::vector<std::string>& types,
                              bool add) {
  const std::string path = folders.config + "/mimeapps.list";
  std::string text;
  if (auto error = ReadDesktopText(path, text)) return error;
  if (text.empty() && !add) return std::nullopt;
  std::vector<std::string> lines = SplitLines(text);
  for (const std::string& type : types) {
    EditAssociation(lines, "Default Applications", type, add);
    EditAssociation(lines, "Added Associations", type, add);
  }
  if (!add) {
    DropIfEmpty(lines, "Default Applications");
    DropIfEmpty(lines, "Added Associations");
  }
  const std::string edited = JoinLines(lines);
  if (edited == text) return std::nullopt;
  // The user's own file, maybe kept elsewhere by a link: every other line stays as it was.
  return WriteUserConfigText(path, edited);
}

std::optional<DesktopFolders> Folders(const DesktopPlaces& places, FileServiceError& error) {
  auto folders = FindDesktopFolders(places);
  if (!folders) error = "Cannot find the home folder";
  return folders;
}

std::string PackagesFolder(const DesktopFolders& folders) {
  return folders.data + "/mime/packages";
}

// Writes the package unless it already reads so; `written` tells whether it did.
FileServiceError WritePackage(const DesktopFolders& folders, bool volumeGlobs, bool& written) {
  written = false;
  const std::string path = MimePackagePath(folders);
  const std::string wanted = MimePackageText(volumeGlobs);
  std::string present;
  // What is there is only compared: the package is ours, and is written whole whatever it held.
  if (!ReadDesktopText(path, present) && present == wanted) return std::nullopt;
  if (auto error = WriteOwnDesktopFile(path, wanted, 0644)) return error;
  written = true;
  return std::nullopt;
}

// Whether a file of the packages folder is one an earlier version wrote: named
// kelva-s<number>.xml, a regular file, and defining the earlier volume type. Anything else of a
// similar name is the user's, and stays.
bool IsEarlierPackage(const fs::path& path) {
  const std::string name = path.filename().string();
  if (!name.starts_with("kelva-") || !name.ends_with(".xml")) return false;
  if (!IsVolumeExtension(std::string_view(name).substr(6, name.size() - 10))) return false;
  std::string text;
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         !ReadDesktopText(path.string(), text) &&
         text.find(std::string("\"") + kEarlierVolumeType + "\"") != std::string::npos;
}

// Earlier versions wrote kelva-s<number>.xml per volume number and associated their type with
// kelva.desktop. Returns whether a package went.
bool RemoveEarlierRegistrations(const DesktopFolders& folders, FileServiceError& error) {
  bool removed = false;
  std::error_code listing;
  for (fs::directory_iterator it(PackagesFolder(folders), listing), end; !listing && it != end;
       it.increment(listing)) {
    if (!IsEarlierPackage(it->path())) continue;
    if (unlink(it->path().c_str()) == 0) {
      removed = true;
    } else if (errno != ENOENT && !error) {
      error = "Cannot remove " + Quoted(it->path().string()) + ": " + ErrnoText(errno);
    }
  }
  if (auto edit = EditMimeApps(folders, {kEarlierVolumeType}, false); edit && !error) {
    error = std::move(edit);
  }
  return removed;
}

void RefreshMimeDatabase(const DesktopFolders& folders, const DesktopPlaces& places) {
  RunDesktopTool(places, {"update-mime-database", folders.data + "/mime"});
}

}  // namespace

std::string MimePackagePath(const DesktopFolders& folders) {
  return PackagesFolder(folders) + "/kelva.xml";
}

std::string MimePackageText(bool volumeGlobs) {
  std::string text(kMimePackageTemplate);
  constexpr std::string_view kPlaceholder = "@VOLUME_GLOBS@";
  text.replace(text.find(kPlaceholder), kPlaceholder.size(), volumeGlobs ? VolumeGlobs() : "");
  return text;
}

FileServiceError InstallFileTypes(bool volumeGlobs, const DesktopPlaces& places) {
  FileServiceError error;
  const auto folders = Folders(places, error);
  if (!folders) return error;
  bool written = false;
  error = WritePackage(*folders, volumeGlobs, written);
  const bool removed = RemoveEarlierRegistrations(*folders, error);
  if (written || removed) RefreshMimeDatabase(*folders, places);
  return error;
}

FileServiceError AssociateFileTypes(const DesktopPlaces& places) {
  FileServiceError error;
  const auto folders = Folders(places, error);
  if (!folders) return error;
  return EditMimeApps(*folders, {kRecoveryDataType, kScenarioDataType, kVolumeType}, true);
}

FileServiceError DissociateFileTypes(const DesktopPlaces& places) {
  FileServiceError error;
  const auto folders = Folders(places, error);
  if (!folders) return error;
  return EditMimeApps(*folders, {kRecoveryDataType, kScenarioDataType, kVolumeType}, false);
}

FileServiceError RemoveUserFileTypes(const DesktopPlaces& places) {
  FileServiceError error;
  const auto folders = Folders(places, error);
  if (!folders) return error;
  bool removed = false;
  for (const bool globs : {true, false}) {
    if (removed) break;
    if (auto failure = RemoveOurFile(MimePackagePath(*folders), MimePackageText(globs), &removed)) {
      error = std::move(failure);
      break;
    }
  }
  removed = RemoveEarlierRegistrations(*folders, error) || removed;
  if (removed) RefreshMimeDatabase(*folders, places);
  return error;
}

FileServiceError RegisterFileType(const TExtRegInfo& info, const DesktopPlaces& places) {
  if (!IsVolumeExtension(info.Extension)) {
    return "Cannot register the file type: " + Quoted(info.Extension) +
           " is not a volume extension";
  }
  FileServiceError error;
  const auto folders = Folders(places, error);
  if (!folders) return error;
  bool written = false;
  error = WritePackage(*folders, true, written);
  if (written) RefreshMimeDatabase(*folders, places);
  return error;
}

FileServiceError UnregisterVolumeTypes(const DesktopPlaces& places) {
  FileServiceError error;
  const auto folders = Folders(places, error);
  if (!folders) return error;
  bool written = false;
  // Without a package there is nothing to take the globs out of.
  struct stat info {};
  if (stat(MimePackagePath(*folders).c_str(), &info) == 0) {
    error = WritePackage(*folders, false, written);
  }
  const bool removed = RemoveEarlierRegistrations(*folders, error);
  if (written || removed) RefreshMimeDatabase(*folders, places);
  return error;
}

}  // namespace kelvane
