#pragma once
// How a worker walks the items of its run: the source list for splits and combines, the ranges of
// a recovery record for recovery volumes.

namespace kelvane {

class ItemSource {
 public:
  virtual ~ItemSource() = default;
  // Makes the item at `index` current (CurrentSource, SourceFileName, SourcePath of the working
  // settings, or the recovery piece). Returns true when there is no usable item at `index`.
  virtual bool PrepareItem(int index) = 0;
};

}  // namespace kelvane
