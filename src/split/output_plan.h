#pragma once
// Every name a split will write, worked out before the first byte is written: outputs of one run
// never collide with each other or with the run's own sources, and every volume has room for its
// records, a piece header and data.

#include <cstdint>
#include <string>
#include <vector>

#include "formats/volume_names.h"
#include "run/failure.h"
#include "shell/file_system.h"

namespace kelvane {

struct SplitJobShape {
  SplitType type = SplitType::Solid;
  std::string setName;      // solid and recovery sets
  std::string destination;  // ends in a separator
  bool uuencode = false;
  std::int64_t maxVolumeSize = 0;
  std::int64_t stubSize = 0;                    // 0 unless the sets are self-joining
  StubFormat stubFormat = StubFormat::Windows;  // what the first volume is named after
};

// The name of the set a source goes into: the set name of a solid split, the source's file name
// for a separate split, a short name built only from characters that are safe everywhere (the
// combine batch file included) for a binary split.
std::string SetNameFor(const SplitJobShape& shape, const std::string& sourcePath);

struct OutputPlan {
  std::int64_t headerReserve = 0;  // room a full drive keeps for the next piece header
};

// A file the run reads besides its sources, such as the self-joining stub.
struct OtherInput {
  std::string path;
  std::string description;  // "the self-joining stub"
};

// `sources` are the files whose data go into the volumes (for recovery volumes, the intact file).
// The failure says why the split may not go ahead.
Result<OutputPlan> PlanOutputs(const SplitJobShape& shape, const std::vector<std::string>& sources,
                               FileSystem& files, const std::vector<OtherInput>& otherInputs = {});

// One item of a split as the volumes will hold it: a source file, or a range of recovery data.
struct PlannedItem {
  std::string path;         // the source (the set's name for a separate or binary split)
  std::int64_t size = 0;    // bytes it puts into the volumes
  std::int64_t header = 0;  // bytes of the header of each of its pieces (0 in a binary split)
};

// The final names the split writes into a folder with room to spare, in the order it writes them:
// every volume (the first of a self-joining set as its program), or the uuencoded parts that
// stand for them, and the set catalog or the batch files. A drive that runs out of room, a
// Location that moves the run or a skipped source changes the names: such names are looked at
// when the split gets to them.
std::vector<std::string> PlannedOutputNames(const SplitJobShape& shape,
                                            const std::vector<PlannedItem>& items);

}  // namespace kelvane
