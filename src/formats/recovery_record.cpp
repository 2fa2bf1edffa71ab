#include "formats/recovery_record.h"

#include <charconv>
#include <filesystem>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "formats/text_file.h"
#include "formats/volume_names.h"

namespace kelvane {
namespace {

std::string FolderOf(const std::string& path) {
  std::string folder = path.substr(0, path.size() - NamePart(path).size());
  // A folder is written without its trailing separator, except the root, which is only that.
  if (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder;
}

}  // namespace

std::string RangeText(const DamagedRange& range) {
  return std::to_string(range.offset) + "," + std::to_string(range.length);
}

std::string RecoveryRecordPath(const std::string& rebuiltFile) {
  const std::string usual = ReplaceExtension(rebuiltFile, kRecoveryExtension);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(usual, error);
  if (status.type() == std::filesystem::file_type::not_found) return usual;
  // A folder, link or pipe in the way, or a file we cannot read: the record goes beside it.
  std::string text;
  if (!std::filesystem::is_regular_file(status) ||
      ReadTextFile(usual, ProfileFile::kMaxFileSize, text) != TextFileResult::kOk) {
    return rebuiltFile + kRecoveryExtension;
  }
  const std::string owner =
      ProfileFile::Parse(text).ReadString(kRecoverySection, "OriginalFilename", "");
  if (owner.empty() || owner == NamePart(rebuiltFile)) return usual;
  return rebuiltFile + kRecoveryExtension;
}

ProfileError AppendToRecoveryRecord(const std::string& recordPath, const std::string& rebuiltFile,
                                    const std::vector<DamagedRange>& ranges) {
  ProfileFile record;
  if (const ProfileError error = ProfileFile::Load(recordPath, record);
      error != ProfileError::kNone) {
    return error;
  }
  ProfileError error =
      record.WriteString(kRecoverySection, "OriginalFilename", std::string(NamePart(rebuiltFile)));
  if (error == ProfileError::kNone) {
    error = record.WriteString(kRecoverySection, "DestinationPath", FolderOf(rebuiltFile));
  }
  if (error != ProfileError::kNone) return error;

  // New ranges go under the keys after the first one missing (or empty), as readers count them.
  // One pass over the section and one insertion: a record of n ranges costs O(n) to extend.
  std::unordered_set<std::int64_t> present;
  for (const auto& [key, value] : record.ReadKeys(kRecoveryErrorsSection)) {
    std::int64_t number = 0;
    const auto [end, failure] = std::from_chars(key.data(), key.data() + key.size(), number);
    if (failure == std::errc() && end == key.data() + key.size() && !value.empty() &&
        std::to_string(number) == key) {
      present.insert(number);
    }
  }
  std::int64_t key = 1;
  while (present.contains(key)) ++key;
  std::vector<std::pair<std::string, std::string>> entries;
  entries.reserve(ranges.size());
  for (const DamagedRange& range : ranges) {
    entries.emplace_back(std::to_string(key++), RangeText(range));
  }
  error = record.WriteStrings(kRecoveryErrorsSection, entries);
  return error == ProfileError::kNone ? record.Save(recordPath) : error;
}

}  // namespace kelvane
