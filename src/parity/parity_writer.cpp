#include "parity/parity_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "formats/crc32.h"
#include "formats/volume_names.h"
#include "parity/parity_code.h"
#include "parity/parity_format.h"

namespace kelvane {
namespace {

// The rows read at once from every volume of a stripe: about 64 MiB in all, at least one block
// and at most 16 per volume.
std::int64_t RowsPerPass(int shards) {
  const std::int64_t budget = (std::int64_t{64} << 20) / (kParityBlockSize * std::max(shards, 1));
  return std::clamp<std::int64_t>(budget, 1, 16);
}

void AddBlockCrcs(const std::uint8_t* data, std::int64_t length, std::vector<std::uint32_t>& crcs) {
  for (std::int64_t offset = 0; offset < length; offset += kParityBlockSize) {
    std::uint32_t crc = 0;
    UpdateCRC32(data + offset,
                static_cast<std::size_t>(std::min(kParityBlockSize, length - offset)), crc, true,
                true);
    crcs.push_back(crc);
  }
}

std::string BasePath(const std::string& volume) { return ReplaceExtension(volume, ""); }

}  // namespace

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
  for (const std::int64_t size : volumeSizes) layout.volumes.push_back({"", size, {}});
  ParityCost cost;
  ParityHeader header;
  header.layout = layout;
  // Names are not known yet: a dozen bytes each is near enough.
  const std::int64_t headerSize =
      header.Size() + 12 * static_cast<std::int64_t>(volumeSizes.size());
  for (int stripe = 0; stripe < layout.stripes; ++stripe) {
    const std::int64_t shard = layout.ShardLength(stripe);
    cost.files += n;
    cost.bytes += n * (headerSize + shard + 4 * BlockCount(shard) + 4);
  }
  return cost;
}

ParityResult WriteParity(FileSystem& files, const ParityRequest& request) {
  ParityResult result;
  const int n = request.parityPerStripe;
  if (request.volumes.empty() || n < 1 || n > kMaxParityPerStripe) {
    result.error = "no volumes, or a parity count out of range";
    return result;
  }
  ParityLayout layout;
  layout.splitStamp = request.splitStamp;
  layout.parityPerStripe = n;
  layout.stripes = ParityLayout::StripesFor(static_cast<int>(request.volumes.size()), n);
  std::vector<std::unique_ptr<File>> inputs;
  for (const std::string& path : request.volumes) {
    std::string why;
    std::unique_ptr<File> input = files.Open(path, OpenMode::Read, &why);
    if (!input) {
      result.error = path + ": " + why;
      return result;
    }
    layout.volumes.push_back({std::string(NamePart(path)), input->Size(), {}});
    if (layout.volumes.back().size < 0) {
      result.error = path + ": its size cannot be read";
      return result;
    }
    inputs.push_back(std::move(input));
  }

  const std::string base = BasePath(request.volumes.front());
  struct Output {
    std::unique_ptr<PendingFile> file;
    std::vector<std::uint32_t> crcs;
  };
  std::vector<Output> outputs;  // stripe by stripe, n each
  ParityHeader shape;
  shape.layout = layout;  // block CRCs not yet known: the header's size is, and is kept free
  const std::int64_t headerSize = shape.Size();
  const auto fail = [&](std::string error) {
    for (Output& output : outputs) {
      if (output.file) output.file->Discard();
    }
    result.error = std::move(error);
    result.files.clear();
    result.bytes = 0;
    return result;
  };

  for (int stripe = 0; stripe < layout.stripes; ++stripe) {
    const int begin = layout.StripeBegin(stripe);
    const int k = layout.StripeEnd(stripe) - begin;
    const std::int64_t shardLength = layout.ShardLength(stripe);
    const StripeCode code(k, n);
    const std::int64_t rows = RowsPerPass(k + n);
    const std::int64_t passBytes = rows * kParityBlockSize;
    std::vector<std::vector<std::uint8_t>> data(
        static_cast<std::size_t>(k),
        std::vector<std::uint8_t>(static_cast<std::size_t>(passBytes)));
    std::vector<std::vector<std::uint8_t>> parity(
        static_cast<std::size_t>(n),
        std::vector<std::uint8_t>(static_cast<std::size_t>(passBytes)));
    std::vector<const std::uint8_t*> dataPointers;
    std::vector<std::uint8_t*> parityPointers;
    for (auto& buffer : data) dataPointers.push_back(buffer.data());
    for (auto& buffer : parity) parityPointers.push_back(buffer.data());

    const std::size_t firstOutput = outputs.size();
    for (int shard = 0; shard < n; ++shard) {
      const std::string name = ParityFileName(base, stripe * n + shard + 1);
      std::string why;
      std::unique_ptr<PendingFile> file = files.BeginOutput(name, false, &why);
      if (!file) return fail(name + ": " + why);
      const std::vector<std::uint8_t> gap(static_cast<std::size_t>(headerSize));
      if (!WriteFully(*file, gap.data(), headerSize)) return fail(name + ": cannot be written");
      outputs.push_back({std::move(file), {}});
    }

    for (std::int64_t offset = 0; offset < shardLength; offset += passBytes) {
      if (request.goOn && !request.goOn()) return fail("stopped");
      const std::int64_t length = std::min(passBytes, shardLength - offset);
      for (int i = 0; i < k; ++i) {
        ParityVolume& volume = layout.volumes[static_cast<std::size_t>(begin + i)];
        std::vector<std::uint8_t>& buffer = data[static_cast<std::size_t>(i)];
        const std::int64_t present = std::clamp<std::int64_t>(volume.size - offset, 0, length);
        if (present > 0) {
          File& input = *inputs[static_cast<std::size_t>(begin + i)];
          if (!input.Seek(offset) || !ReadFully(input, buffer.data(), present)) {
            return fail(request.volumes[static_cast<std::size_t>(begin + i)] +
                        ": cannot be read back");
          }
          AddBlockCrcs(buffer.data(), present, volume.blockCrcs);
        }
        std::memset(buffer.data() + present, 0, static_cast<std::size_t>(length - present));
      }
      code.Encode(length, dataPointers.data(), parityPointers.data());
      for (int shard = 0; shard < n; ++shard) {
        Output& output = outputs[firstOutput + static_cast<std::size_t>(shard)];
        if (!WriteFully(*output.file, parityPointers[static_cast<std::size_t>(shard)], length)) {
          return fail(output.file->FinalPath() + ": cannot be written");
        }
        AddBlockCrcs(parityPointers[static_cast<std::size_t>(shard)], length, output.crcs);
      }
    }
  }

  // Every block CRC is known now: each file gets the whole set's header and its own trailer.
  for (std::size_t index = 0; index < outputs.size(); ++index) {
    Output& output = outputs[index];
    ParityHeader header;
    header.layout = layout;
    header.stripe = static_cast<int>(index) / n;
    header.shard = static_cast<int>(index) % n;
    header.shardLength = layout.ShardLength(header.stripe);
    const std::vector<std::uint8_t> head = EncodeParityHeader(header);
    const std::vector<std::uint8_t> tail = EncodeParityTrailer(output.crcs);
    const auto headLength = static_cast<std::int64_t>(head.size());
    const auto tailLength = static_cast<std::int64_t>(tail.size());
    if (headLength != headerSize || !WriteFully(*output.file, tail.data(), tailLength) ||
        !output.file->Seek(0) || !WriteFully(*output.file, head.data(), headLength)) {
      return fail(output.file->FinalPath() + ": cannot be written");
    }
  }
  for (Output& output : outputs) {
    const OutputResult published = output.file->Publish(PublishRule{});
    if (published == OutputResult::kTaken) {
      return fail(output.file->FinalPath() +
                  ": exists already; parity is never written over a file");
    }
    if (published != OutputResult::kOk) {
      return fail(output.file->FinalPath() + ": " + std::strerror(output.file->LastError()));
    }
  }
  for (Output& output : outputs) {
    result.files.push_back(output.file->FinalPath());
    result.bytes += output.file->Size();
  }
  return result;
}

}  // namespace kelvane
