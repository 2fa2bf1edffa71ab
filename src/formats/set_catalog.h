#pragma once
// The set catalog of a separate split: one section per source file with its set identity, size,
// number of volumes and the disks that hold them. A profile file whose first line is
// "[Kelvane Scenario]".

#include <cstdint>
#include <filesystem>
#include <string>

#include "formats/profile_file.h"
#include "formats/time_stamp.h"

namespace kelvane {

inline constexpr char kCatalogSection[] = "Kelvane Scenario";
inline constexpr char kCatalogExtension[] = ".qzc";

struct CatalogItem {
  int number = 0;  // 1-based position of the source in the run
  TTimeStamp splitStamp;
  std::string fileName;  // without folder
  std::int64_t fileSize = 0;
  int numberOfVolumes = 0;
  std::string residesDisks;  // "3,4,5"; "1" on a fixed drive
};

// Writes a catalog as a split goes on. Every call leaves the file complete on disk.
class SetCatalogWriter {
 public:
  // Starts the catalog in `path` with the set name.
  ProfileError Begin(const std::filesystem::path& path, const std::string& setName);
  // Records how many items were handled so far and the item's section.
  ProfileError AddItem(int numberOfSections, const CatalogItem& item);

 private:
  std::filesystem::path path_;
  ProfileFile profile_;
};

}  // namespace kelvane
