/*
 * Writes and reads the catalog of a volume set as a profile file. SetCatalogWriter starts a fresh
 * document in Begin, then each AddItem stores the section count under kCatalogSection and the
 * item's fields in a section named by the item's number. ReadSetCatalog loads only a regular file
 * and stops early when its version is newer than kCatalogVersion. It then checks each numbered
 * section from 1 to NumberOfSections, sorting them into usable entries and the numbers of sections
 * that fail. Item paths are built inside the folder that holds the catalog.
 */
#include "formats/set_catalog.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>

#include "formats/volume_names.h"

namespace kelvane {

ProfileError SetCatalogWriter::Begin(const std::string& setName) {
  // Discards anything written before, so Begin must come before any AddItem.
  profile_ = ProfileFile();
  return profile_.WriteString(kCatalogSection, "SetName", setName);
}

ProfileError SetCatalogWriter::AddItem(int numberOfSections, const CatalogItem& item) {
  const std::string section = std::to_string(item.number);
  const std::pair<std::string, std::string> values[] = {
      {"ID", std::to_string(TimeStampAsInt64(item.splitStamp))},
      {"Filename", item.fileName},
      {"Filesize", std::to_string(item.fileSize)},
      {"NumberOfVolumes", std::to_string(item.numberOfVolumes)},
      {"ResidesDisks", item.residesDisks},
  };
  // Rewritten on every call, so the count passed to the last AddItem is the one stored.
  ProfileError error =
      profile_.WriteString(kCatalogSection, "NumberOfSections", std::to_string(numberOfSections));
  for (const auto& [key, value] : values) {
    // Stops at the first refused write; the writes already made stay in profile_.
    if (error != ProfileError::kNone) return error;
    error = profile_.WriteString(section, key, value);
  }
  return error;
}

namespace {

std::optional<std::int64_t> ParseInteger(std::string_view text) {
  // from_chars rejects a leading '+', so it is removed here first.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// Any decimal number, "12", "-3.5" or "1e3" alike, rounded to the nearest integer.
std::optional<std::int64_t> ParseNumber(std::string_view text) {
  // Integers are tried first so that values too large for a double's precision stay exact, such as
  // "9007199254740993".
  if (const std::optional<std::int64_t> integer = ParseInteger(text)) return integer;
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // 2^63 as a double: anything at or beyond it has no int64 to round to.
  constexpr double kLimit = 9223372036854775808.0;
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value) || std::fabs(value) >= kLimit) {
    return std::nullopt;
  }
  // Halves round away from zero: "-3.5" gives -4.
  return std::llround(value);
}

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Separators, dot names and control bytes are refused, so the name stays a single entry within
    // the catalog's folder.
    return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F;
  });
}

bool NewerThanReader(std::string_view version) {
  if (version.starts_with('+')) version.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(version.data(), version.data() + version.size(), value);
  if (version.empty() || error != std::errc() || end != version.data() + version.size()) {
    // A missing Version reaches this check as "2.03".
    return false;  // not a number: read as the current version
  }
  return value > kCatalogVersion;
}

// The section numbers from 1 to `count` that the file holds, ascending. A section counts under
// its canonical decimal name only, the name a lookup of that number would find.
std::vector<int> NumberedSections(const ProfileFile& profile, std::int64_t count) {
  std::vector<int> numbers;
  for (const std::string& name : profile.SectionNames()) {
    const std::optional<std::int64_t> number = ParseInteger(name);
    // "007" or "+7" parse as 7 but are not spelled "7", so they are skipped; sections beyond
    // `count` are ignored.
    if (!number || *number < 1 || *number > count || std::to_string(*number) != name) continue;
    numbers.push_back(static_cast<int>(*number));
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

std::optional<CatalogEntry> ReadItem(const ProfileFile& profile, int number,
                                     const std::string& folder) {
  const std::string section = std::to_string(number);
  CatalogEntry entry;
  entry.section = number;
  // A missing ID reads as 0 and is accepted; only text that is not a number rejects the section.
  const std::optional<std::int64_t> id = ParseNumber(profile.ReadString(section, "ID", "0"));
  if (!id) return std::nullopt;
  entry.itemId = *id;

  const std::string name = profile.ReadString(section, "Filename", "");
  if (!IsPlainFileName(name)) return std::nullopt;
  // A catalog given without a folder yields the bare file name.
  entry.itemPath = folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;

  const std::optional<std::int64_t> size =
      ParseNumber(profile.ReadString(section, "Filesize", "0"));
  // The "0" fallback fails this test, so a missing Filesize makes the section unusable.
  if (!size || *size <= 0) return std::nullopt;
  entry.itemSize = *size;

  const std::optional<std::int64_t> volumes =
      ParseInteger(profile.ReadString(section, "NumberOfVolumes", "0"));
  // Unlike Filesize, only integers are accepted here, so "2.0" is refused.
  if (!volumes || *volumes <= 0 || *volumes > std::numeric_limits<int>::max()) return std::nullopt;
  entry.itemVolumes = static_cast<int>(*volumes);

  entry.itemDisks = profile.ReadString(section, "ResidesDisks", "");
  if (entry.itemDisks.empty()) return std::nullopt;
  return entry;
}

}  // namespace

CatalogContents ReadSetCatalog(const std::filesystem::path& path) {
  CatalogContents contents;
  std::error_code error;
  // The error_code overload reports failure without throwing; such a path leaves `readable` false.
  if (!std::filesystem::is_regular_file(path, error)) return contents;
  ProfileFile profile;
  if (ProfileFile::Load(path, profile) != ProfileError::kNone) return contents;
  contents.readable = true;

  if (NewerThanReader(profile.ReadString(kCatalogSection, "Version", "2.03"))) {
    contents.tooNew = true;
    return contents;
  }
  contents.setName = profile.ReadString(kCatalogSection, "SetName", "");
  const std::int64_t count =
      ParseInteger(profile.ReadString(kCatalogSection, "NumberOfSections", "0")).value_or(0);
  const std::string folder = path.parent_path().string();
  for (const int number : NumberedSections(profile, count)) {
    if (std::optional<CatalogEntry> entry = ReadItem(profile, number, folder)) {
      contents.items.push_back(std::move(*entry));
    } else {
      contents.unusableSections.push_back(number);
    }
  }
  return contents;
}

std::string FirstVolumeOf(const CatalogEntry& entry) {
  // The first volume shares the item's path, with its extension replaced by ".s1".
  return ReplaceExtension(entry.itemPath, ".s1");
}

}  // namespace kelvane
