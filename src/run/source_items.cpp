#include "run/source_items.h"

#include "formats/volume_names.h"
#include "run/source_list.h"
#include "settings/options.h"

namespace kelvane {

bool SourceListItems::PrepareItem(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= list_.Size()) return true;
  if (index != last_) {
    FileSet& entry = list_[static_cast<std::size_t>(index)];
    settings_.CurrentSource = &entry;
    settings_.SourceFileName = entry.FileName;
    settings_.SourcePath = FolderPart(entry.FileName);
    last_ = index;
  }
  return false;
}

}  // namespace kelvane
