#pragma once
// The items of a split or combine run: the entries of the source list, one after another.

#include "run/item_source.h"

namespace kelvane {

class SourceList;

class SourceListItems final : public ItemSource {
 public:
  explicit SourceListItems(const SourceList& list) : list_(list) {}

  // The entry's file; none past either end of the list.
  std::optional<RunItem> ItemAt(int index) const override;

 private:
  const SourceList& list_;
};

}  // namespace kelvane
