#pragma once
// One small set and the header damages that once made a combine, kelva-cli list or the stub
// report success with data lost: the same table for all three.

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "formats/coding.h"
#include "formats/volume_records.h"
#include "support/volume_builder.h"

namespace kelvane::testing {

using VolumeBytes = std::vector<std::uint8_t>;

inline constexpr std::int64_t kSmallSetSize = 900;

// The bytes of a.bin (500), b.bin (200), c.bin and d.bin (100 each).
inline std::string SmallSetFile(const std::string& name) {
  std::string bytes(name == "a.bin" ? 500 : name == "b.bin" ? 200 : 100, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>((i * 7 + static_cast<unsigned char>(name[0])) & 0xFF);
  }
  return bytes;
}

// A solid set of 900 bytes in four volumes: a.bin over volumes 1 (0+250) and 2 (250+250), b.bin
// whole in volume 3, c.bin and d.bin whole in volume 4, the last. Volumes 2 and 3 end where a file
// ends, so losing what follows them loses whole files. `kind` is the set kind every volume carries.
inline std::vector<VolumeBytes> SmallSet(TTimeStamp stamp, std::uint8_t kind = SetKindSolid) {
  struct Piece {
    const char* name;
    std::int64_t offset;
    std::int64_t size;
  };
  const std::vector<std::vector<Piece>> layout = {{{"a.bin", 0, 250}},
                                                  {{"a.bin", 250, 250}},
                                                  {{"b.bin", 0, 200}},
                                                  {{"c.bin", 0, 100}, {"d.bin", 0, 100}}};
  std::vector<VolumeBytes> volumes;
  for (std::size_t v = 0; v < layout.size(); ++v) {
    VolumeBuilder volume(VolumeInfo(stamp, kind, static_cast<std::int32_t>(v + 1),
                                    v + 1 == layout.size(), kSmallSetSize));
    for (const Piece& piece : layout[v]) {
      const std::string all = SmallSetFile(piece.name);
      volume.FilePiece(piece.name, static_cast<std::int64_t>(all.size()), piece.offset,
                       std::string_view(all).substr(static_cast<std::size_t>(piece.offset),
                                                    static_cast<std::size_t>(piece.size)));
    }
    volumes.push_back(volume.Build());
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
      {"LastVolume set on a middle volume: b.bin, c.bin and d.bin never come",
       [](auto& v) { v[1][kLastVolumeAt] = 1; }},
      {"the last volume cut at a piece boundary: d.bin is lost",
       [](auto& v) {
         v[3].resize(kFirstPieceAt + static_cast<std::size_t>(FileHeaderSize("c.bin")) + 100);
       }},
      {"the first header's FileSize changed",
       [](auto& v) { Poke<std::int64_t>(v[0], kFileSizeAt, 500 - 128); }},
      {"a FileSize of 2^63-1", [](auto& v) { Poke<std::int64_t>(v[0], kFileSizeAt, kMax); }},
      {"a piece size of 2^63-1", [](auto& v) { Poke<std::int64_t>(v[3], kPieceSizeAt, kMax); }},
      {"a copy of volume 1 numbered 3 in place of volume 3",
       [](auto& v) {
         v[2] = v[0];
         Poke<std::int32_t>(v[2], kVolumeNumberAt, 3);
       }},
      {"volume 3 missing, a copy of volume 1 numbered 7 in its place",
       [](auto& v) {
         v[2] = v[0];
         Poke<std::int32_t>(v[2], kVolumeNumberAt, 7);
       }},
      {"volume 3 numbered 2147483647",
       [](auto& v) { Poke<std::int32_t>(v[2], kVolumeNumberAt, 2147483647); }},
      {"volumes disagree on the set's size",
       [](auto& v) { Poke<std::int64_t>(v[1], kSetSizeAt, kSmallSetSize + 1); }},
  };
}

}  // namespace kelvane::testing
