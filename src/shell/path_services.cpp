/*
 * Works out how a path is shown and what it names. On POSIX it reads the mount table to learn
 * whether a path's file system ignores case. There it lists folders to recover each component's
 * stored spelling and lowers names written wholly in capitals. It also rewrites paths on SMB or
 * NFS mounts in their server form. LongDisplayName reads the mounts and lists folders afresh on
 * every call, while PathSpeller keeps one table and one listing per folder. On Windows the
 * system's long path name does the spelling instead.
 */
#include "shell/path_services.h"

#include <algorithm>
#include <array>
#include <vector>

#include "shell/mount_table.h"

#if !defined(_WIN32)
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include "shell/posix_paths.h"
#endif

namespace kelvane {
namespace {

#if !defined(_WIN32)
using posix::LastComponent;
using posix::ParentOf;

// Calls `visit` with the name of every entry of the folder except "." and ".."; an empty folder
// path is the current folder. Nothing is visited when the folder cannot be read.
template <typename Visit>
void ForEachEntry(std::string_view folder, Visit visit) {
  // The temporary std::string lives until the end of this statement, long enough for opendir to
  // read its c_str.
  DIR* listing = opendir(folder.empty() ? "." : std::string(folder).c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") visit(name);
  }
  closedir(listing);
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

std::string FoldAsciiCase(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = LowerAscii(c);
  return folded;
}

#endif

// Letters whose case the display rule knows: ASCII, Latin-1, Greek and Cyrillic capitals map to
// their small letters at a fixed distance.
struct CaseRange {
  char32_t first;
  char32_t last;
  char32_t toLower;  // added to a capital
};
// Each range maps a capital to its small letter by adding toLower: U+0041 + 32 = U+0061, U+0410 +
// 32 = U+0430, and U+0400 + 80 = U+0450. Points between ranges, such as U+00D7, count as neither
// capital nor small.
constexpr std::array kCaseRanges = {
    CaseRange{U'A', U'Z', 32},           CaseRange{U'\u00C0', U'\u00D6', 32},
    CaseRange{U'\u00D8', U'\u00DE', 32}, CaseRange{U'\u0391', U'\u03A1', 32},
    CaseRange{U'\u03A3', U'\u03AB', 32}, CaseRange{U'\u0410', U'\u042F', 32},
    CaseRange{U'\u0400', U'\u040F', 80},
};

const CaseRange* CapitalRange(char32_t c) {
  for (const CaseRange& range : kCaseRanges) {
    if (c >= range.first && c <= range.last) return &range;
  }
  return nullptr;
}

bool IsSmallLetter(char32_t c) {
  for (const CaseRange& range : kCaseRanges) {
    if (c >= range.first + range.toLower && c <= range.last + range.toLower) return true;
  }
  return false;
}

// UTF-8 decoding just good enough to classify letters; a stray byte is taken as itself.
std::vector<char32_t> Decode(std::string_view text) {
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The top bits of the lead byte give the length: 110xxxxx means two bytes, 1110xxxx three, and
    // 11110xxx four. A continuation byte or any other lead counts as one byte.
    const std::size_t length = lead < 0x80         ? 1
                               : (lead >> 5) == 6  ? 2
                               : (lead >> 4) == 14 ? 3
                               : (lead >> 3) == 30 ? 4
                                                   : 1;
    // Keeps the lead's payload bits, because 0x7F >> length is 0x1F, 0x0F or 0x07. For the bytes
    // C3 A9 this gives 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
    char32_t point = length == 1 ? lead : lead & (0x7Fu >> length);
    bool valid = i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0u) == 0x80u;
      point = (point << 6) | (next & 0x3Fu);
    }
    // A sequence cut off by the end of the text, or holding a byte that is not 10xxxxxx, yields
    // only its lead byte as a point. Decoding then resumes at the very next byte.
    if (!valid) {
      points.push_back(lead);
      ++i;
      continue;
    }
    points.push_back(point);
    i += length;
  }
  return points;
}

void Encode(char32_t point, std::string& out) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

// File system types taken to ignore case, compared with the fsType of the mount that holds a path.
constexpr std::array<std::string_view, 6> kCaseInsensitiveFileSystems = {"vfat", "msdos", "exfat",
                                                                         "cifs", "smb3",  "smbfs"};

}  // namespace

#if !defined(_WIN32)
bool HasWildcards(std::string_view name) { return name.find_first_of("*?") != name.npos; }

std::int64_t FileSize64(std::string_view name) {
  struct stat figures {};
  if (stat(std::string(name).c_str(), &figures) == 0 && S_ISREG(figures.st_mode)) {
    return static_cast<std::int64_t>(figures.st_size);
  }
  // A path that is no regular file is tried as a pattern only when its last component holds '*' or
  // '?'. Otherwise the answer is -1.
  if (!HasWildcards(LastComponent(name))) return -1;
  const std::string pattern(LastComponent(name));
  const std::string_view parent = ParentOf(name);
  // The first plain file in name order that the pattern matches.
  std::string first;
  std::int64_t size = -1;
  ForEachEntry(parent, [&](std::string_view entry) {
    const std::string candidate(entry);
    // Once a match is found, names that do not sort before it are passed over. So the smallest
    // name in byte order wins, whatever order readdir gives.
    if (size >= 0 && candidate >= first) return;
    if (fnmatch(pattern.c_str(), candidate.c_str(), 0) != 0) return;
    const std::string path = parent.empty() ? candidate : posix::JoinPath(parent, candidate);
    if (stat(path.c_str(), &figures) == 0 && S_ISREG(figures.st_mode)) {
      first = candidate;
      size = static_cast<std::int64_t>(figures.st_size);
    }
  });
  return size;
}

bool DirExists(std::string_view path) {
  struct stat figures {};
  return stat(std::string(path).c_str(), &figures) == 0 && S_ISDIR(figures.st_mode);
}

std::string LongFileName(std::string_view path) {
  const std::string_view name = LastComponent(path);
  struct stat figures {};
  // Uses lstat, so a symbolic link counts as existing even when its target does not. A missing
  // path gives "".
  if (name.empty() || lstat(std::string(path).c_str(), &figures) != 0) return {};
  // Where names ignore case the path may be spelled otherwise than the directory entry.
  std::string nearest(name);
  bool exact = false;
  // An exact entry ends the search. Until one is seen, the last entry equal apart from ASCII case
  // is taken. If nothing matches, the name comes back as given.
  ForEachEntry(ParentOf(path), [&](std::string_view entry) {
    if (exact) return;
    exact = entry == name;
    if (exact || EqualIgnoringAsciiCase(entry, name)) nearest = entry;
  });
  return nearest;
}

std::string ExpandLongPath(std::string_view path) {
  std::string tail;
  std::string_view working = path;
  // Walks from the right, replacing each component by the spelling of the path up to it. Whatever
  // lies before the first '/' is kept as it is. So "a/B" keeps "a", and a leading "/" leaves an
  // empty prefix.
  for (std::size_t slash = working.rfind('/'); slash != std::string_view::npos;
       slash = working.rfind('/')) {
    tail.insert(0, LongFileName(working));
    tail.insert(0, 1, '/');
    working = working.substr(0, slash);
  }
  return std::string(working) + tail;
}

namespace {

bool IgnoresCaseIn(const MountTable& mounts, std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  const MountEntry* mount = mounts.Find(posix::LexicallyNormal(path));
  return mount != nullptr && std::ranges::find(kCaseInsensitiveFileSystems, mount->fsType) !=
                                 kCaseInsensitiveFileSystems.end();
}

// The display form of `path` with `stored(parent, name)` giving each component's stored
// spelling, or "" for a component that does not exist.
template <typename Stored>
std::string DisplayNameWith(std::string_view path, const MountTable& mounts, Stored stored) {
  std::string display;
  // A path starting with "//" is taken as a network name. No component of it is looked up, but its
  // last name is still lowered when written all in capitals.
  if (path.starts_with("//")) {
    display = path;
  } else {
    // Components from the last to the first, joined once all are spelled.
    std::vector<std::string> components;
    std::string_view working = path;
    for (std::size_t slash = working.rfind('/'); slash != std::string_view::npos;
         slash = working.rfind('/')) {
      const std::string_view name = LastComponent(working);
      // An empty component, from a doubled or trailing slash, is not looked up and stays empty. A
      // component the lookup cannot find keeps the spelling given.
      std::string spelled = name.empty() ? std::string() : stored(ParentOf(working), name);
      components.push_back(spelled.empty() ? std::string(name) : std::move(spelled));
      working = working.substr(0, slash);
    }
    display = working;
    for (auto component = components.rbegin(); component != components.rend(); ++component) {
      display += '/';
      display += *component;
    }
  }
  // Only the last component is case-fixed, and only where the file system ignores case. On vfat,
  // "/media/usb/README.TXT" is shown as "/media/usb/readme.txt", while "ReadMe.txt" stays as it
  // is.
  if (!path.starts_with("//") && !IgnoresCaseIn(mounts, path)) return display;
  const std::size_t nameStart = display.rfind('/') + 1;
  return display.substr(0, nameStart) + FixNameCase(std::string_view(display).substr(nameStart));
}

}  // namespace

// Where the file system respects case, a name that exists is stored as it is spelled: only a
// folder of one that ignores case is listed.
std::string LongDisplayName(std::string_view path) {
  // The mount table is read again, and each parent folder listed again, on every call. PathSpeller
  // keeps both between calls.
  const MountTable mounts = MountTable::Current();
  return DisplayNameWith(path, mounts, [&](std::string_view parent, std::string_view name) {
    if (!IgnoresCaseIn(mounts, parent)) return std::string(name);
    return LongFileName(posix::JoinPath(parent, name));
  });
}

PathSpeller::PathSpeller() : PathSpeller(MountTable::Current()) {}

PathSpeller::PathSpeller(MountTable mounts) : mounts_(std::move(mounts)) {}

std::string PathSpeller::DisplayName(std::string_view path) {
  return DisplayNameWith(path, mounts_, [this](std::string_view parent, std::string_view name) {
    return StoredName(parent, name);
  });
}

std::string PathSpeller::StoredName(std::string_view parent, std::string_view name) {
  // Keyed by the parent string as given, so "/a" and "/a/" are listed separately. The first
  // request for a folder decides whether it ignores case, and if so lists it once. listings_
  // counts those listings.
  const auto [found, fresh] = folders_.try_emplace(std::string(parent));
  Folder& folder = found->second;
  if (fresh) {
    folder.ignoresCase = IgnoresCaseIn(mounts_, parent);
    if (folder.ignoresCase) {
      ++listings_;
      // Entries that differ only in case cannot be stored there; the last one listed wins.
      ForEachEntry(parent, [&](std::string_view entry) {
        folder.byFoldedName[FoldAsciiCase(entry)] = std::string(entry);
      });
    }
  }
  // Where case counts, the name is returned without checking that it exists. Where case does not
  // count, "" means no entry matches it.
  if (!folder.ignoresCase) return std::string(name);
  const auto entry = folder.byFoldedName.find(FoldAsciiCase(name));
  return entry != folder.byFoldedName.end() ? entry->second : std::string();
}

#endif

std::string FixNameCase(std::string_view name) {
  const std::vector<char32_t> points = Decode(name);
  const bool anyCapital = std::ranges::any_of(points, [](char32_t c) { return CapitalRange(c); });
  // A name changes only when it has a capital and no small letter from the ranges. "README.TXT"
  // and "123.TXT" are lowered, "ReadMe.txt" is kept, and a name with no letters from the ranges
  // comes back unchanged.
  if (!anyCapital || std::ranges::any_of(points, IsSmallLetter)) return std::string(name);
  std::string lower;
  lower.reserve(name.size());
  for (char32_t c : points) {
    const CaseRange* range = CapitalRange(c);
    Encode(range != nullptr ? c + range->toLower : c, lower);
  }
  return lower;
}

#if !defined(_WIN32)
bool FileSystemIgnoresCase(std::string_view path) {
  return IgnoresCaseIn(MountTable::Current(), path);
}

std::string UniversalName(std::string_view path) {
  return UniversalNameIn(MountTable::Current(), path);
}

std::string UniversalNameIn(const MountTable& mounts, std::string_view path) {
  if (path.empty() || path.front() != '/') return std::string(path);
  const std::string normal = posix::LexicallyNormal(path);
  const MountEntry* mount = mounts.Find(normal);
  if (mount == nullptr) return std::string(path);
  const bool smb = mount->fsType == "cifs" || mount->fsType == "smb3" || mount->fsType == "smbfs";
  const bool nfs = mount->fsType == "nfs" || mount->fsType == "nfs4";
  if (!smb && !nfs) return std::string(path);
  // The mount source replaces the mount point, so "//server/share" mounted on "/mnt/s" turns
  // "/mnt/s/a/b.txt" into "//server/share/a/b.txt". Trailing slashes of the source are dropped,
  // but never its first character.
  std::string server = mount->source;
  while (server.size() > 1 && server.back() == '/') server.pop_back();
  // Under a root mount the whole normal path is appended, since cutting one character would drop
  // its leading '/'.
  const std::string rest =
      mount->mountPoint == "/" ? normal : normal.substr(mount->mountPoint.size());
  return server + rest;
}

#endif

}  // namespace kelvane

#if defined(_WIN32)

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace kelvane {

std::wstring WidePath(std::string_view utf8) {
  const int size = static_cast<int>(utf8.size());
  std::wstring wide(
      static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)),
      L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

std::string Utf8Path(std::wstring_view wide) {
  const int size = static_cast<int>(wide.size());
  std::string utf8(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), size,
                                                                nullptr, 0, nullptr, nullptr)),
                   '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), static_cast<int>(utf8.size()),
                      nullptr, nullptr);
  return utf8;
}

bool HasWildcards(std::string_view name) { return name.find_first_of("*?") != name.npos; }

bool DirExists(std::string_view path) {
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Every component spelled as stored; a path that does not exist is shown as given. Names on
// Windows ignore case, so a name written all in capitals is shown in lower case.
std::string LongDisplayName(std::string_view path) {
  const std::wstring wide = WidePath(path);
  std::wstring buffer(32768, L'\0');
  // A result of 0 is a failure. A result of 32768 or more is the size the buffer would have
  // needed. Both leave the path as given.
  const DWORD length = GetLongPathNameW(wide.c_str(), buffer.data(), 32768);
  std::string display = length > 0 && length < 32768
                            ? Utf8Path(std::wstring_view(buffer.data(), length))
                            : std::string(path);
  // The name starts after the last '\\', '/' or ':'. With none of them, npos + 1 wraps to 0 and
  // the whole text is the name.
  const std::size_t nameStart = display.find_last_of("\\/:") + 1;
  return display.substr(0, nameStart) + FixNameCase(std::string_view(display).substr(nameStart));
}

}  // namespace kelvane

#endif
