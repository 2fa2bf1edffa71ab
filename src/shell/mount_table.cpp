/*
 * Reads the kernel's mountinfo text into a list of entries and answers which mount holds a path.
 * Parse cuts the text into lines and each line into blank-separated fields. It then finds the "-"
 * that ends the optional fields and undoes the octal escapes in names. Find picks the longest
 * mount point that contains the path, using PathIsWithin.
 */
#include "shell/mount_table.h"

#include "shell/posix_paths.h"

namespace kelvane {
namespace {

// mountinfo writes blanks, tabs, newlines and backslashes in names as three octal digits.
std::string Unescape(std::string_view field) {
  std::string result;
  result.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // "\040" decodes as 0*8+4 = 4, then 4*8+0 = 32, one blank. A backslash without three octal
    // digits after it is kept as is.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      bool octal = digits.size() == 3;
      int value = 0;
      for (char c : digits) {
        octal = octal && c >= '0' && c <= '7';
        value = value * 8 + (c - '0');
      }
      if (octal) {
        result += static_cast<char>(value);
        i += 3;
        continue;
      }
    }
    result += field[i];
  }
  return result;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start < line.size()) {
    const std::size_t end = line.find(' ', start);
    const std::size_t stop = end == std::string_view::npos ? line.size() : end;
    // Runs of blanks give no empty fields.
    if (stop > start) fields.push_back(line.substr(start, stop - start));
    start = stop + 1;
  }
  return fields;
}

}  // namespace

bool PathIsWithin(std::string_view path, std::string_view folder) {
  if (folder == "/") return !path.empty() && path.front() == '/';
  // Checks the character after the prefix, so "/mnt/a" is within "/mnt" but "/mntx" is not. The
  // folder "/" holds every absolute path.
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

MountTable MountTable::Parse(std::string_view mountinfo) {
  MountTable table;
  std::size_t start = 0;
  while (start < mountinfo.size()) {
    std::size_t end = mountinfo.find('\n', start);
    if (end == std::string_view::npos) end = mountinfo.size();
    const std::vector<std::string_view> fields = SplitFields(mountinfo.substr(start, end - start));
    start = end + 1;
    // id parent major:minor root mount-point options [optional...] - fstype source super-options
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    // Optional fields start at index 6 and end at "-". In "36 35 98:0 /mnt1 /mnt2 rw,noatime
    // master:1 - ext3 /dev/root rw" the "-" is field 7, so the fstype is ext3 and the source is
    // /dev/root. A line with no "-", or with too little after it, is skipped.
    if (fields.size() < 5 || separator + 2 >= fields.size()) continue;
    table.entries_.push_back(MountEntry{Unescape(fields[4]), std::string(fields[2]),
                                        Unescape(fields[separator + 1]),
                                        Unescape(fields[separator + 2])});
  }
  return table;
}

MountTable MountTable::Current() { return Parse(posix::ReadSmallFile("/proc/self/mountinfo")); }

const MountEntry* MountTable::Find(std::string_view path) const {
  const MountEntry* best = nullptr;
  for (const MountEntry& entry : entries_) {
    if (PathIsWithin(path, entry.mountPoint) &&
        (best == nullptr || entry.mountPoint.size() >= best->mountPoint.size())) {
      best = &entry;
    }
  }
  return best;
}

bool MountTable::IsMountPoint(std::string_view folder) const {
  for (const MountEntry& entry : entries_) {
    if (entry.mountPoint == folder) return true;
  }
  return false;
}

}  // namespace kelvane
