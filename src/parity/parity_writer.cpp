#include "parity/parity_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "formats/crc32.h"
#include "formats/volume_names.h"
#include "parity/parity_code.h"
#include "parity/parity_format.h"

namespace kelvane {
namespace {

// A volume is read and added in pieces of this many bytes (whole blocks).
constexpr std::int64_t kChunk = 16 * kParityBlockSize;

std::uint32_t BlockCrc(const std::uint8_t* data, std::int64_t length) {
  std::uint32_t crc = 0;
  UpdateCRC32(data, static_cast<std::size_t>(length), crc, true, true);
  return crc;
}

void AddBlockCrcs(const std::uint8_t* data, std::int64_t length, std::vector<std::uint32_t>& crcs) {
  for (std::int64_t offset = 0; offset < length; offset += kParityBlockSize) {
    crcs.push_back(BlockCrc(data + offset, std::min(kParityBlockSize, length - offset)));
  }
}

}  // namespace

struct ParityEncoder::State {
  State(FileSystem& fileSystem, std::string basePath, int parityCount, std::int64_t cap,
        std::function<bool()> proceed)
      : files(fileSystem),
        base(std::move(basePath)),
        n(parityCount),
        memoryCap(cap),
        goOn(std::move(proceed)),
        code(1, parityCount) {}

  FileSystem& files;
  std::string base;
  int n;
  std::int64_t memoryCap;
  std::function<bool()> goOn;
  StripeCode code;  // its Update takes any volume of a stripe
  std::string error;
  std::vector<ParityVolume> volumes;

  // The stripe being summed up: its shards in memory, or (spilled) in their files.
  int stripe = -1;
  std::int64_t shardLength = 0;
  std::vector<std::vector<std::uint8_t>> shards;
  bool spilled = false;

  struct Output {
    std::unique_ptr<PendingFile> file;
    int stripe = 0;
    std::int64_t shardLength = 0;
    std::vector<std::uint32_t> crcs;
  };
  std::vector<Output> outputs;  // n per stripe begun
  bool finished = false;

  int PerStripe() const { return kMaxStripeShards - n; }
  bool Fail(std::string why) {
    if (error.empty()) error = std::move(why);
    return false;
  }
  bool Stopped() {
    if (!goOn || goOn()) return false;
    Fail("stopped");
    return true;
  }
  Output& OutputOf(int shard) {
    return outputs[outputs.size() - static_cast<std::size_t>(n) + static_cast<std::size_t>(shard)];
  }

  // The stripe's files, begun with room for the prologue.
  bool BeginFiles() {
    for (int shard = 0; shard < n; ++shard) {
      const std::string name = ParityFileName(base, stripe * n + shard + 1);
      std::string why;
      std::unique_ptr<PendingFile> file = files.BeginOutput(name, false, &why);
      if (!file) return Fail(name + ": " + why);
      const std::vector<std::uint8_t> room(static_cast<std::size_t>(kParityShardOffset));
      if (!WriteFully(*file, room.data(), kParityShardOffset)) {
        return Fail(name + ": cannot be written");
      }
      outputs.push_back({std::move(file), stripe, 0, {}});
    }
    return true;
  }

  // Moves the stripe's shards from memory into their files; from now on they are kept there.
  bool Spill() {
    if (!BeginFiles()) return false;
    for (int shard = 0; shard < n; ++shard) {
      const auto& bytes = shards[static_cast<std::size_t>(shard)];
      if (!WriteFully(*OutputOf(shard).file, bytes.data(), shardLength)) {
        return Fail(OutputOf(shard).file->FinalPath() + ": cannot be written");
      }
    }
    shards.clear();
    spilled = true;
    return true;
  }

  // Makes room for shards of `length` bytes (new bytes are zeros).
  bool Grow(std::int64_t length) {
    if (length <= shardLength) return true;
    if (!spilled && length * n > memoryCap && !Spill()) return false;
    if (spilled) {
      const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(kChunk));
      for (int shard = 0; shard < n; ++shard) {
        File& file = *OutputOf(shard).file;
        if (!file.Seek(kParityShardOffset + shardLength)) return Fail("cannot be written");
        for (std::int64_t at = shardLength; at < length; at += kChunk) {
          if (!WriteFully(file, zeros.data(), std::min(kChunk, length - at))) {
            return Fail(OutputOf(shard).file->FinalPath() + ": cannot be written");
          }
        }
      }
    } else {
      for (auto& bytes : shards) bytes.resize(static_cast<std::size_t>(length));
    }
    shardLength = length;
    return true;
  }

  // Adds `length` bytes of volume `index` of the stripe, found at `offset` of it.
  bool Add(int index, std::int64_t offset, const std::uint8_t* data, std::int64_t length) {
    if (!spilled) {
      std::vector<std::uint8_t*> into;
      for (auto& bytes : shards) into.push_back(bytes.data() + offset);
      code.Update(length, index, data, into.data());
      return true;
    }
    // Read, update and write back: what memory cannot hold costs the parity files' I/O.
    std::vector<std::vector<std::uint8_t>> held(static_cast<std::size_t>(n),
                                                std::vector<std::uint8_t>(static_cast<std::size_t>(length)));
    std::vector<std::uint8_t*> into;
    for (int shard = 0; shard < n; ++shard) {
      File& file = *OutputOf(shard).file;
      auto& bytes = held[static_cast<std::size_t>(shard)];
      if (!file.Seek(kParityShardOffset + offset) || !ReadFully(file, bytes.data(), length)) {
        return Fail(OutputOf(shard).file->FinalPath() + ": cannot be read back");
      }
      into.push_back(bytes.data());
    }
    code.Update(length, index, data, into.data());
    for (int shard = 0; shard < n; ++shard) {
      File& file = *OutputOf(shard).file;
      if (!file.Seek(kParityShardOffset + offset) ||
          !WriteFully(file, held[static_cast<std::size_t>(shard)].data(), length)) {
        return Fail(OutputOf(shard).file->FinalPath() + ": cannot be written");
      }
    }
    return true;
  }

  // The stripe is complete: its shards go into their files, and their CRCs are taken.
  bool EndStripe() {
    if (stripe < 0) return true;
    if (!spilled && !BeginFiles()) return false;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kChunk));
    for (int shard = 0; shard < n; ++shard) {
      Output& output = OutputOf(shard);
      output.shardLength = shardLength;
      if (!spilled) {
        const auto& bytes = shards[static_cast<std::size_t>(shard)];
        if (!WriteFully(*output.file, bytes.data(), shardLength)) {
          return Fail(output.file->FinalPath() + ": cannot be written");
        }
        AddBlockCrcs(bytes.data(), shardLength, output.crcs);
        continue;
      }
      if (!output.file->Seek(kParityShardOffset)) return Fail("cannot be read back");
      for (std::int64_t at = 0; at < shardLength; at += kChunk) {
        const std::int64_t length = std::min(kChunk, shardLength - at);
        if (!ReadFully(*output.file, buffer.data(), length)) {
          return Fail(output.file->FinalPath() + ": cannot be read back");
        }
        AddBlockCrcs(buffer.data(), length, output.crcs);
      }
    }
    shards.clear();
    spilled = false;
    shardLength = 0;
    return true;
  }
};

ParityEncoder::ParityEncoder(FileSystem& files, std::string basePath, int n,
                             std::int64_t memoryCap, std::function<bool()> goOn)
    : state_(std::make_unique<State>(files, std::move(basePath), n, memoryCap, std::move(goOn))) {
  if (n < 1 || n > kMaxParityPerStripe) state_->Fail("a parity count out of range");
}

ParityEncoder::~ParityEncoder() {
  if (state_->finished) return;
  for (State::Output& output : state_->outputs) {
    if (output.file && !output.file->Published()) output.file->Discard();
  }
}

int ParityEncoder::Volumes() const { return static_cast<int>(state_->volumes.size()); }

bool ParityEncoder::AddVolume(const std::string& path) {
  State& s = *state_;
  if (!s.error.empty()) return false;
  std::string why;
  const std::unique_ptr<File> input = s.files.Open(path, OpenMode::Read, &why);
  if (!input) return s.Fail(path + ": " + why);
  ParityVolume volume{std::string(NamePart(path)), input->Size(), {}};
  if (volume.size < 0) return s.Fail(path + ": its size cannot be read");
  const int index = static_cast<int>(s.volumes.size());
  const int stripe = index / s.PerStripe();
  if (stripe != s.stripe) {
    if (!s.EndStripe()) return false;
    s.stripe = stripe;
    s.shards.assign(static_cast<std::size_t>(s.n), {});
  }
  if (!s.Grow(volume.size)) return false;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kChunk));
  for (std::int64_t offset = 0; offset < volume.size; offset += kChunk) {
    if (s.Stopped()) return false;
    const std::int64_t length = std::min(kChunk, volume.size - offset);
    if (!ReadFully(*input, buffer.data(), length)) return s.Fail(path + ": cannot be read back");
    AddBlockCrcs(buffer.data(), length, volume.blockCrcs);
    if (!s.Add(index % s.PerStripe(), offset, buffer.data(), length)) return false;
  }
  s.volumes.push_back(std::move(volume));
  return true;
}

ParityResult ParityEncoder::Finish(std::int64_t splitStamp) {
  State& s = *state_;
  ParityResult result;
  if (s.error.empty() && s.volumes.empty()) s.Fail("no volumes");
  if (s.error.empty()) s.EndStripe();
  ParityHeader header;
  header.layout.splitStamp = splitStamp;
  header.layout.parityPerStripe = s.n;
  header.layout.stripes = ParityLayout::StripesFor(static_cast<int>(s.volumes.size()), s.n);
  header.layout.volumes = s.volumes;
  for (std::size_t i = 0; s.error.empty() && i < s.outputs.size(); ++i) {
    State::Output& output = s.outputs[i];
    header.stripe = output.stripe;
    header.shard = static_cast<int>(i) % s.n;
    header.shardLength = output.shardLength;
    header.shardCrcs = output.crcs;
    const std::vector<std::uint8_t> tail = EncodeParityDescription(header);
    const std::vector<std::uint8_t> head = EncodeParityPrologue(header);
    if (!output.file->Seek(kParityShardOffset + output.shardLength) ||
        !WriteFully(*output.file, tail.data(), static_cast<std::int64_t>(tail.size())) ||
        !output.file->Seek(0) ||
        !WriteFully(*output.file, head.data(), static_cast<std::int64_t>(head.size()))) {
      s.Fail(output.file->FinalPath() + ": cannot be written");
    }
  }
  for (State::Output& output : s.outputs) {
    if (!s.error.empty()) break;
    const OutputResult published = output.file->Publish(PublishRule{});
    if (published == OutputResult::kTaken) {
      s.Fail(output.file->FinalPath() + ": exists already; parity is never written over a file");
    } else if (published != OutputResult::kOk) {
      s.Fail(output.file->FinalPath() + ": " + std::strerror(output.file->LastError()));
    } else {
      result.files.push_back(output.file->FinalPath());
      result.bytes += output.file->Size();
    }
  }
  if (!s.error.empty()) {
    result.error = s.error;
    return result;
  }
  s.finished = true;
  return result;
}

ParityResult WriteParity(FileSystem& files, const ParityRequest& request) {
  if (request.volumes.empty()) return {{}, 0, "no volumes"};
  ParityEncoder encoder(files, ReplaceExtension(request.volumes.front(), ""),
                        request.parityPerStripe, request.memoryCap, request.goOn);
  for (const std::string& volume : request.volumes) {
    if (!encoder.AddVolume(volume)) break;
  }
  return encoder.Finish(request.splitStamp);
}

std::optional<int> ParityCountFor(std::string_view text, int volumeCount) {
  const bool percent = text.ends_with('%');
  if (percent) text.remove_suffix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value <= 0) {
    return std::nullopt;
  }
  if (percent) {
    if (value > 100) return std::nullopt;
    value = static_cast<int>((std::int64_t{value} * std::max(volumeCount, 1) + 99) / 100);
  }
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
    cost.bytes += n * (kParityShardOffset + shard + description + 4 * BlockCount(shard) + 4);
  }
  return cost;
}

}  // namespace kelvane
