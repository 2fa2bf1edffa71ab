#pragma once
// Parity for the sets a split writes: each set (a separate split writes one per file) gets its own
// parity files beside its volumes. The parity is made on a thread of its own while the split goes
// on: each volume is added once the split has put the next one in place (only the last volume of
// a set may still change after that, when it is marked as the last), and the volumes left are
// added once the split has ended.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "settings/options.h"
#include "shell/file_system.h"

namespace kelvane {

// Why a split with these settings cannot have parity, in words for the user; empty when it can.
// `removableDestination`: the volumes go onto removable disks.
std::string ParityRefusal(const TSettingsRecord& settings, bool removableDestination);

// The volumes of a run grouped by set (the same name without extension), in their order.
std::vector<std::vector<std::string>> VolumeSets(const std::vector<std::string>& volumes);

struct SplitParityReport {
  std::vector<std::string> files;  // every parity file written
  std::int64_t bytes = 0;
  int leastPerStripe = 0;  // the smallest N any set got: what every set survives
  std::vector<std::string> problems;
};

// The split's file system, which tells the parity of every file the split puts in place.
class ParityAlongside {
 public:
  // `parity`: "N" or "P%" of a set's planned volumes, which `plannedVolumes` gives for the set's
  // path without extension. `goOn` as ParityEncoder's.
  ParityAlongside(FileSystem& files, std::string parity,
                  std::function<int(const std::string& basePath)> plannedVolumes,
                  std::function<bool()> goOn);
  ~ParityAlongside();  // stops and joins the thread; unfinished parity files are discarded
  ParityAlongside(const ParityAlongside&) = delete;
  ParityAlongside& operator=(const ParityAlongside&) = delete;

  // What the split writes through.
  FileSystem& Files();

  // Once the split has ended with these volumes (SplitReport::volumes): the last volumes are
  // added and every set's files written. A set whose volumes came otherwise than foreseen has its
  // parity made from the volumes as they are.
  SplitParityReport Finish(const std::vector<std::string>& volumes);

 private:
  class Pipeline;
  std::unique_ptr<Pipeline> pipeline_;
};

// The parity of sets that are written already: their volumes read once, in order.
SplitParityReport AddParityToSets(FileSystem& files, const std::vector<std::string>& volumes,
                                  std::string_view parity, const std::function<bool()>& goOn);

}  // namespace kelvane
