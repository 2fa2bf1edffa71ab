#pragma once
// The set catalog of a separate split: one section per source file with its set identity, size,
// number of volumes and the disks that hold them. A profile file whose first line is
// "[Kelvane Scenario]".

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

// Builds a catalog in memory as a split goes on; the split publishes Text() beside the volumes
// when the set is done, as it publishes a volume.
class SetCatalogWriter {
 public:
  // Starts the catalog with the set name.
  ProfileError Begin(const std::string& setName);
  // Records how many items were handled so far and the item's section.
  ProfileError AddItem(int numberOfSections, const CatalogItem& item);
  std::string Text() const { return profile_.Serialize(); }

 private:
  ProfileFile profile_;
};

// One usable section of a catalog as read.
struct CatalogEntry {
  int section = 0;          // the section's number
  std::int64_t itemId = 0;  // the set's SplitStamp as one number
  std::string itemPath;     // the catalog's folder + "/" + the file name
  std::int64_t itemSize = 0;
  int itemVolumes = 0;
  std::string itemDisks;  // the disks that hold the item's volumes, "3,4,5"
};

struct CatalogContents {
  bool readable = false;  // the file exists and could be read
  bool tooNew = false;    // written by a later version: nothing else was read
  std::string setName;
  std::vector<CatalogEntry> items;  // in section order
  // The numbers of sections that are there but cannot be used (see ReadSetCatalog): their files
  // cannot be restored.
  std::vector<int> unusableSections;
};

// The newest catalog version this reader understands.
inline constexpr double kCatalogVersion = 2.03;

// Reads a catalog. A missing or non-numeric "Version" counts as 2.03; a section is kept only when
// its "ID" is a number, its "Filename" is a plain file name (the catalog cannot point outside its
// own folder), its "Filesize" and "NumberOfVolumes" are positive and its "ResidesDisks" is not
// empty. Only sections 1 to "NumberOfSections" that exist in the file are looked at, so the time
// taken depends on the file, never on that number.
CatalogContents ReadSetCatalog(const std::filesystem::path& path);

// The first volume of an item's set: its path with the extension replaced by ".s1".
std::string FirstVolumeOf(const CatalogEntry& entry);

}  // namespace kelvane
