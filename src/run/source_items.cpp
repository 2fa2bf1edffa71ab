/*
 * Maps a run's item index onto the source list, one whole-file item per entry.
 */
#include "run/source_items.h"

#include "run/source_list.h"

namespace kelvane {

std::optional<RunItem> SourceListItems::ItemAt(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= list_.Size()) return std::nullopt;
  const FileSet& entry = list_[static_cast<std::size_t>(index)];
  RunItem item = RunItem::WholeFile(entry.FileName);
  // Only catalog items carry a set stamp, taken from the catalog.
  if (entry.Kind == KindCatalogItem) item.setStamp = TimeStampFromInt64(entry.SplitStamp);
  return item;
}

}  // namespace kelvane
