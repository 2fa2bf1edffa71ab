/*
 * Writes and reads a parity file's header around its shard. EncodeParityPrologue gives the fixed
 * 64-byte start, and EncodeParityDescription gives the bytes that follow the shard, ending in a
 * CRC-32 that also covers the prologue. ReadParityHeader reads both back through a Reader that
 * accumulates that same CRC and skips the shard by a seek. Every size field is checked against a
 * fixed bound before any vector is sized from it. The layout helpers derive stripe bounds from the
 * volume count alone, and the block helpers cut any size into 64 KiB blocks.
 */
#include "parity/parity_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "formats/coding.h"
#include "formats/crc32.h"

namespace kelvane {
namespace {

constexpr std::array<char, 8> kMagic{'K', 'V', 'P', 'A', 'R', 'I', 'T', 'Y'};
// ReadParityHeader refuses every file whose version differs from this one.
constexpr std::uint16_t kVersion = 1;
// Bounds a hostile header cannot pass: far beyond any real set, small enough to allocate.
constexpr std::uint32_t kMaxVolumes = 1u << 20;
// 2^46 bytes, that is 64 TiB: the largest volume size and shard length a header may state.
constexpr std::int64_t kMaxVolumeSize = std::int64_t{1} << 46;
// The total of block CRCs a header may announce, the shard's plus every volume's; at four bytes
// each this keeps the CRC vectors within 128 MiB.
constexpr std::int64_t kMaxHeaderBlocks = std::int64_t{1} << 25;

// CRC-32 of a single buffer in one call, starting from zero; used both for block CRCs and for the
// description's trailing CRC.
std::uint32_t Crc(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0;
  UpdateCRC32(data, size, crc, true, true);
  return crc;
}

// Appends integers in little-endian order and raw bytes to a growing buffer; Bytes hands out the
// buffer itself so a caller can resize or move it.
class Writer {
 public:
  template <typename Int>
  void Put(Int value) {
    std::uint8_t bytes[sizeof(Int)];
    EncodeLittleEndian(bytes, value);
    out_.insert(out_.end(), bytes, bytes + sizeof(Int));
  }
  void PutBytes(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out_.insert(out_.end(), bytes, bytes + size);
  }
  std::vector<std::uint8_t>& Bytes() { return out_; }

 private:
  std::vector<std::uint8_t> out_;
};

// Reads from a file, keeping every byte read for the header's CRC.
class Reader {
 public:
  explicit Reader(File& file) : file_(file) {}
  template <typename Int>
  bool Get(Int& value) {
    std::uint8_t bytes[sizeof(Int)];
    if (!GetBytes(bytes, sizeof(Int))) return false;
    value = DecodeLittleEndian<Int>(bytes);
    return true;
  }
  // Only bytes actually read are folded into the running CRC.
  bool GetBytes(void* data, std::size_t size) {
    if (!ReadFully(file_, data, static_cast<std::int64_t>(size))) return false;
    UpdateCRC32(data, size, crc_, first_, false);
    first_ = false;
    return true;
  }
  // Finishes a copy of the running CRC, so reading can go on afterwards; ReadParityHeader takes it
  // just before reading the stored CRC, which is therefore not covered by it.
  std::uint32_t Crc() const {
    std::uint32_t crc = crc_;
    UpdateCRC32(nullptr, 0, crc, first_, true);
    return crc;
  }

 private:
  File& file_;
  std::uint32_t crc_ = 0;
  bool first_ = true;
};

// Sets the reason only when the caller asked for one, and always returns nothing, so every check
// can end with a single return Refuse(...).
std::optional<ParityHeader> Refuse(std::string* why, const char* reason) {
  if (why != nullptr) *why = reason;
  return std::nullopt;
}

}  // namespace

// Rounds up: 1 byte and 65536 bytes give one block, 65537 bytes give two; zero or a negative size
// gives none.
std::int64_t BlockCount(std::int64_t size) {
  return size <= 0 ? 0 : (size + kParityBlockSize - 1) / kParityBlockSize;
}

// For a 100000-byte file: block 0 has 65536 bytes and block 1 has 34464; block 2 and beyond have
// 0, since their negative rest clamps to zero.
std::int64_t BlockLength(std::int64_t size, std::int64_t block) {
  return std::clamp<std::int64_t>(size - block * kParityBlockSize, 0, kParityBlockSize);
}

std::uint32_t BlockCrc(const std::uint8_t* data, std::int64_t length) {
  return Crc(data, static_cast<std::size_t>(length));
}

// With n = 55 each stripe holds 200 volumes, so 450 volumes make 3 stripes; an n of 255 or more
// leaves no room and gives 0.
int ParityLayout::StripesFor(int volumeCount, int n) {
  const int perStripe = kMaxStripeShards - n;
  if (volumeCount <= 0 || perStripe <= 0) return 0;
  return (volumeCount + perStripe - 1) / perStripe;
}

int ParityLayout::StripeBegin(int stripe) const {
  // Whole stripes first: a volume's stripe is known before the set's size is.
  const auto count = static_cast<int>(volumes.size());
  // With 450 volumes and n = 55 the stripes begin at 0, 200 and 400, and StripeEnd(2) clamps to
  // 450; a stripe past the last begins and ends at the count, so it is empty.
  return std::min(count, stripe * (kMaxStripeShards - parityPerStripe));
}

int ParityLayout::StripeEnd(int stripe) const { return StripeBegin(stripe + 1); }

// A linear search; a volume index at or beyond the last stripe's end is still given the last
// stripe.
int ParityLayout::StripeOf(int volume) const {
  for (int stripe = 0; stripe < stripes; ++stripe) {
    if (volume < StripeEnd(stripe)) return stripe;
  }
  return stripes - 1;
}

// An empty stripe gives 0.
std::int64_t ParityLayout::ShardLength(int stripe) const {
  std::int64_t longest = 0;
  for (int v = StripeBegin(stripe); v < StripeEnd(stripe); ++v) {
    longest = std::max(longest, volumes[static_cast<std::size_t>(v)].size);
  }
  return longest;
}

// Plain concatenation: the number is written in decimal, without padding.
std::string ParityFileName(std::string_view basePath, int number) {
  return std::string(basePath) + std::string(kParityExtension) + std::to_string(number);
}

std::optional<int> ParityFileNumber(std::string_view fileName, std::string_view baseName) {
  const std::string prefix = std::string(baseName) + std::string(kParityExtension);
  if (!fileName.starts_with(prefix)) return std::nullopt;
  const std::string_view digits = fileName.substr(prefix.size());
  // Only 1 to 6 digits with no leading zero are taken, so "0", "01" and a seven-digit suffix give
  // nothing and each number has one spelling; six digits always fit an int.
  if (digits.empty() || digits.size() > 6 || digits.front() == '0') return std::nullopt;
  int number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // from_chars must consume the whole suffix; anything after the digits gives nothing.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

// 36 bytes of fields (8 magic, 2 version, 2 n, four u32 and the i64 shard length); the resize to
// kParityShardOffset zero-fills the rest, up to where the shard begins.
std::vector<std::uint8_t> EncodeParityPrologue(const ParityHeader& header) {
  Writer out;
  out.PutBytes(kMagic.data(), kMagic.size());
  out.Put(kVersion);
  out.Put(static_cast<std::uint16_t>(header.layout.parityPerStripe));
  out.Put(static_cast<std::uint32_t>(header.layout.stripes));
  out.Put(static_cast<std::uint32_t>(header.stripe));
  out.Put(static_cast<std::uint32_t>(header.shard));
  out.Put(static_cast<std::uint32_t>(kParityBlockSize));
  out.Put(header.shardLength);
  out.Bytes().resize(static_cast<std::size_t>(kParityShardOffset));
  return std::move(out.Bytes());
}

// Fields are written in the order ReadParityHeader reads them: stamp, volume count, each name and
// size, then every volume's block CRCs, then the shard's.
std::vector<std::uint8_t> EncodeParityDescription(const ParityHeader& header) {
  Writer out;
  out.Put(header.layout.splitStamp);
  out.Put(static_cast<std::uint32_t>(header.layout.volumes.size()));
  for (const ParityVolume& volume : header.layout.volumes) {
    out.Put(static_cast<std::uint16_t>(volume.name.size()));
    out.PutBytes(volume.name.data(), volume.name.size());
    out.Put(volume.size);
  }
  for (const ParityVolume& volume : header.layout.volumes) {
    for (const std::uint32_t crc : volume.blockCrcs) out.Put(crc);
  }
  for (const std::uint32_t crc : header.shardCrcs) out.Put(crc);
  // The CRC covers the prologue too.
  std::vector<std::uint8_t> covered = EncodeParityPrologue(header);
  covered.insert(covered.end(), out.Bytes().begin(), out.Bytes().end());
  // The CRC is appended after the bytes it covers.
  out.Put(Crc(covered.data(), covered.size()));
  return std::move(out.Bytes());
}

std::optional<ParityHeader> ReadParityHeader(File& file, std::string* why) {
  // Seeking to the start lets a file that was already read from be passed in.
  if (!file.Seek(0)) return Refuse(why, "cannot be read");
  Reader in(file);
  std::array<char, 8> magic{};
  std::uint16_t version = 0;
  std::uint16_t n = 0;
  std::uint32_t stripes = 0;
  std::uint32_t stripe = 0;
  std::uint32_t shard = 0;
  std::uint32_t blockSize = 0;
  std::int64_t shardLength = 0;
  if (!in.GetBytes(magic.data(), magic.size()) || magic != kMagic) {
    return Refuse(why, "is not a parity file");
  }
  if (!in.Get(version) || version != kVersion) return Refuse(why, "is of an unknown version");
  // The 28 bytes between the fields and the shard are folded into the CRC, but their values are
  // not checked.
  std::array<std::uint8_t, kParityShardOffset - 36> reserved{};
  if (!in.Get(n) || !in.Get(stripes) || !in.Get(stripe) || !in.Get(shard) || !in.Get(blockSize) ||
      !in.Get(shardLength) || !in.GetBytes(reserved.data(), reserved.size())) {
    return Refuse(why, "is cut short");
  }
  // The seek past the shard comes last, after the fields it relies on have been checked, and it
  // keeps the shard's bytes out of the header CRC; a seek that fails is refused as well.
  if (n == 0 || n > kMaxParityPerStripe || blockSize != kParityBlockSize || stripe >= stripes ||
      shard >= n || shardLength < 0 || shardLength > kMaxVolumeSize ||
      !file.Seek(kParityShardOffset + shardLength)) {
    return Refuse(why, "has a header that does not add up");
  }
  ParityHeader header;
  header.layout.parityPerStripe = n;
  header.layout.stripes = static_cast<int>(stripes);
  header.stripe = static_cast<int>(stripe);
  header.shard = static_cast<int>(shard);
  header.shardLength = shardLength;
  std::uint32_t count = 0;
  if (!in.Get(header.layout.splitStamp) || !in.Get(count)) return Refuse(why, "is cut short");
  // The stripe count must be the one that the volume count and n give, which with stripe < stripes
  // keeps the header's stripe within the set.
  if (count == 0 || count > kMaxVolumes ||
      stripes != static_cast<std::uint32_t>(ParityLayout::StripesFor(static_cast<int>(count), n))) {
    return Refuse(why, "has a header that does not add up");
  }
  // The count starts with the shard's own blocks and adds each volume's, so the total number of
  // CRCs is bounded before any CRC vector is sized.
  std::int64_t blocks = BlockCount(shardLength);
  for (std::uint32_t v = 0; v < count; ++v) {
    ParityVolume volume;
    std::uint16_t length = 0;
    if (!in.Get(length)) return Refuse(why, "is cut short");
    volume.name.resize(length);
    if (!in.GetBytes(volume.name.data(), length) || !in.Get(volume.size)) {
      return Refuse(why, "is cut short");
    }
    // A negative size adds no blocks here, and it is refused just below.
    blocks += BlockCount(volume.size);
    if (volume.size < 0 || volume.size > kMaxVolumeSize || blocks > kMaxHeaderBlocks) {
      return Refuse(why, "has a header that does not add up");
    }
    header.layout.volumes.push_back(std::move(volume));
  }
  for (ParityVolume& volume : header.layout.volumes) {
    volume.blockCrcs.resize(static_cast<std::size_t>(BlockCount(volume.size)));
    for (std::uint32_t& crc : volume.blockCrcs) {
      if (!in.Get(crc)) return Refuse(why, "is cut short");
    }
  }
  header.shardCrcs.resize(static_cast<std::size_t>(BlockCount(shardLength)));
  for (std::uint32_t& crc : header.shardCrcs) {
    if (!in.Get(crc)) return Refuse(why, "is cut short");
  }
  // Taken before the stored CRC is read, since the stored value is not part of what it covers.
  const std::uint32_t computed = in.Crc();
  std::uint32_t stored = 0;
  if (!in.Get(stored)) return Refuse(why, "is cut short");
  if (stored != computed) return Refuse(why, "has a damaged header");
  // Checked after the CRC: the shard must be exactly as long as the longest volume of its stripe,
  // as the writer makes it.
  if (header.shardLength != header.layout.ShardLength(header.stripe)) {
    return Refuse(why, "has a header that does not add up");
  }
  return header;
}

// With base "photos": "photos.001" passes, while "photos", "photosx.1" and "photos.1/x" do not.
// These names are later joined to the parity file's folder, so each must be a single file name
// that starts with the base and a dot.
bool IsPlainVolumeName(std::string_view name, std::string_view baseName) {
  if (name.empty() || name == "." || name == ".." || name.size() <= baseName.size()) return false;
  if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return false;
  }
  return name.starts_with(baseName) && name[baseName.size()] == '.';
}

}  // namespace kelvane
