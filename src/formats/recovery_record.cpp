#include "formats/recovery_record.h"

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
  ProfileFile existing;
  if (ProfileFile::Load(usual, existing) != ProfileError::kNone) return usual;
  const std::string owner = existing.ReadString(kRecoverySection, "OriginalFilename", "");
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
  int key = 1;
  while (!record.ReadString(kRecoveryErrorsSection, std::to_string(key), "").empty()) ++key;
  for (const DamagedRange& range : ranges) {
    if (error != ProfileError::kNone) return error;
    error = record.WriteString(kRecoveryErrorsSection, std::to_string(key++), RangeText(range));
  }
  return error == ProfileError::kNone ? record.Save(recordPath) : error;
}

}  // namespace kelvane
