/*
 * Checks how catalog entries are picked by section and how one entry becomes a source-list file
 * set.
 */
#include "jobs/catalog_items.h"

#include <gtest/gtest.h>

#include <vector>

#include "run/source_list.h"

namespace kelvane {
namespace {

std::vector<int> SectionsOf(const std::vector<CatalogEntry>& items) {
  std::vector<int> sections;
  for (const CatalogEntry& item : items) sections.push_back(item.section);
  return sections;
}

TEST(RestoreTest, PicksItemsBySectionInCatalogOrder) {
  std::vector<CatalogEntry> usable(3);
  usable[0].section = 1;
  usable[1].section = 3;
  usable[2].section = 4;
  // Picks follow the order of usable, not the order asked. An empty request takes every item, and
  // a repeated section is taken once. When an asked section matches no item, unknown receives that
  // section number and nothing is picked, not even section 1.
  const struct {
    std::vector<int> asked;
    std::vector<int> picked;
    int unknown;
  } cases[] = {
      {{}, {1, 3, 4}, 0},
      {{4, 1}, {1, 4}, 0},
      {{3, 3}, {3}, 0},
      {{1, 2}, {}, 2},  // section 2 is no usable item
  };
  for (const auto& c : cases) {
    // Starting at -1 proves that each call writes unknown, with 0 when every asked section was
    // found.
    int unknown = -1;
    EXPECT_EQ(SectionsOf(PickCatalogItems(usable, c.asked, unknown)), c.picked);
    EXPECT_EQ(unknown, c.unknown);
  }
}

TEST(RestoreTest, AnItemStandsForItsFirstVolume) {
  CatalogEntry item;
  item.section = 2;
  item.itemId = 3178125492714885;
  item.itemPath = "/disk/sets/report.final.doc";
  item.itemSize = 300000;
  item.itemVolumes = 4;
  item.itemDisks = "2,3";
  // Only the last extension changes, so .doc becomes .s1 and report.final stays. The size appears
  // twice, and the 4 volumes do not show in the expected entry.
  const FileSet expected{
      3178125492714885, "/disk/sets/report.final.s1", 300000, 300000, KindCatalogItem, "2,3"};
  EXPECT_EQ(CatalogItemEntry(item), expected);
}

}  // namespace
}  // namespace kelvane
