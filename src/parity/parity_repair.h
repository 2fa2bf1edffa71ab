#pragma once
// Finding a set's parity files, telling which volumes are missing or damaged and whether the
// parity covers it, and rebuilding those volumes byte for byte.
//
// Every block is checked against the CRC-32 the parity files carry, parity blocks included: a
// damaged or foreign parity file is passed over with a notice, never used to "repair" good data
// into bad, and a rebuilt block is kept only when it matches its CRC.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "parity/parity_format.h"
#include "shell/file_system.h"

namespace kelvane {

// The parity files found beside a volume, all of one set.
struct ParitySet {
  std::string folder;    // with its trailing separator
  std::string baseName;  // the volumes' name without extension
  ParityLayout layout;
  std::map<int, std::string> shards;  // stripe * n + shard -> path of its parity file
  std::map<int, std::vector<std::uint32_t>> shardCrcs;  // the same keys: its blocks' CRCs
  std::vector<std::string> notices;                     // parity files passed over, and why

  bool Usable() const { return !shards.empty(); }
};

// The SplitStamp of the set a volume belongs to, from the volume's own records (behind a stub
// too); nothing for a file that reads as no volume.
std::optional<std::int64_t> SetStampOf(FileSystem& files, const std::string& volumePath);

// The parity files of the set `volumePath` belongs to (by name: NAME.kvparK beside it). With
// `splitStamp`, files of another set are passed over with a notice. Not Usable when none is.
ParitySet FindParity(FileSystem& files, const std::string& volumePath,
                     std::optional<std::int64_t> splitStamp = std::nullopt);

struct VolumeCondition {
  enum class State { kIntact, kMissing, kDamaged };
  State state = State::kIntact;
  std::vector<std::int64_t> badBlocks;  // damaged: the blocks that fail their CRC (or are cut off)
};

struct ParityAssessment {
  std::vector<VolumeCondition> volumes;        // as the layout lists them
  std::map<int, std::vector<bool>> badParity;  // shard key -> bad blocks of that parity file
  bool repairable = true;                      // every bad block has enough parity to rebuild it
  // Beyond what the parity covers: how many more parity shards the worst stripe would have
  // needed (0 when repairable).
  int parityShort = 0;
  std::int64_t damagedBlocks = 0;  // blocks failing their CRC in volumes that are there

  bool Intact() const;
  std::vector<int> VolumesToRebuild() const;  // missing or damaged, by index
};

// Reads every volume and parity block once and checks it. `goOn` as in WriteParity.
ParityAssessment AssessSet(FileSystem& files, const ParitySet& set,
                           const std::function<bool()>& goOn = {});
// What the names and sizes alone tell, reading nothing: volumes missing, cut short or too long
// (their blocks past the end lost). Parity files that are there count as good; a rebuild from
// this checks every block it makes, so bad data it did not see ends in an error, not in a file.
ParityAssessment GlanceAtSet(FileSystem& files, const ParitySet& set);

struct RebuildResult {
  std::vector<int> rebuilt;  // volume indices now whole at their names
  std::string error;         // empty when every volume asked for was rebuilt
};

// Where rebuilt volumes go: beside the others (a missing one under its own name, which must be
// free; a damaged one in place of the file there only when `replaceDamaged` says so), or into
// another folder under their own names (which must be free there).
struct RebuildTarget {
  std::string folder;  // empty: the set's own folder
  bool replaceDamaged = false;
};

// Rebuilds the volumes `which` (missing or damaged, as `assessment` found them). Nothing is
// published that fails its CRCs.
RebuildResult RebuildVolumes(FileSystem& files, const ParitySet& set,
                             const ParityAssessment& assessment, const std::vector<int>& which,
                             const RebuildTarget& target, const std::function<bool()>& goOn = {});

// Mends single blocks of a set's volumes from its parity as they are read: for a combine that
// reads a set whose volumes all look whole, so that damage nobody looked for costs no extra pass.
// Safe to use from several threads.
class BlockMender {
 public:
  BlockMender(FileSystem& files, ParitySet set);
  ~BlockMender();
  BlockMender(const BlockMender&) = delete;
  BlockMender& operator=(const BlockMender&) = delete;

  const ParitySet& Set() const { return set_; }
  // `bytes` holds block `block` of volume `volume` (its index) as read, as long as the volume's
  // block is. True when it matches its CRC or was mended in place from the other volumes and the
  // parity of its row; false when the parity cannot mend it (the bytes stay as they were).
  bool Mend(int volume, std::int64_t block, std::uint8_t* bytes);
  // Blocks mended so far, by volume index.
  std::map<int, std::int64_t> Mended() const;

 private:
  struct State;
  FileSystem& files_;
  ParitySet set_;
  std::unique_ptr<State> state_;
};

}  // namespace kelvane
