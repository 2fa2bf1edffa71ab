#include "shell/path_services.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <vector>

#include "shell/mount_table.h"

#if !defined(_WIN32)
#include <fnmatch.h>
#endif

namespace kelvane {
namespace {

namespace fs = std::filesystem;

std::string_view ParentOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string_view LastComponent(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// Letters whose case the display rule knows: ASCII, Latin-1, Greek and Cyrillic capitals map to
// their small letters at a fixed distance.
struct CaseRange {
  char32_t first;
  char32_t last;
  char32_t toLower;  // added to a capital
};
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
    const std::size_t length = lead < 0x80         ? 1
                               : (lead >> 5) == 6  ? 2
                               : (lead >> 4) == 14 ? 3
                               : (lead >> 3) == 30 ? 4
                                                   : 1;
    char32_t point = length == 1 ? lead : lead & (0x7Fu >> length);
    bool valid = i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0u) == 0x80u;
      point = (point << 6) | (next & 0x3Fu);
    }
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

constexpr std::array<std::string_view, 6> kCaseInsensitiveFileSystems = {"vfat", "msdos", "exfat",
                                                                         "cifs", "smb3",  "smbfs"};

}  // namespace

bool HasWildcards(std::string_view name) { return name.find_first_of("*?") != name.npos; }

std::int64_t FileSize64(std::string_view name) {
  std::error_code error;
  const fs::path literal(name);
  if (fs::is_regular_file(literal, error)) {
    const auto size = fs::file_size(literal, error);
    return error ? -1 : static_cast<std::int64_t>(size);
  }
  if (!HasWildcards(LastComponent(name))) return -1;
#if defined(_WIN32)
  return -1;
#else
  const std::string pattern(LastComponent(name));
  const std::string_view parent = ParentOf(name);
  std::vector<fs::path> matches;
  for (fs::directory_iterator it(parent.empty() ? fs::path(".") : fs::path(parent), error), end;
       !error && it != end; it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (fnmatch(pattern.c_str(), entry.c_str(), 0) == 0 && it->is_regular_file(error)) {
      matches.push_back(it->path());
    }
  }
  if (matches.empty()) return -1;
  const auto size = fs::file_size(*std::ranges::min_element(matches), error);
  return error ? -1 : static_cast<std::int64_t>(size);
#endif
}

bool DirExists(std::string_view path) {
  std::error_code error;
  return fs::is_directory(fs::path(path), error);
}

std::string LongFileName(std::string_view path) {
  std::error_code error;
  const std::string_view name = LastComponent(path);
  if (name.empty() || !fs::exists(fs::symlink_status(fs::path(path), error))) return {};
  // Where names ignore case the path may be spelled otherwise than the directory entry.
  std::string nearest(name);
  const std::string_view parent = ParentOf(path);
  for (fs::directory_iterator it(parent.empty() ? fs::path(".") : fs::path(parent), error), end;
       !error && it != end; it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (entry == name) return entry;
    if (EqualIgnoringAsciiCase(entry, name)) nearest = entry;
  }
  return nearest;
}

std::string ExpandLongPath(std::string_view path) {
  std::string tail;
  std::string_view working = path;
  for (std::size_t slash = working.rfind('/'); slash != std::string_view::npos;
       slash = working.rfind('/')) {
    tail.insert(0, "/" + LongFileName(working));
    working = working.substr(0, slash);
  }
  return std::string(working) + tail;
}

std::string LongDisplayName(std::string_view path) {
  std::string display;
  if (path.starts_with("//")) {
    display = path;
  } else {
    std::string_view working = path;
    for (std::size_t slash = working.rfind('/'); slash != std::string_view::npos;
         slash = working.rfind('/')) {
      std::string name = LongFileName(working);
      if (name.empty()) name = LastComponent(working);
      display.insert(0, "/" + name);
      working = working.substr(0, slash);
    }
    display.insert(0, working);
  }
  if (!path.starts_with("//") && !FileSystemIgnoresCase(path)) return display;
  const std::size_t nameStart = display.rfind('/') + 1;
  return display.substr(0, nameStart) + FixNameCase(std::string_view(display).substr(nameStart));
}

std::string FixNameCase(std::string_view name) {
  const std::vector<char32_t> points = Decode(name);
  const bool anyCapital = std::ranges::any_of(points, [](char32_t c) { return CapitalRange(c); });
  if (!anyCapital || std::ranges::any_of(points, IsSmallLetter)) return std::string(name);
  std::string lower;
  lower.reserve(name.size());
  for (char32_t c : points) {
    const CaseRange* range = CapitalRange(c);
    Encode(range != nullptr ? c + range->toLower : c, lower);
  }
  return lower;
}

bool FileSystemIgnoresCase(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  const MountTable mounts = MountTable::Current();
  const MountEntry* mount = mounts.Find(fs::path(path).lexically_normal().generic_string());
  return mount != nullptr && std::ranges::find(kCaseInsensitiveFileSystems, mount->fsType) !=
                                 kCaseInsensitiveFileSystems.end();
}

std::string UniversalName(std::string_view path) {
  return UniversalNameIn(MountTable::Current(), path);
}

std::string UniversalNameIn(const MountTable& mounts, std::string_view path) {
  if (path.empty() || path.front() != '/') return std::string(path);
  const std::string normal = fs::path(path).lexically_normal().generic_string();
  const MountEntry* mount = mounts.Find(normal);
  if (mount == nullptr) return std::string(path);
  const bool smb = mount->fsType == "cifs" || mount->fsType == "smb3" || mount->fsType == "smbfs";
  const bool nfs = mount->fsType == "nfs" || mount->fsType == "nfs4";
  if (!smb && !nfs) return std::string(path);
  std::string server = mount->source;
  while (server.size() > 1 && server.back() == '/') server.pop_back();
  const std::string rest =
      mount->mountPoint == "/" ? normal : normal.substr(mount->mountPoint.size());
  return server + rest;
}

}  // namespace kelvane
