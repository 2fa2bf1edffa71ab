/*
 * Finds the parity files beside a volume set, works out which blocks of the volumes and parity
 * shards are bad, and rebuilds them. FindParity builds a ParitySet: one layout that every accepted
 * parity file agrees on, plus each shard's path and block CRCs under the key stripe * n + shard.
 * AssessSet (every block read) or GlanceAtSet (sizes only) turns that set into a ParityAssessment.
 * RebuildVolumes needs that assessment to choose, row by row, which shards to read and which to
 * decode. BlockMender instead repairs single blocks as they are read, keeping its opened files and
 * a count of mended blocks behind one mutex.
 */
#include "parity/parity_repair.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "formats/volume_names.h"
#include "formats/volume_walker.h"
#include "parity/parity_code.h"

namespace kelvane {
namespace {

constexpr std::int64_t kRowsPerRun = 16;  // rows decoded at once: up to 1 MiB per shard
// A rebuilding lane's buffers together: runs of wide stripes are shorter.
constexpr std::int64_t kLaneBytes = std::int64_t{32} << 20;

// Reads a file block by block and says which blocks fail their CRC (or are cut off).
std::vector<bool> CheckBlocks(File* file, std::int64_t start, std::int64_t size,
                              const std::vector<std::uint32_t>& crcs) {
  // Every block starts bad, so a null file, a CRC list of the wrong length or a failed seek marks
  // all of them bad; a size of zero gives an empty list.
  const auto blocks = static_cast<std::size_t>(BlockCount(size));
  std::vector<bool> bad(blocks, true);
  if (file == nullptr || crcs.size() != blocks || !file->Seek(start)) return bad;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kParityBlockSize));
  for (std::size_t block = 0; block < blocks; ++block) {
    const std::int64_t length = BlockLength(size, static_cast<std::int64_t>(block));
    if (!ReadFully(*file, buffer.data(), length)) break;  // the rest stays bad
    // A short final block is checked over its own length, as BlockLength gives it.
    bad[block] = BlockCrc(buffer.data(), length) != crcs[block];
  }
  return bad;
}

// An empty callback never asks to stop.
bool StopAsked(const std::function<bool()>& goOn) { return goOn && !goOn(); }

// What one stripe's rows need: for each shard (data first) whether its block is good.
struct RowPattern {
  // available has k + n entries, data shards first; wanted holds indices within the stripe, not
  // set-wide volume numbers. Equality of both fields is what lets rows share one run and one
  // decoder.
  std::vector<bool> available;
  std::vector<int> wanted;  // data shards to decode in this row
  friend bool operator==(const RowPattern&, const RowPattern&) = default;
};

}  // namespace

// Gives nothing when the volume cannot be opened or its header cannot be read; otherwise its
// SplitStamp, as the integer that parity headers record.
std::optional<std::int64_t> SetStampOf(FileSystem& files, const std::string& volumePath) {
  std::string why;
  const std::unique_ptr<File> file = files.Open(volumePath, OpenMode::Read, &why);
  TVolumeInfo info;
  if (!file || !ReadVolumeHeader(*file, info)) return std::nullopt;
  return TimeStampAsInt64(info.SplitStamp);
}

ParitySet FindParity(FileSystem& files, const std::string& volumePath,
                     std::optional<std::int64_t> splitStamp) {
  ParitySet set;
  set.folder = std::string(FolderPart(volumePath));
  // Only file names that are parity names of this base are opened.
  set.baseName = std::string(NamePart(ReplaceExtension(volumePath, "")));
  bool found = false;
  for (const std::string& name : files.ListFiles(set.folder)) {
    if (!ParityFileNumber(name, set.baseName)) continue;
    const std::string path = set.folder + name;
    std::string why;
    std::unique_ptr<File> file = files.Open(path, OpenMode::Read, &why);
    std::optional<ParityHeader> header;
    if (file) header = ReadParityHeader(*file, &why);
    if (!header) {
      // Each file passed over leaves a notice with its path and reason, and the search goes on.
      set.notices.push_back(path + " " + why + ": passed over");
      continue;
    }
    const bool plainNames = std::all_of(
        header->layout.volumes.begin(), header->layout.volumes.end(),
        [&](const ParityVolume& volume) { return IsPlainVolumeName(volume.name, set.baseName); });
    if (!plainNames) {
      set.notices.push_back(path + " names files that are not volumes of this set: passed over");
      continue;
    }
    // Without a splitStamp, a parity file of this base from any set is accepted, as long as it
    // agrees with the first one accepted.
    if (splitStamp && header->layout.splitStamp != *splitStamp) {
      set.notices.push_back(path + " belongs to another set: passed over");
      continue;
    }
    // The comparison covers every volume's name, size and block CRCs, so a file that differs in
    // any of them is set aside; which file sets the layout depends on the listing's order.
    if (found && !(header->layout == set.layout)) {
      set.notices.push_back(path + " does not agree with the other parity files: passed over");
      continue;
    }
    // The key is taken from the header before its layout is moved out on the next line.
    const int key = header->stripe * header->layout.parityPerStripe + header->shard;
    if (!found) set.layout = std::move(header->layout);
    found = true;
    // A second file claiming the same stripe and shard is ignored without a notice; shards and
    // shardCrcs always receive a key together.
    if (set.shards.emplace(key, path).second)
      set.shardCrcs.emplace(key, std::move(header->shardCrcs));
  }
  // When no file is accepted, the layout keeps zero volumes and zero stripes.
  return set;
}

// True also for a set with no volumes.
bool ParityAssessment::Intact() const {
  return std::all_of(volumes.begin(), volumes.end(), [](const VolumeCondition& volume) {
    return volume.state == VolumeCondition::State::kIntact;
  });
}

// Ascending indices of every volume that is missing or damaged.
std::vector<int> ParityAssessment::VolumesToRebuild() const {
  std::vector<int> which;
  for (std::size_t v = 0; v < volumes.size(); ++v) {
    if (volumes[v].state != VolumeCondition::State::kIntact) which.push_back(static_cast<int>(v));
  }
  return which;
}

namespace {

// Which blocks of each volume and parity shard are bad: read and checked, or (a quick look) only
// what the names and sizes tell.
ParityAssessment Assess(FileSystem& files, const ParitySet& set, bool readBlocks,
                        const std::function<bool()>& goOn) {
  const ParityLayout& layout = set.layout;
  const int n = layout.parityPerStripe;
  ParityAssessment assessment;
  // Kept for missing volumes too, all bad, so the row count below treats them as lost.
  std::vector<std::vector<bool>> badRows;  // per volume, per block
  for (const ParityVolume& volume : layout.volumes) {
    VolumeCondition condition;
    const auto blocks = static_cast<std::size_t>(BlockCount(volume.size));
    std::vector<bool> bad(blocks, true);
    const std::string path = set.folder + volume.name;
    const FileIdentity identity = files.Identify(path);
    // -1 stands for a file that does not exist.
    const std::int64_t size = identity.exists ? identity.size : -1;
    std::string why;
    const std::unique_ptr<File> file =
        readBlocks && size >= 0 ? files.Open(path, OpenMode::Read, &why) : nullptr;
    // When blocks are read, a file that exists but cannot be opened counts as missing.
    if (size < 0 || (readBlocks && !file)) {
      condition.state = VolumeCondition::State::kMissing;
    } else if (readBlocks) {
      // When a stop is asked before the check, every block stays marked bad.
      if (!StopAsked(goOn)) bad = CheckBlocks(file.get(), 0, volume.size, volume.blockCrcs);
    } else {
      // Only what lies beyond a short file is known to be lost.
      for (std::size_t block = 0; block < blocks; ++block) {
        // For a 200000-byte volume whose file has 100000 bytes: block 0 ends at 65536 and is kept,
        // while blocks 1, 2 and 3 end at 131072, 196608 and 200000 and are counted lost.
        const std::int64_t end =
            std::min(static_cast<std::int64_t>(block + 1) * kParityBlockSize, volume.size);
        bad[block] = end > size;
      }
    }
    // A missing volume records no bad blocks and adds none to damagedBlocks; RebuildVolumes treats
    // all its rows as bad.
    if (condition.state != VolumeCondition::State::kMissing) {
      for (std::size_t block = 0; block < bad.size(); ++block) {
        if (bad[block]) condition.badBlocks.push_back(static_cast<std::int64_t>(block));
      }
      // A file longer than the volume was has something after it that does not belong.
      if (!condition.badBlocks.empty() || size != volume.size) {
        condition.state = VolumeCondition::State::kDamaged;
      }
      assessment.damagedBlocks += static_cast<std::int64_t>(condition.badBlocks.size());
    }
    badRows.push_back(std::move(bad));
    assessment.volumes.push_back(std::move(condition));
  }

  for (int stripe = 0; stripe < layout.stripes; ++stripe) {
    const std::int64_t shardLength = layout.ShardLength(stripe);
    // Parity rows run to the longest volume's block count; shorter volumes have fewer entries in
    // badRows, which is why row < bad.size() is checked below.
    const auto rows = static_cast<std::size_t>(BlockCount(shardLength));
    for (int shard = 0; shard < n; ++shard) {
      const int key = stripe * n + shard;
      const auto found = set.shards.find(key);
      // A quick look takes a parity file that is there as good: what it gives is checked anyway.
      std::vector<bool> bad(rows, found == set.shards.end() || readBlocks);
      if (found != set.shards.end() && readBlocks && !StopAsked(goOn)) {
        std::string why;
        std::unique_ptr<File> file = files.Open(found->second, OpenMode::Read, &why);
        // at() relies on FindParity storing a CRC list under every key it stores a path for.
        bad = CheckBlocks(file.get(), kParityShardOffset, shardLength, set.shardCrcs.at(key));
      }
      assessment.badParity.emplace(key, std::move(bad));
    }
    // Each row can lose as many data blocks as it has good parity blocks.
    for (std::size_t row = 0; row < rows; ++row) {
      int lost = 0;
      for (int v = layout.StripeBegin(stripe); v < layout.StripeEnd(stripe); ++v) {
        const std::vector<bool>& bad = badRows[static_cast<std::size_t>(v)];
        if (row < bad.size() && bad[row]) ++lost;
      }
      int good = 0;
      for (int shard = 0; shard < n; ++shard) {
        if (!assessment.badParity[stripe * n + shard][row]) ++good;
      }
      // A row with three lost data blocks and one good parity block is short by two; parityShort
      // keeps the largest shortfall of any row.
      if (lost > good) {
        assessment.repairable = false;
        assessment.parityShort = std::max(assessment.parityShort, lost - good);
      }
    }
  }
  return assessment;
}

}  // namespace

ParityAssessment AssessSet(FileSystem& files, const ParitySet& set,
                           const std::function<bool()>& goOn) {
  return Assess(files, set, true, goOn);
}

ParityAssessment GlanceAtSet(FileSystem& files, const ParitySet& set) {
  return Assess(files, set, false, {});
}

RebuildResult RebuildVolumes(FileSystem& files, const ParitySet& set,
                             const ParityAssessment& assessment, const std::vector<int>& which,
                             const RebuildTarget& target, const std::function<bool()>& goOn) {
  // An empty target folder, or the set's own folder, means writing beside the originals.
  const bool inPlace = target.folder.empty() || target.folder == set.folder;
  const std::string outputFolder = inPlace ? set.folder : target.folder;
  RebuildResult result;
  const ParityLayout& layout = set.layout;
  const int n = layout.parityPerStripe;
  // Rows past a volume's end are never bad, since those bytes are the zero padding. A missing
  // volume is bad in all its rows; otherwise badBlocks, filled in ascending order by Assess, is
  // searched.
  const auto isBad = [&](int volume, std::int64_t row) {
    const VolumeCondition& condition = assessment.volumes[static_cast<std::size_t>(volume)];
    if (row >= BlockCount(layout.volumes[static_cast<std::size_t>(volume)].size)) return false;
    if (condition.state == VolumeCondition::State::kMissing) return true;
    return std::binary_search(condition.badBlocks.begin(), condition.badBlocks.end(), row);
  };
  // A damaged volume that may not replace the file in place is not made at all.
  std::set<int> wantedVolumes;
  for (const int volume : which) {
    const bool damaged = assessment.volumes[static_cast<std::size_t>(volume)].state ==
                         VolumeCondition::State::kDamaged;
    // In place without replaceDamaged, only missing volumes are made; in another folder, damaged
    // ones are written as new files too.
    if (!(inPlace && damaged && !target.replaceDamaged)) wantedVolumes.insert(volume);
  }

  for (int stripe = 0; stripe < layout.stripes; ++stripe) {
    const int begin = layout.StripeBegin(stripe);
    // k is this stripe's own width, smaller for a short last stripe; the code and the shard
    // numbering below use it.
    const int k = layout.StripeEnd(stripe) - begin;
    std::vector<int> targets;  // volume indices of this stripe to rebuild
    for (int v = begin; v < begin + k; ++v) {
      if (wantedVolumes.count(v) != 0) targets.push_back(v);
    }
    if (targets.empty()) continue;

    // Shard numbers 0 .. k - 1 are the stripe's volumes and k .. k + n - 1 its parity shards; an
    // empty path means that parity file was not found.
    const auto shardPath = [&](int shard) -> std::string {
      if (shard < k)
        return set.folder + layout.volumes[static_cast<std::size_t>(begin + shard)].name;
      const auto found = set.shards.find(stripe * n + (shard - k));
      return found != set.shards.end() ? found->second : std::string();
    };
    const auto shardSize = [&](int shard) {
      return shard < k ? layout.volumes[static_cast<std::size_t>(begin + shard)].size
                       : layout.ShardLength(stripe);
    };
    const auto shardStart = [&](int shard) {
      return shard < k ? std::int64_t{0} : kParityShardOffset;
    };
    // A parity block is usable only if its file was found and the assessment marked its row good.
    const auto shardGood = [&](int shard, std::int64_t row) {
      if (shard < k) return !isBad(begin + shard, row);
      const auto bad = assessment.badParity.find(stripe * n + (shard - k));
      return !shardPath(shard).empty() && bad != assessment.badParity.end() &&
             !bad->second[static_cast<std::size_t>(row)];
    };

    struct Output {
      int volume;
      std::unique_ptr<PendingFile> file;
    };
    std::vector<Output> outputs;
    // Every output of the stripe is begun before any decoding; on a failure, volumes of earlier
    // stripes that were already put in place stay, and they are listed in rebuilt.
    for (const int volume : targets) {
      const std::string path = outputFolder + layout.volumes[static_cast<std::size_t>(volume)].name;
      std::string why;
      std::unique_ptr<PendingFile> file = files.BeginOutput(path, false, &why);
      if (!file) {
        result.error = path + ": " + why;
        return result;
      }
      outputs.push_back({volume, std::move(file)});
    }

    const StripeCode code(k, n);
    const std::int64_t rows = BlockCount(layout.ShardLength(stripe));
    const auto patternOf = [&](std::int64_t row) {
      RowPattern pattern;
      pattern.available.resize(static_cast<std::size_t>(k + n));
      for (int shard = 0; shard < k + n; ++shard) {
        pattern.available[static_cast<std::size_t>(shard)] = shardGood(shard, row);
      }
      // Only targets that are bad in the row are decoded. A target's good rows are copied from its
      // own file in rebuildRun, and rows past its end read as zeros.
      for (const int volume : targets) {
        if (isBad(volume, row)) pattern.wanted.push_back(volume - begin);
      }
      return pattern;
    };
    // Rows that share a pattern are rebuilt together, a run of them at a time; a pattern's
    // decoder is made once (for wide stripes that inversion is the costly part).
    struct Run {
      std::int64_t row = 0;
      std::int64_t count = 0;
      const RowPattern* pattern = nullptr;
      const StripeCode::Decoder* decoder = nullptr;  // none: nothing to decode in these rows
    };
    // A list, so the pointers that Runs hold into it stay valid as patterns are added; the search
    // through it is linear.
    std::list<std::pair<RowPattern, std::optional<StripeCode::Decoder>>> decoders;
    // k = 200 with 3 targets gives 32 MiB / (64 KiB * 203) = 2 rows a run; k = 10 with one target
    // gives 46, clamped to 16.
    const std::int64_t rowsPerRun = std::clamp<std::int64_t>(
        kLaneBytes / (kParityBlockSize * (k + static_cast<std::int64_t>(targets.size()))), 1,
        kRowsPerRun);
    const std::int64_t runBytes = rowsPerRun * kParityBlockSize;
    const auto planRun = [&](std::int64_t row) -> std::optional<Run> {
      RowPattern pattern = patternOf(row);
      std::int64_t count = 1;
      while (count < rowsPerRun && row + count < rows && patternOf(row + count) == pattern) ++count;
      auto known = std::find_if(decoders.begin(), decoders.end(),
                                [&](const auto& entry) { return entry.first == pattern; });
      if (known == decoders.end()) {
        std::optional<StripeCode::Decoder> decoder;
        if (!pattern.wanted.empty()) {
          decoder = code.DecoderFor(pattern.available, pattern.wanted);
          if (!decoder) {
            // Volumes are numbered from 1 in the message.
            result.error = "volume " + std::to_string(pattern.wanted.front() + begin + 1) +
                           " cannot be rebuilt: too few good parity blocks";
            return std::nullopt;
          }
        }
        decoders.emplace_back(std::move(pattern), std::move(decoder));
        known = std::prev(decoders.end());
      }
      return Run{row, count, &known->first, known->second ? &*known->second : nullptr};
    };

    // Two lanes rebuild a run each at once, on threads of their own and through files of their
    // own, while the two runs before them are written; every block made is checked first.
    struct Lane {
      std::vector<std::unique_ptr<File>> shards;     // k + n, opened as they are needed
      std::vector<std::vector<std::uint8_t>> in;     // the survivors' bytes of the run
      std::vector<std::vector<std::uint8_t>> bytes;  // each target's bytes of the run
      std::string error;
    };
    // Reads one shard's rows for a run, zero-filling whatever lies past the shard's size, as the
    // encoding pads. For a 100000-byte volume and a run of rows 1 and 2, it reads 34464 bytes at
    // offset 65536 and zeros the other 96608. Each lane opens a shard once and keeps it open; a
    // shard with nothing in the run is never opened.
    const auto readShard = [&](Lane& lane, int shard, const Run& run, std::uint8_t* into) {
      const std::int64_t offset = run.row * kParityBlockSize;
      const std::int64_t length = run.count * kParityBlockSize;
      const std::int64_t present = std::clamp<std::int64_t>(shardSize(shard) - offset, 0, length);
      std::unique_ptr<File>& file = lane.shards[static_cast<std::size_t>(shard)];
      if (present > 0 && !file && !shardPath(shard).empty()) {
        std::string why;
        file = files.Open(shardPath(shard), OpenMode::Read, &why);
      }
      // A shard that has bytes in the run but no file, or a failed seek or read, fails the run.
      if (present > 0 && (file == nullptr || !file->Seek(shardStart(shard) + offset) ||
                          !ReadFully(*file, into, present))) {
        return false;
      }
      std::memset(into + present, 0, static_cast<std::size_t>(length - present));
      return true;
    };
    const auto rebuildRun = [&](const Run& run, Lane& lane) {
      if (run.decoder != nullptr) {
        // Survivors are read in the decoder's order, which Decode takes them in.
        std::vector<const std::uint8_t*> survivors;
        for (std::size_t s = 0; s < run.decoder->Survivors().size(); ++s) {
          if (!readShard(lane, run.decoder->Survivors()[s], run, lane.in[s].data())) {
            lane.error = "a volume or parity file could not be read";
            return false;
          }
          survivors.push_back(lane.in[s].data());
        }
        std::vector<std::uint8_t*> decoded;
        // Decoded output goes straight into the targets' buffers, in the order of pattern.wanted.
        for (const int wanted : run.pattern->wanted) {
          const auto at = std::find(targets.begin(), targets.end(), wanted + begin);
          decoded.push_back(lane.bytes[static_cast<std::size_t>(at - targets.begin())].data());
        }
        // The whole run is decoded even where shards end early, since their zero padding is part
        // of the code.
        run.decoder->Decode(run.count * kParityBlockSize, survivors.data(), decoded.data());
      }
      for (std::size_t t = 0; t < targets.size(); ++t) {
        const ParityVolume& volume = layout.volumes[static_cast<std::size_t>(targets[t])];
        const auto& wanted = run.pattern->wanted;
        // A target not wanted here is good in these rows, so it is read from its own file.
        if (std::find(wanted.begin(), wanted.end(), targets[t] - begin) == wanted.end() &&
            !readShard(lane, targets[t] - begin, run, lane.bytes[t].data())) {
          lane.error = volume.name + " could not be read";
          return false;
        }
        // Every block of every target is checked against its recorded CRC before anything is
        // written; the check stops at the volume's end, where the buffer holds only padding.
        for (std::int64_t r = run.row; r < run.row + run.count; ++r) {
          const std::int64_t blockLength = BlockLength(volume.size, r);
          if (blockLength == 0) break;
          const std::uint8_t* block = lane.bytes[t].data() + (r - run.row) * kParityBlockSize;
          if (BlockCrc(block, blockLength) != volume.blockCrcs[static_cast<std::size_t>(r)]) {
            lane.error = volume.name + ": block " + std::to_string(r) +
                         " does not match its CRC once rebuilt; nothing was replaced";
            return false;
          }
        }
      }
      return true;
    };
    // Each lane has its own open files and buffers. computed holds buffers of the same sizes,
    // swapped with the lane's after each round, so one set is filled while the other is written.
    Lane lanes[2];
    std::vector<std::vector<std::uint8_t>> computed[2];  // each lane's runs before, to write
    for (int l = 0; l < 2; ++l) {
      lanes[l].shards.resize(static_cast<std::size_t>(k + n));
      // in holds k buffers, since a decoder always takes k survivors.
      lanes[l].in.assign(static_cast<std::size_t>(k),
                         std::vector<std::uint8_t>(static_cast<std::size_t>(runBytes)));
      lanes[l].bytes.assign(targets.size(),
                            std::vector<std::uint8_t>(static_cast<std::size_t>(runBytes)));
      computed[l] = lanes[l].bytes;
    }
    Run computedRuns[2];
    int computedCount = 0;
    // Writes the last round's runs in lane order, which is row order, so each output grows
    // sequentially, stopping at the volume's size. A 100000-byte volume and a run of rows 0 and 1
    // give 100000 bytes; a run starting at row 2 gives a negative length and writes nothing.
    const auto writeComputed = [&] {
      for (int l = 0; l < computedCount; ++l) {
        const Run& run = computedRuns[l];
        for (std::size_t t = 0; t < outputs.size(); ++t) {
          const ParityVolume& volume = layout.volumes[static_cast<std::size_t>(targets[t])];
          const std::int64_t end = std::min(volume.size, (run.row + run.count) * kParityBlockSize);
          const std::int64_t length = end - run.row * kParityBlockSize;
          if (length > 0 && !WriteFully(*outputs[t].file, computed[l][t].data(), length)) {
            result.error = outputs[t].file->FinalPath() + ": cannot be written";
            return false;
          }
        }
      }
      computedCount = 0;
      return true;
    };
    // The loop goes on after the rows are used up while results still wait, so the last round
    // plans no run and only writes.
    for (std::int64_t row = 0; row < rows || computedCount > 0;) {
      if (StopAsked(goOn)) {
        result.error = "stopped";
        return result;
      }
      Run runs[2];
      int count = 0;
      for (; count < 2 && row < rows; ++count) {
        const std::optional<Run> run = planRun(row);
        // planRun has already set the error, and no thread of this round has started yet.
        if (!run) return result;
        runs[count] = *run;
        row += run->count;
      }
      bool ok[2] = {true, true};
      std::thread atWork[2];
      for (int l = 0; l < count; ++l) {
        // Each thread touches only its own lane, its run and its ok slot.
        atWork[l] = std::thread([&, l] { ok[l] = rebuildRun(runs[l], lanes[l]); });
      }
      // The main thread writes the previous round while the lanes work.
      const bool written = writeComputed();
      // Every thread is joined before any return: destroying a joinable std::thread ends the
      // program, and the lambdas refer to this function's locals.
      for (std::thread& lane : atWork) {
        if (lane.joinable()) lane.join();
      }
      if (!written) return result;
      for (int l = 0; l < count; ++l) {
        if (!ok[l]) {
          result.error = lanes[l].error;
          return result;
        }
        // The swap hands the just-filled buffers to writeComputed and gives the lane the written
        // ones to reuse.
        std::swap(lanes[l].bytes, computed[l]);
        computedRuns[l] = runs[l];
      }
      computedCount = count;
    }

    // Outputs are put in place only after every run of the stripe has been checked and written.
    for (Output& output : outputs) {
      const VolumeCondition& condition =
          assessment.volumes[static_cast<std::size_t>(output.volume)];
      PublishRule rule;
      // Replacing in place takes the key of the file found there now; anything but a regular file
      // there stops the rebuild.
      if (inPlace && condition.state == VolumeCondition::State::kDamaged) {
        const NameState there = files.Inspect(output.file->FinalPath());
        if (there.kind != NameState::Kind::kRegular) {
          result.error = output.file->FinalPath() + ": not a plain file; not replaced";
          return result;
        }
        rule.replacing = there.key;
      }
      if (output.file->Publish(rule) != OutputResult::kOk) {
        result.error = output.file->FinalPath() + ": could not be put in place";
        return result;
      }
      // A self-joining set's first volume is a program: a new copy runs like the one lost.
      const std::string& path = output.file->FinalPath();
      if (!rule.replacing && (path.ends_with(SelfJoiningExtension(StubFormat::Elf)) ||
                              path.ends_with(SelfJoiningExtension(StubFormat::Windows)))) {
        files.MakeExecutable(path);
      }
      result.rebuilt.push_back(output.volume);
    }
  }
  std::sort(result.rebuilt.begin(), result.rebuilt.end());
  return result;
}

// One mutex guards both maps; shards keeps files open across calls to Mend.
struct BlockMender::State {
  std::mutex mutex;
  std::map<int, std::unique_ptr<File>> shards;   // by volume index, then n per stripe after them
  std::map<int, std::set<std::int64_t>> mended;  // a block read twice is mended twice, counted once
};

BlockMender::BlockMender(FileSystem& files, ParitySet set)
    : files_(files), set_(std::move(set)), state_(std::make_unique<State>()) {}

BlockMender::~BlockMender() = default;

// Returns false for a block outside the volume, and true at once, without the lock, when the
// caller's bytes already match the recorded CRC.
bool BlockMender::Mend(int volume, std::int64_t block, std::uint8_t* bytes) {
  const ParityLayout& layout = set_.layout;
  const auto& own = layout.volumes[static_cast<std::size_t>(volume)];
  const std::int64_t length = BlockLength(own.size, block);
  if (length <= 0 || static_cast<std::size_t>(block) >= own.blockCrcs.size()) return false;
  if (BlockCrc(bytes, length) == own.blockCrcs[static_cast<std::size_t>(block)]) return true;

  // The lock is held across all reads and the decode, so two callers never move the same shared
  // file between its seek and its read.
  const std::lock_guard lock(state_->mutex);
  const int n = layout.parityPerStripe;
  const int stripe = layout.StripeOf(volume);
  const int begin = layout.StripeBegin(stripe);
  const int k = layout.StripeEnd(stripe) - begin;
  // The row's other blocks, each checked: only good ones take part.
  std::vector<std::vector<std::uint8_t>> row(static_cast<std::size_t>(k + n),
                                             std::vector<std::uint8_t>(kParityBlockSize));
  std::vector<bool> available(static_cast<std::size_t>(k + n), false);
  for (int shard = 0; shard < k + n; ++shard) {
    // The block being mended is left unavailable.
    if (shard == volume - begin) continue;
    const bool data = shard < k;
    // Files by volume index; the parity files after all the volumes.
    const int key =
        data ? begin + shard : static_cast<int>(layout.volumes.size()) + stripe * n + (shard - k);
    const std::int64_t size = data ? layout.volumes[static_cast<std::size_t>(begin + shard)].size
                                   : layout.ShardLength(stripe);
    const std::int64_t present = BlockLength(size, block);
    auto& buffer = row[static_cast<std::size_t>(shard)];
    if (present == 0) {  // past its end: zeros, which need no check
      available[static_cast<std::size_t>(shard)] = true;
      continue;
    }
    // Opened at most once per key and then kept; a file that cannot be opened leaves a null entry
    // and is tried again on a later call.
    std::unique_ptr<File>& file = state_->shards[key];
    if (!file) {
      std::string why;
      std::string path;
      if (data) {
        path = set_.folder + layout.volumes[static_cast<std::size_t>(begin + shard)].name;
      } else if (const auto found = set_.shards.find(stripe * n + (shard - k));
                 found != set_.shards.end()) {
        path = found->second;
      }
      if (!path.empty()) file = files_.Open(path, OpenMode::Read, &why);
    }
    // Parity rows line up with data rows: block b of a parity shard starts b * 64 KiB after the
    // shard offset.
    const std::int64_t start = (data ? 0 : kParityShardOffset) + block * kParityBlockSize;
    // An unreadable shard stays unavailable. A short last block leaves the rest of its buffer at
    // the initial zeros, matching the padding.
    if (!file || !file->Seek(start) || !ReadFully(*file, buffer.data(), present)) continue;
    const std::uint32_t expected =
        data ? layout.volumes[static_cast<std::size_t>(begin + shard)]
                   .blockCrcs[static_cast<std::size_t>(block)]
             : set_.shardCrcs.at(stripe * n + (shard - k))[static_cast<std::size_t>(block)];
    // A block takes part only if it matches its recorded CRC.
    available[static_cast<std::size_t>(shard)] = BlockCrc(buffer.data(), present) == expected;
  }
  const StripeCode code(k, n);
  // Gives nothing when fewer than k blocks of the row are good.
  const std::optional<StripeCode::Decoder> decoder = code.DecoderFor(available, {volume - begin});
  if (!decoder) return false;
  std::vector<const std::uint8_t*> survivors;
  for (const int shard : decoder->Survivors()) {
    survivors.push_back(row[static_cast<std::size_t>(shard)].data());
  }
  std::vector<std::uint8_t> mended(kParityBlockSize);
  std::uint8_t* out = mended.data();
  // The full block is decoded, but only the volume's own length is checked and copied back; the
  // caller's bytes change only on success.
  decoder->Decode(kParityBlockSize, survivors.data(), &out);
  if (BlockCrc(mended.data(), length) != own.blockCrcs[static_cast<std::size_t>(block)]) {
    return false;
  }
  std::memcpy(bytes, mended.data(), static_cast<std::size_t>(length));
  // The set makes a block mended twice count once.
  state_->mended[volume].insert(block);
  return true;
}

// Distinct mended blocks per volume, read under the same lock that Mend takes.
std::map<int, std::int64_t> BlockMender::Mended() const {
  const std::lock_guard lock(state_->mutex);
  std::map<int, std::int64_t> counts;
  for (const auto& [volume, blocks] : state_->mended) {
    counts[volume] = static_cast<std::int64_t>(blocks.size());
  }
  return counts;
}

}  // namespace kelvane
