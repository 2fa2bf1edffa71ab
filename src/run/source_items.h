#pragma once
// The items of a split or combine run: the entries of the source list, one after another.

#include "run/item_source.h"

namespace kelvane {

class SourceList;
struct TSettingsRecord;

class SourceListItems final : public ItemSource {
 public:
  SourceListItems(SourceList& list, TSettingsRecord& settings) : list_(list), settings_(settings) {}

  // Points the settings' CurrentSource, SourceFileName and SourcePath (with its trailing '/') at
  // the entry; an index prepared last time is left alone. True past either end of the list.
  bool PrepareItem(int index) override;

 private:
  SourceList& list_;
  TSettingsRecord& settings_;
  int last_ = -1;
};

}  // namespace kelvane
