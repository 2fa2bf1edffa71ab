#include "run/source_items.h"

#include "run/source_list.h"

namespace kelvane {

std::optional<RunItem> SourceListItems::ItemAt(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= list_.Size()) return std::nullopt;
  return RunItem::WholeFile(list_[static_cast<std::size_t>(index)].FileName);
}

}  // namespace kelvane
