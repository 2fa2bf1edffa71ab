/*
 * Looks up, positions and lists the entries of kMaxVolumeChoices; the custom entry, whose name is
 * empty, is never matched by name nor listed.
 */
#include "settings/volume_sizes.h"

#include <algorithm>
#include <cctype>

namespace kelvane {

const VolumeSizeChoice* VolumeSizeNamed(std::string_view name) {
  const auto same = [name](const VolumeSizeChoice& choice) {
    return !choice.name.empty() && choice.name.size() == name.size() &&
           std::equal(name.begin(), name.end(), choice.name.begin(), [](char a, char b) {
             // Only the typed name is lowered, so a match needs the stored name in lower case, as
             // every name in kMaxVolumeChoices is.
             return std::tolower(static_cast<unsigned char>(a)) == b;
           });
  };
  const auto found = std::find_if(kMaxVolumeChoices.begin(), kMaxVolumeChoices.end(), same);
  return found == kMaxVolumeChoices.end() ? nullptr : &*found;
}

std::uint8_t VolumeSizePosition(const VolumeSizeChoice& choice) {
  // The pointer difference is the index, which fits a byte with 13 entries; `choice` must be an
  // element of kMaxVolumeChoices itself.
  return static_cast<std::uint8_t>(&choice - kMaxVolumeChoices.data());
}

std::string VolumeSizeNames() {
  std::string names;
  for (const VolumeSizeChoice& choice : kMaxVolumeChoices) {
    if (choice.name.empty()) continue;
    if (!names.empty()) names += ", ";
    names += choice.name;
  }
  return names;
}

}  // namespace kelvane
