/*
 * Filters catalog items by section number and keeps catalog order. Every listed number is checked
 * first, so one unknown section picks nothing.
 */
#include "jobs/catalog_items.h"

#include <algorithm>
#include <set>

namespace kelvane {

std::vector<CatalogEntry> PickCatalogItems(const std::vector<CatalogEntry>& usable,
                                           const std::vector<int>& sections, int& unknownSection) {
  unknownSection = 0;
  if (sections.empty()) return usable;
  for (const int section : sections) {
    const bool known = std::any_of(usable.begin(), usable.end(), [&](const CatalogEntry& item) {
      return item.section == section;
    });
    if (!known) {
      unknownSection = section;
      return {};
    }
  }
  std::vector<CatalogEntry> picked;
  // The set collapses repeated numbers in `sections`, so an item is picked once however often its
  // section is listed.
  const std::set<int> wanted(sections.begin(), sections.end());
  for (const CatalogEntry& item : usable) {
    if (wanted.contains(item.section)) picked.push_back(item);
  }
  return picked;
}

}  // namespace kelvane
