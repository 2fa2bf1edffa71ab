#pragma once
// The parity file: Reed-Solomon parity of a volume set, in files of their own beside the volumes
// (NAME.kvpar1, NAME.kvpar2, ...), which readers of the volume format never look at.
//
// The set's volumes are cut into stripes of 255 - N volumes (the last one what remains); each
// stripe has N parity shards, each in one parity file. Shard j of a stripe is, byte for byte,
// row 255 - N + j of the Cauchy generator matrix of ISA-L's gf_gen_cauchy1_matrix(255, 255 - N)
// applied to the stripe's volumes (its first k columns for a stripe of k; shorter volumes padded
// with zeros to the longest). Every parity file also describes the whole set: its SplitStamp, each
// volume's name, size and the CRC-32 of each of its 64 KiB blocks, so that any one of them tells
// which volumes are missing or damaged, even the last.
//
// Layout (little-endian). The shard comes first, so that it can be written before the set is
// known whole; what describes the set follows it:
//   prologue (64 bytes): "KVPARITY"  u16 version (1)  u16 N  u32 stripes  u32 stripe  u32 shard
//                        u32 block size  i64 shard length  zeros
//   the shard's bytes
//   u64 SplitStamp  u32 volumes  { u16 name length, name, i64 size } per volume
//   { u32 CRC-32 } per block of each volume, the volumes in order
//   { u32 CRC-32 } per block of the shard
//   u32 CRC-32 of the prologue and everything after the shard

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/file.h"
#include "formats/volume_names.h"

namespace kelvane {

inline constexpr std::int64_t kParityBlockSize = 64 * 1024;
// Data and parity shards of one stripe together: GF(2^8) has room for no more.
inline constexpr int kMaxStripeShards = 255;
inline constexpr int kMaxParityPerStripe = 128;

struct ParityVolume {
  std::string name;  // the volume's file name, without folder
  std::int64_t size = 0;
  std::vector<std::uint32_t> blockCrcs;  // one per kParityBlockSize block, the last may be short

  friend bool operator==(const ParityVolume&, const ParityVolume&) = default;
};

// How a set is covered: which volumes each stripe holds and how many parity shards it has.
struct ParityLayout {
  std::int64_t splitStamp = 0;
  int parityPerStripe = 0;
  int stripes = 0;
  std::vector<ParityVolume> volumes;  // the set's volumes in order (volume 1 first)

  // Stripes of kMaxStripeShards - n volumes each, the last one what remains.
  static int StripesFor(int volumeCount, int n);
  int StripeBegin(int stripe) const;  // the first volume index (from 0) of a stripe
  int StripeEnd(int stripe) const;    // one past its last
  int StripeOf(int volume) const;
  // The longest volume of the stripe: the length of each of its parity shards.
  std::int64_t ShardLength(int stripe) const;

  friend bool operator==(const ParityLayout&, const ParityLayout&) = default;
};

// The number of blocks of `size` bytes.
std::int64_t BlockCount(std::int64_t size);
// The bytes of block `block` of a file of `size` bytes: short at its end, none beyond.
std::int64_t BlockLength(std::int64_t size, std::int64_t block);
// The CRC-32 a block is recorded with.
std::uint32_t BlockCrc(const std::uint8_t* data, std::int64_t length);

// One parity file's header: the layout and which shard it holds.
struct ParityHeader {
  ParityLayout layout;
  int stripe = 0;
  int shard = 0;  // 0 .. parityPerStripe - 1
  std::int64_t shardLength = 0;
  std::vector<std::uint32_t> shardCrcs;  // one per block of the shard
};

// Where a parity file's shard begins.
inline constexpr std::int64_t kParityShardOffset = 64;

// NAME.kvparK for parity file K (from 1) of the set whose volumes are named NAME.*; `basePath`
// is the volumes' path without their extension.
std::string ParityFileName(std::string_view basePath, int number);
// The file number of a parity file name of that base (NAME.kvparK), or nothing for another name.
std::optional<int> ParityFileNumber(std::string_view fileName, std::string_view baseName);

// The prologue's bytes, and those that follow the shard (its CRC included).
std::vector<std::uint8_t> EncodeParityPrologue(const ParityHeader& header);
std::vector<std::uint8_t> EncodeParityDescription(const ParityHeader& header);

// Reads and checks a parity file's prologue and description: a foreign or damaged one gives
// nothing, with the reason in `why`. Sizes are bounded before anything is allocated for them.
std::optional<ParityHeader> ReadParityHeader(File& file, std::string* why);

// Whether a name from a parity file may name a volume beside it: a plain file name of that base.
bool IsPlainVolumeName(std::string_view name, std::string_view baseName);

}  // namespace kelvane
