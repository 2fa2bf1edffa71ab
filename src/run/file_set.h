#pragma once
// One entry of the source list: a file to split, a volume or a set-catalog item to combine.

#include <cstdint>
#include <string>

namespace kelvane {

// What a source file is; decides whether the list splits or combines.
enum SourceKind : std::int32_t {
  KindUnclassified = 0,  // not probed yet, or could not be opened
  KindPlainFile = 1,
  KindVolume = 3,
  KindCatalogItem = 4,
  KindCatalog = 5,
  KindSelfJoiningVolume = 6,
  KindRecoveryRecord = 7,
  KindNotRegular = 8,  // a pipe, a device, a socket: nothing to split or combine; never kept
  KindMissing = 9,     // a name that stands for no file; never kept
  KindFolder = 10,     // a name that stands for a folder; never kept
  KindLoneParity = 11,  // a set's parity file with no volume of the set beside it; never kept
  KindRemoved = -1,    // marked for removal while the list is being classified
};

struct FileSet {
  // The set's identity: TVolumeInfo::SplitStamp as TimeStampAsInt64 gives it; 0 for other files.
  std::int64_t SplitStamp = 0;
  std::string FileName;  // full file name
  std::int64_t FileSize = 0;
  std::int64_t SetSize = 0;  // TVolumeInfo::SetSize for volumes; 0 for other files
  std::int32_t Kind = KindUnclassified;
  std::string ResidesOn;  // set-catalog items only

  bool operator==(const FileSet&) const = default;
};

}  // namespace kelvane
