#pragma once
// What a run works through, one item after another: the entries of the source list for splits and
// combines, the ranges of a recovery record for recovery volumes. Items are values: the worker
// keeps the one it works on, and nothing it does changes the source.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/time_stamp.h"

namespace kelvane {

struct RunItem {
  // The file to read: a source to split, the volume that names a set to combine, or the intact
  // file of recovery volumes.
  std::string path;
  // Recovery volumes: where the range starts in the intact file, and its length. Anything else:
  // the whole file, as long as it is when it is opened (size -1).
  std::int64_t offset = 0;
  std::int64_t size = -1;
  // Recovery volumes: the damaged file that the range goes back into.
  std::string repairTarget;
  // A combine of a set catalog's item: the set (the catalog's ID for it) whose volumes the run
  // takes; volumes of any other set are passed over, whatever their names. None: the set of the
  // volume `path` names.
  std::optional<TTimeStamp> setStamp;

  // A whole file: a source to split, or a volume that names a set to combine.
  static RunItem WholeFile(std::string path) {
    RunItem item;
    item.path = std::move(path);
    return item;
  }
  bool operator==(const RunItem&) const = default;
};

class ItemSource {
 public:
  virtual ~ItemSource() = default;
  // The item at `index`, from 0; none past the last usable item.
  virtual std::optional<RunItem> ItemAt(int index) const = 0;
  // The size that the volumes of the run's set record, when the items fix it (recovery volumes:
  // the ranges added up); none when it follows from the files.
  virtual std::optional<std::int64_t> SetSize() const { return std::nullopt; }
  // What the source lists but cannot hand over as items (a recovery record's ranges that are no
  // numbers), for the run to name.
  virtual std::vector<std::string> Unusable() const { return {}; }
};

}  // namespace kelvane
