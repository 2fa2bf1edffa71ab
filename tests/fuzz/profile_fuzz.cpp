// Parses arbitrary bytes as a profile, then checks that serialising is a fixed point that keeps
// every section and value, and that one write changes exactly the value it names.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/profile_file.h"

namespace {

using kelvane::ProfileError;
using kelvane::ProfileFile;

constexpr std::string_view kMissing = "\x01<missing>";
// Reading a key is linear in the document, so checking every key would be quadratic.
constexpr std::size_t kMaxKeysChecked = 64;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool HasControl(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// What reading back a freshly written value must give.
std::string_view ExpectedRead(std::string_view value) {
  value = Trim(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

struct Entry {
  std::string section;
  std::string key;
  std::string value;
};

struct Snapshot {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> sections;
  std::vector<Entry> entries;
};

Snapshot Take(const ProfileFile& file) {
  Snapshot snapshot;
  snapshot.names = file.SectionNames();
  for (const std::string& name : snapshot.names) {
    snapshot.sections.push_back(file.ReadSection(name));
    for (const std::string& line : snapshot.sections.back()) {
      const std::size_t equals = line.find('=');
      if (equals == std::string::npos || snapshot.entries.size() >= kMaxKeysChecked) continue;
      std::string key = line.substr(0, equals);
      std::string value = file.ReadString(name, key, kMissing);
      snapshot.entries.push_back({name, std::move(key), std::move(value)});
    }
  }
  return snapshot;
}

bool SameContent(const Snapshot& a, const Snapshot& b) {
  if (a.names != b.names || a.sections != b.sections || a.entries.size() != b.entries.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    if (a.entries[i].value != b.entries[i].value) return false;
  }
  return true;
}

bool OnlyCrLf(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string section = provider.ConsumeRandomLengthString(32);
  const std::string key = provider.ConsumeRandomLengthString(32);
  const std::string value = provider.ConsumeRandomLengthString(128);
  const std::string text = provider.ConsumeRemainingBytesAsString();

  const ProfileFile file = ProfileFile::Parse(text);
  const std::string serialized = file.Serialize();
  Check(OnlyCrLf(serialized));
  const ProfileFile reparsed = ProfileFile::Parse(serialized);
  Check(reparsed.Serialize() == serialized);
  const Snapshot before = Take(file);
  Check(SameContent(before, Take(reparsed)));

  // Several keys in one pass give what one WriteString per key gives; a refused entry leaves the
  // document as it was.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {key, value}, {key + "x", value}, {key, "y"}};
  ProfileFile bulk = file;
  ProfileFile single = file;
  ProfileError singleError = ProfileError::kNone;
  for (const auto& [entryKey, entryValue] : entries) {
    if (singleError == ProfileError::kNone) {
      singleError = single.WriteString(section, entryKey, entryValue);
    }
  }
  const ProfileError bulkError = bulk.WriteStrings(section, entries);
  Check(bulkError == singleError);
  Check(bulk.Serialize() == (bulkError == ProfileError::kNone ? single.Serialize() : serialized));

  // ReadKeys gives each key of a section once, with the value ReadString gives.
  std::size_t checked = 0;
  for (const std::string& name : before.names) {
    for (const auto& [readKey, readValue] : file.ReadKeys(name)) {
      if (++checked > kMaxKeysChecked) break;
      Check(file.ReadString(name, readKey, kMissing) == readValue);
    }
  }

  ProfileFile edited = file;
  const ProfileError error = edited.WriteString(section, key, value);
  if (error != ProfileError::kNone) {
    Check(edited.Serialize() == serialized);
    return 0;
  }
  // Accepted names and values can hold nothing that starts a line, a section or a key (blanks
  // around names are trimmed, not refused).
  Check(!HasControl(Trim(section)) && !HasControl(Trim(key)) && !HasControl(value));
  Check(Trim(section).find(']') == std::string_view::npos);
  Check(Trim(key).find('=') == std::string_view::npos);

  const std::string rewritten = edited.Serialize();
  Check(OnlyCrLf(rewritten));
  const ProfileFile reread = ProfileFile::Parse(rewritten);
  const std::string_view expected = ExpectedRead(value);
  Check(edited.ReadString(section, key, kMissing) == expected);
  Check(reread.ReadString(section, key, kMissing) == expected);

  // At most a new section (at the end) and its key, or one key line.
  std::vector<std::string> names = before.names;
  if (!file.HasSection(section)) names.emplace_back(Trim(section));
  Check(reread.SectionNames() == names);
  for (const Entry& entry : before.entries) {
    if (EqualsFolded(entry.section, Trim(section)) && EqualsFolded(entry.key, Trim(key))) continue;
    Check(reread.ReadString(entry.section, entry.key, kMissing) == entry.value);
  }
  return 0;
}
