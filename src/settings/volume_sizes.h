#pragma once
// The volume sizes offered by name and in the lists, at the positions the options store.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane {

// One entry of the volume size list: the name kelva-cli's -s and 'options set size' take, the
// text the lists show, the exact bytes. Its index is the position the options store.
struct VolumeSizeChoice {
  std::string_view name;  // empty for "Custom size"
  std::string_view text;
  std::int64_t bytes;  // 0 for "Custom size": its bytes come from the custom text
};

inline constexpr int kCustomVolumeSizeChoice = 7;
inline constexpr int kVolumeSizeChoiceCount = 13;

// Positions 0-7 are the list every version has; today's media follow, so that an older version
// reading one of them falls back to its defaults instead of misreading it.
inline constexpr std::array<VolumeSizeChoice, kVolumeSizeChoiceCount> kMaxVolumeChoices = {{
    {"floppy360", "360 KB (5.25\"DD)", 362496},
    {"floppy720", "720 KB (3.5\"DD)", 730112},
    {"floppy1200", "1.2 MB (5.25\"HD)", 1213952},
    {"floppy", "1.44 MB (3.5\"HD)", 1457664},
    {"floppy2880", "2.88 MB (3.5\"ED)", 2915328},
    {"zip", "100 MB (ZIP)", 100431872},
    {"ls120", "120 MB (LS-120)", 125958144},
    {"", "Custom size", 0},
    // 17 MiB: base64 with 76-character lines makes 24 393 252 bytes, under a 25 MB mail limit
    // with room for the message around it.
    {"mail", "17 MB (e-mail)", 17825792},
    // 700 MiB on a 737 280 000-byte CD-R leaves 3.2 MB for the file system.
    {"cd", "700 MB (CD)", 734003200},
    // 4 GiB - 1 is the largest file FAT32 holds; a volume's size counts its headers.
    {"fat32", "4 GB (FAT32)", 4294967295},
    // 4480 MiB on a 4 700 372 992-byte single-layer DVD+R (a DVD-R holds more) leaves 2.6 MB for
    // the file system.
    {"dvd", "4.38 GB (DVD)", 4697620480},
    // 23 800 MiB on a 25 025 314 816-byte single-layer BD-R leaves 69 MB for the file system.
    {"bd", "23.2 GB (BD)", 24956108800},
}};

// The entry named `name` (any case), or nullptr.
const VolumeSizeChoice* VolumeSizeNamed(std::string_view name);

// The position of `choice` in kMaxVolumeChoices.
std::uint8_t VolumeSizePosition(const VolumeSizeChoice& choice);

// "floppy360, floppy720, ..., bd": the names, for help texts and hints.
std::string VolumeSizeNames();

}  // namespace kelvane
