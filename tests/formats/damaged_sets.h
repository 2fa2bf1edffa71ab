#pragma once
// One small set and the header damages that once made a combine, kelva-cli list or the stub
// report success with data lost: the same table for all three.

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "formats/coding.h"
#include "formats/crc32.h"
#include "formats/volume_records.h"

namespace kelvane::testing {

using VolumeBytes = std::vector<std::uint8_t>;

// Where the fields of a volume without a stub lie.
inline constexpr std::size_t kVolumeNumberAt = kSignatureSize + 9;
inline constexpr std::size_t kLastVolumeAt = kSignatureSize + 13;
inline constexpr std::size_t kSetSizeAt = kSignatureSize + 14;
inline constexpr std::size_t kFirstPieceAt = kSignatureSize + kVolumeInfoSize;
inline constexpr std::size_t kFileSizeAt = kFirstPieceAt + 4;
inline constexpr std::size_t kPieceSizeAt = kFirstPieceAt + 20;

// The bytes of a.bin (700) and b.bin (100).
inline std::string SmallSetFile(const std::string& name) {
  std::string bytes(name == "a.bin" ? 700 : 100, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>((i * 7 + static_cast<unsigned char>(name[0])) & 0xFF);
  }
  return bytes;
}

// a.bin over volumes 1 (0+250), 2 (250+250) and 3 (500+200), then b.bin whole in volume 3, the
// last: a solid set of 800 bytes. `kind` is the set kind every volume carries.
inline std::vector<VolumeBytes> SmallSet(TTimeStamp stamp, std::uint8_t kind = SetKindSolid) {
  struct Piece {
    const char* name;
    std::int64_t offset;
    std::int64_t size;
  };
  const std::vector<std::vector<Piece>> layout = {
      {{"a.bin", 0, 250}}, {{"a.bin", 250, 250}}, {{"a.bin", 500, 200}, {"b.bin", 0, 100}}};
  std::vector<VolumeBytes> volumes;
  for (std::size_t v = 0; v < layout.size(); ++v) {
    MemoryFile file;
    TVolumeInfo info;
    info.SplitStamp = stamp;
    info.SetKind = kind;
    info.VolumeNumber = static_cast<std::int32_t>(v + 1);
    info.LastVolume = v + 1 == layout.size() ? 1 : 0;
    info.SetSize = 800;
    WriteSignature(file, CurrentSignature);
    WriteVolumeInfo(file, info);
    for (const Piece& piece : layout[v]) {
      const std::string all = SmallSetFile(piece.name);
      const std::string data =
          all.substr(static_cast<std::size_t>(piece.offset), static_cast<std::size_t>(piece.size));
      TFileHeader header{static_cast<std::int64_t>(all.size()), piece.offset, piece.size, 0,
                         piece.name};
      UpdateCRC32(data.data(), data.size(), header.PieceCRC, true, true);
      WriteFileHeader(file, header);
      file.Write(data.data(), static_cast<std::int64_t>(data.size()));
    }
    volumes.push_back(file.Bytes());
  }
  return volumes;
}

template <typename Int>
void Poke(VolumeBytes& volume, std::size_t at, Int value) {
  EncodeLittleEndian(&volume[at], value);
}

struct SetDamage {
  const char* name;
  // Changes the set's volumes (index 0 is volume 1); an emptied volume is left out of the set.
  std::function<void(std::vector<VolumeBytes>&)> apply;
};

inline std::vector<SetDamage> SetDamages() {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  return {
      {"LastVolume set on a middle volume", [](auto& v) { v[1][kLastVolumeAt] = 1; }},
      {"the last volume cut at a piece boundary",
       [](auto& v) { v[2].resize(kFirstPieceAt + 34 + 5 + 2 + 200); }},
      {"one header's FileSize changed",
       [](auto& v) { Poke<std::int64_t>(v[1], kFileSizeAt, 700 - 128); }},
      {"a FileSize of 2^63-1", [](auto& v) { Poke<std::int64_t>(v[0], kFileSizeAt, kMax); }},
      {"a piece size of 2^63-1", [](auto& v) { Poke<std::int64_t>(v[2], kPieceSizeAt, kMax); }},
      {"a copy of volume 1 numbered 2 in place of volume 2",
       [](auto& v) {
         v[1] = v[0];
         Poke<std::int32_t>(v[1], kVolumeNumberAt, 2);
       }},
      {"volume 2 missing, a copy of volume 1 numbered 5 in its place",
       [](auto& v) {
         v[1] = v[0];
         Poke<std::int32_t>(v[1], kVolumeNumberAt, 5);
       }},
      {"volume 2 numbered 2147483647",
       [](auto& v) { Poke<std::int32_t>(v[1], kVolumeNumberAt, 2147483647); }},
      {"volumes disagree on the set's size",
       [](auto& v) { Poke<std::int64_t>(v[1], kSetSizeAt, 801); }},
  };
}

}  // namespace kelvane::testing
