#pragma once
// Which items of a set catalog a restore rebuilds.

#include <vector>

#include "formats/set_catalog.h"

namespace kelvane {

// The catalog items to restore, in catalog order: every usable item when `sections` is empty,
// else those whose section number is listed. A listed number that is no usable item is returned
// in `unknownSection` (else 0) with nothing picked.
std::vector<CatalogEntry> PickCatalogItems(const std::vector<CatalogEntry>& usable,
                                           const std::vector<int>& sections, int& unknownSection);

}  // namespace kelvane
