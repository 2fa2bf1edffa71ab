#include "formats/set_catalog.h"

namespace kelvane {

ProfileError SetCatalogWriter::Begin(const std::filesystem::path& path,
                                     const std::string& setName) {
  path_ = path;
  profile_ = ProfileFile();
  if (const ProfileError error = profile_.WriteString(kCatalogSection, "SetName", setName);
      error != ProfileError::kNone) {
    return error;
  }
  return profile_.Save(path_);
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
  ProfileError error =
      profile_.WriteString(kCatalogSection, "NumberOfSections", std::to_string(numberOfSections));
  for (const auto& [key, value] : values) {
    if (error != ProfileError::kNone) return error;
    error = profile_.WriteString(section, key, value);
  }
  return error == ProfileError::kNone ? profile_.Save(path_) : error;
}

}  // namespace kelvane
