/*
 * Writes a set's parity files in one of two ways: by reading the volumes back stripe by stripe, or
 * from shards already computed in memory. Two small helpers parse a parity count and estimate the
 * parity's size. The read-back path cuts each stripe into bands: two threads each compute one band
 * into a Lane of their own, while the calling thread appends the previous pair of bands to the
 * shard files. Block CRCs of volumes and parity alike go into pre-sized vectors as the bands pass.
 * ParityOutputs keeps every shard file pending, each begun with zeroed room for its prologue. Only
 * after all shards are written does it append the set's description, write the prologue over the
 * room and put the files in place.
 */
#include "parity/parity_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "formats/volume_names.h"
#include "parity/parity_code.h"
#include "parity/parity_format.h"

namespace kelvane {
namespace {

// The bytes of one band of a stripe: each volume's, zero-padded, and the parity made of them.
// Each of the two lanes reads through files of its own.
struct Lane {
  // Opened on first need and kept open between bands, one per volume of the stripe, so each lane
  // reads forward. data holds k zero-padded volume bands and parity holds n shard bands, each
  // bandBytes long.
  std::vector<std::unique_ptr<File>> inputs;
  std::vector<std::vector<std::uint8_t>> data;
  std::vector<std::vector<std::uint8_t>> parity;
  std::string error;
};

// ComputeBand's view of one stripe: volumes begin to begin + k, with n parity shards of
// shardLength bytes cut into bands of bandBytes. volumes and parityCrcs are the shared outputs
// both lanes fill.
struct Stripe {
  std::vector<ParityVolume>& volumes;  // the set's, block CRCs pre-sized
  int begin = 0;
  int k = 0;
  int n = 0;
  std::int64_t shardLength = 0;
  std::int64_t bandBytes = 0;
  const std::vector<std::string>& paths;
  const StripeCode& code;
  std::vector<std::vector<std::uint32_t>>& parityCrcs;  // per shard, pre-sized
};

// Reads band `band` of every volume, takes its blocks' CRCs and computes its parity. Each band's
// CRCs have places of their own, so two lanes never write the same element.
bool ComputeBand(FileSystem& files, const Stripe& stripe, Lane& lane, std::int64_t band) {
  const std::int64_t offset = band * stripe.bandBytes;
  // The last band is shorter. With bandBytes B and shardLength 2.5B, band 2 starts at 2B and is
  // 0.5B long.
  const std::int64_t length = std::min(stripe.bandBytes, stripe.shardLength - offset);
  const std::int64_t firstBlock = offset / kParityBlockSize;
  std::vector<const std::uint8_t*> data;
  for (int i = 0; i < stripe.k; ++i) {
    const auto v = static_cast<std::size_t>(stripe.begin + i);
    ParityVolume& volume = stripe.volumes[v];
    std::vector<std::uint8_t>& buffer = lane.data[static_cast<std::size_t>(i)];
    // present is how much of this volume lies in the band. A volume shorter than the stripe's
    // longest gives one partial band, then 0 in every band past its end, which are all zeros.
    const std::int64_t present = std::clamp<std::int64_t>(volume.size - offset, 0, length);
    if (present > 0) {
      std::unique_ptr<File>& input = lane.inputs[static_cast<std::size_t>(i)];
      std::string why;
      // Opened lazily, so this lane never opens a volume that ends before any band it reads.
      if (!input) input = files.Open(stripe.paths[v], OpenMode::Read, &why);
      if (!input || !input->Seek(offset) || !ReadFully(*input, buffer.data(), present)) {
        lane.error = stripe.paths[v] + ": cannot be read back";
        return false;
      }
      // bandBytes is whole blocks, so offset starts a block and each CRC lands in its own block's
      // place.
      for (std::int64_t at = 0; at < present; at += kParityBlockSize) {
        volume.blockCrcs[static_cast<std::size_t>(firstBlock + at / kParityBlockSize)] =
            BlockCrc(buffer.data() + at, std::min(kParityBlockSize, present - at));
      }
    }
    // The buffer still holds the previous band's bytes, so the padding must be zeroed every time.
    std::memset(buffer.data() + present, 0, static_cast<std::size_t>(length - present));
    data.push_back(buffer.data());
  }
  std::vector<std::uint8_t*> parity;
  for (auto& buffer : lane.parity) parity.push_back(buffer.data());
  // Encode makes all n parity bands from the k data bands. Their CRCs are then taken block by
  // block, like the volumes'.
  stripe.code.Encode(length, data.data(), parity.data());
  for (int shard = 0; shard < stripe.n; ++shard) {
    auto& crcs = stripe.parityCrcs[static_cast<std::size_t>(shard)];
    for (std::int64_t at = 0; at < length; at += kParityBlockSize) {
      crcs[static_cast<std::size_t>(firstBlock + at / kParityBlockSize)] = BlockCrc(
          parity[static_cast<std::size_t>(shard)] + at, std::min(kParityBlockSize, length - at));
    }
  }
  return true;
}

// Bytes per band of each shard: about 32 MiB for all of a lane's shards, whole blocks, 64 KiB to
// 1 MiB.
std::int64_t BandBytes(int shards) {
  // The 32 MiB budget is divided over all shards of the stripe and rounded down to whole blocks.
  // The clamp keeps it between 1 and 16 blocks, so a quotient of 0 still gives one block per band.
  const std::int64_t blocks = (std::int64_t{32} << 20) / (kParityBlockSize * std::max(shards, 1));
  return std::clamp<std::int64_t>(blocks, 1, 16) * kParityBlockSize;
}

// Bytes handed to the system in one write: a whole shard in one call made the system stall the
// run for a third of a second now and then.
constexpr std::int64_t kWriteStep = std::int64_t{1} << 20;

// The parity files of one set as they are written: room for the prologue, the shard, then the
// set's description and the prologue over the room. They are put in place together, or all
// discarded.
class ParityOutputs {
 public:
  ParityOutputs(FileSystem& files, std::string basePath)
      : files_(files), basePath_(std::move(basePath)) {}
  // Any output not yet published is discarded, so an early return from a writer places no files.
  // Publish clears outputs_ after placing them, so nothing placed is discarded.
  ~ParityOutputs() {
    for (Output& output : outputs_) output.file->Discard();
  }
  ParityOutputs(const ParityOutputs&) = delete;
  ParityOutputs& operator=(const ParityOutputs&) = delete;

  // Begins the file of shard `shard` of stripe `stripe`; its index, or nothing with the reason in
  // `error`.
  std::optional<std::size_t> Begin(int stripe, int shard, int n, std::string& error) {
    // Files are numbered from 1 across the set: shard j of stripe s is number s*n + j + 1, so with
    // n = 3 the first shard of stripe 1 is number 4.
    const std::string name = ParityFileName(basePath_, stripe * n + shard + 1);
    std::string why;
    std::unique_ptr<PendingFile> file = files_.BeginOutput(name, false, &why);
    if (!file) {
      error = name + ": " + why;
      return std::nullopt;
    }
    outputs_.push_back({std::move(file), stripe, shard, {}});
    // kParityShardOffset zero bytes hold the prologue's place, and the shard follows right after.
    // The prologue needs the CRCs, so it is written over these bytes last.
    const std::vector<std::uint8_t> room(static_cast<std::size_t>(kParityShardOffset));
    if (!Append(outputs_.size() - 1, room.data(), kParityShardOffset, error)) return std::nullopt;
    return outputs_.size() - 1;
  }

  bool Append(std::size_t index, const std::uint8_t* bytes, std::int64_t length,
              std::string& error) {
    PendingFile& file = *outputs_[index].file;
    for (std::int64_t at = 0; at < length; at += kWriteStep) {
      if (!WriteFully(file, bytes + at, std::min(kWriteStep, length - at))) {
        error = file.FinalPath() + ": cannot be written";
        return false;
      }
    }
    return true;
  }

  void SetShardCrcs(std::size_t index, std::vector<std::uint32_t> crcs) {
    outputs_[index].crcs = std::move(crcs);
  }

  // Every block CRC is known now: each file gets the whole set's description after its shard and
  // its prologue, and all are put in place.
  ParityResult Publish(ParityHeader header) {
    ParityResult result;
    for (Output& output : outputs_) {
      // One header serves every file. Its per-file fields are overwritten and each output's CRCs
      // are moved into it, while the layout and the volume CRCs stay shared.
      header.stripe = output.stripe;
      header.shard = output.shard;
      header.shardLength = header.layout.ShardLength(output.stripe);
      header.shardCrcs = std::move(output.crcs);
      const std::vector<std::uint8_t> tail = EncodeParityDescription(header);
      const std::vector<std::uint8_t> head = EncodeParityPrologue(header);
      if (!WriteFully(*output.file, tail.data(), static_cast<std::int64_t>(tail.size())) ||
          !output.file->Seek(0) ||
          !WriteFully(*output.file, head.data(), static_cast<std::int64_t>(head.size()))) {
        result.error = output.file->FinalPath() + ": cannot be written";
        return result;
      }
    }
    // Placing starts only after every file is fully written, so a failed write places none of
    // them.
    for (Output& output : outputs_) {
      const OutputResult published = output.file->Publish(PublishRule{});
      // kTaken means a file already holds the name, and parity never replaces it.
      if (published == OutputResult::kTaken) {
        result.error =
            output.file->FinalPath() + ": exists already; parity is never written over a file";
        return result;
      }
      if (published != OutputResult::kOk) {
        result.error = output.file->FinalPath() + ": " + std::strerror(output.file->LastError());
        return result;
      }
    }
    for (Output& output : outputs_) {
      result.files.push_back(output.file->FinalPath());
      result.bytes += output.file->Size();
    }
    // Cleared so the destructor discards nothing that is now in place.
    outputs_.clear();
    return result;
  }

 private:
  struct Output {
    std::unique_ptr<PendingFile> file;
    int stripe = 0;
    int shard = 0;
    std::vector<std::uint32_t> crcs;
  };
  FileSystem& files_;
  std::string basePath_;
  std::vector<Output> outputs_;
};

ParityResult Failed(std::string error) {
  ParityResult result;
  result.error = std::move(error);
  return result;
}

}  // namespace

ParityResult WriteParity(FileSystem& files, const ParityRequest& request) {
  const int n = request.parityPerStripe;
  // The count must lie in 1 to kMaxParityPerStripe.
  if (request.volumes.empty() || n < 1 || n > kMaxParityPerStripe) {
    return Failed("no volumes, or a parity count out of range");
  }
  ParityHeader header;
  ParityLayout& layout = header.layout;
  layout.splitStamp = request.splitStamp;
  layout.parityPerStripe = n;
  layout.stripes = ParityLayout::StripesFor(static_cast<int>(request.volumes.size()), n);
  // Sizes are taken before any reading, and each volume's CRC vector is sized from them, so the
  // lanes only fill places that already exist.
  for (const std::string& path : request.volumes) {
    const FileIdentity identity = files.Identify(path);
    if (!identity.exists || identity.size < 0) return Failed(path + ": cannot be read back");
    layout.volumes.push_back(
        {std::string(NamePart(path)), identity.size,
         std::vector<std::uint32_t>(static_cast<std::size_t>(BlockCount(identity.size)))});
  }

  // The parity files take the first volume's path without its extension as their base.
  ParityOutputs outputs(files, ReplaceExtension(request.volumes.front(), ""));
  std::string error;
  std::int64_t rows = 0;
  std::int64_t rowsDone = 0;
  // rows sums every stripe's shard length and is the total that progress reports against. rowsDone
  // grows as bands are written, not as they are computed.
  for (int s = 0; s < layout.stripes; ++s) rows += layout.ShardLength(s);
  for (int s = 0; s < layout.stripes; ++s) {
    const int begin = layout.StripeBegin(s);
    const int k = layout.StripeEnd(s) - begin;
    const std::int64_t shardLength = layout.ShardLength(s);
    // Each stripe gets a code of its own width, k, which the last stripe may make narrower.
    const StripeCode code(k, n);
    std::vector<std::vector<std::uint32_t>> parityCrcs(
        static_cast<std::size_t>(n),
        std::vector<std::uint32_t>(static_cast<std::size_t>(BlockCount(shardLength))));
    std::vector<std::size_t> shardFiles;
    // Every shard file of the stripe is begun before any band is read, so a file that cannot be
    // begun fails the run early.
    for (int shard = 0; shard < n; ++shard) {
      const std::optional<std::size_t> index = outputs.Begin(s, shard, n, error);
      if (!index) return Failed(error);
      shardFiles.push_back(*index);
    }
    const Stripe stripe{layout.volumes,   begin,           k,    n,         shardLength,
                        BandBytes(k + n), request.volumes, code, parityCrcs};
    // Each lane has its own buffers and open files, so the two band threads share only the CRC
    // vectors, where their blocks never overlap.
    Lane lanes[2];
    for (Lane& lane : lanes) {
      lane.inputs.resize(static_cast<std::size_t>(k));
      lane.data.assign(static_cast<std::size_t>(k),
                       std::vector<std::uint8_t>(static_cast<std::size_t>(stripe.bandBytes)));
      lane.parity.assign(static_cast<std::size_t>(n),
                         std::vector<std::uint8_t>(static_cast<std::size_t>(stripe.bandBytes)));
    }
    // Two bands are computed at a time, each on a thread of its own, while the parity of the two
    // before them is written: the writing costs the computing no time.
    std::vector<std::vector<std::uint8_t>> computed[2];
    // computed[lane] holds parity bands already made and waiting to be written. It swaps with the
    // lane's parity buffers after each pair, so no bytes are copied.
    for (auto& parity : computed) {
      parity.assign(static_cast<std::size_t>(n),
                    std::vector<std::uint8_t>(static_cast<std::size_t>(stripe.bandBytes)));
    }
    std::int64_t computedBand = 0;
    int computedLanes = 0;
    std::string writeError;
    // Appends bands computedBand and computedBand + 1, as many as computedLanes says, to every
    // shard file and then empties the pair. The first call in a stripe writes nothing.
    const auto writeComputed = [&] {
      for (int lane = 0; lane < computedLanes; ++lane) {
        const std::int64_t offset = (computedBand + lane) * stripe.bandBytes;
        const std::int64_t length = std::min(stripe.bandBytes, shardLength - offset);
        for (int shard = 0; shard < n; ++shard) {
          if (!outputs.Append(shardFiles[static_cast<std::size_t>(shard)],
                              computed[lane][static_cast<std::size_t>(shard)].data(), length,
                              writeError)) {
            return false;
          }
        }
        rowsDone += length;
      }
      computedLanes = 0;
      return true;
    };
    const std::int64_t bands = (shardLength + stripe.bandBytes - 1) / stripe.bandBytes;
    // Example with five bands. At band 0 the lanes compute 0 and 1 while nothing is written. At
    // band 2 they compute 2 and 3 while 0 and 1 are written. At band 4 one lane computes 4 while 2
    // and 3 are written, and the call after the loop writes 4.
    for (std::int64_t band = 0; band < bands; band += 2) {
      if (request.goOn && !request.goOn()) return Failed("stopped");
      const int pair = band + 1 < bands ? 2 : 1;
      bool ok[2] = {true, true};
      std::thread lanesAtWork[2];
      for (int lane = 0; lane < pair; ++lane) {
        lanesAtWork[lane] = std::thread(
            [&, lane] { ok[lane] = ComputeBand(files, stripe, lanes[lane], band + lane); });
      }
      const bool written = writeComputed();
      // Both threads are joined before any return, because they use this frame's lanes, stripe and
      // ok.
      for (std::thread& lane : lanesAtWork) {
        if (lane.joinable()) lane.join();
      }
      if (!written) return Failed(writeError);
      for (int lane = 0; lane < pair; ++lane) {
        if (!ok[lane]) return Failed(lanes[lane].error);
        // The freshly computed bands become the next pair to write, and the lane gets back the
        // buffers just written out.
        std::swap(lanes[lane].parity, computed[lane]);
      }
      computedBand = band;
      computedLanes = pair;
      if (request.progress) request.progress(rowsDone, rows);
    }
    // Writes the final pair, which no later band overlaps.
    if (!writeComputed()) return Failed(writeError);
    if (request.progress) request.progress(rowsDone, rows);
    // A shard's CRCs are complete only after its last band, so they are handed to the outputs
    // here, once per stripe.
    for (int shard = 0; shard < n; ++shard) {
      outputs.SetShardCrcs(shardFiles[static_cast<std::size_t>(shard)],
                           std::move(parityCrcs[static_cast<std::size_t>(shard)]));
    }
  }
  return outputs.Publish(std::move(header));
}

// shards[s][j] must hold at least stripe s's shard length; bytes beyond that length are not
// written.
ParityResult WriteComputedParity(FileSystem& files, const std::string& basePath,
                                 ParityLayout layout, const ComputedShards& shards) {
  ParityHeader header;
  header.layout = std::move(layout);
  const int n = header.layout.parityPerStripe;
  ParityOutputs outputs(files, basePath);
  std::string error;
  struct Shard {
    std::size_t output;
    const std::vector<std::uint8_t>* bytes;
    std::int64_t length;
    std::string error;
  };
  std::vector<Shard> work;
  for (int s = 0; s < header.layout.stripes; ++s) {
    const std::int64_t length = header.layout.ShardLength(s);
    for (int shard = 0; shard < n; ++shard) {
      const std::vector<std::uint8_t>& bytes =
          shards[static_cast<std::size_t>(s)][static_cast<std::size_t>(shard)];
      if (static_cast<std::int64_t>(bytes.size()) < length) {
        return Failed("the parity computed is shorter than its stripe");
      }
      // Outputs are begun in stripe-then-shard order before any writing, so the order of work
      // follows the file numbering.
      const std::optional<std::size_t> index = outputs.Begin(s, shard, n, error);
      if (!index) return Failed(error);
      work.push_back({*index, &bytes, length, {}});
    }
  }
  // Two lanes write the files and take their blocks' CRCs, each every other file.
  const auto lane = [&](std::size_t first) {
    // The lane starting at first takes items first, first + 2, and so on: the thread takes the odd
    // items and the caller the even ones. Each item keeps its own error string, so the two lanes
    // never write the same string.
    for (std::size_t w = first; w < work.size(); w += 2) {
      Shard& shard = work[w];
      const std::uint8_t* bytes = shard.bytes->data();
      if (!outputs.Append(shard.output, bytes, shard.length, shard.error)) return;
      std::vector<std::uint32_t> crcs(static_cast<std::size_t>(BlockCount(shard.length)));
      for (std::size_t block = 0; block < crcs.size(); ++block) {
        const auto at = static_cast<std::int64_t>(block);
        crcs[block] = BlockCrc(bytes + at * kParityBlockSize, BlockLength(shard.length, at));
      }
      outputs.SetShardCrcs(shard.output, std::move(crcs));
    }
  };
  std::thread second(lane, 1);
  lane(0);
  second.join();
  // Errors are checked only after both lanes are done, and the first failing shard in work order
  // is reported.
  for (const Shard& shard : work) {
    if (!shard.error.empty()) return Failed(shard.error);
  }
  return outputs.Publish(std::move(header));
}

std::optional<int> ParityCountFor(std::string_view text, int volumeCount) {
  // Accepts N or N%, where a percentage of the volume count is rounded up. 10% of 25 volumes is
  // (250 + 99) / 100 = 3, and a count of 0 volumes is taken as 1, so 50% then gives 1.
  const bool percent = text.ends_with('%');
  if (percent) text.remove_suffix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects an empty number, anything after the digits, and values of zero or less. A lone %
  // leaves the text empty.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value <= 0) {
    return std::nullopt;
  }
  if (percent) {
    if (value > 100) return std::nullopt;
    value = static_cast<int>((std::int64_t{value} * std::max(volumeCount, 1) + 99) / 100);
  }
  // A percentage can round up past the limit, so the limit is checked after converting.
  if (value > kMaxParityPerStripe) return std::nullopt;
  return value;
}

ParityCost CostOfParity(const std::vector<std::int64_t>& volumeSizes, int n) {
  ParityLayout layout;
  layout.parityPerStripe = n;
  layout.stripes = ParityLayout::StripesFor(static_cast<int>(volumeSizes.size()), n);
  std::int64_t description = 8 + 4;
  for (const std::int64_t size : volumeSizes) {
    layout.volumes.push_back({"", size, {}});
    // Names are not known yet: a dozen bytes each is near enough.
    description += 2 + 12 + 8 + 4 * BlockCount(size);
  }
  ParityCost cost;
  for (int stripe = 0; stripe < layout.stripes; ++stripe) {
    const std::int64_t shard = layout.ShardLength(stripe);
    cost.files += n;
    // Each of the stripe's n files is counted as its prologue room, its shard, the set's
    // description, 4 bytes per block of its own shard and 4 bytes more.
    cost.bytes += n * (kParityShardOffset + shard + description + 4 * BlockCount(shard) + 4);
  }
  return cost;
}

}  // namespace kelvane
