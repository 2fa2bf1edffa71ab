#pragma once
// The combine's search for the volumes of a set, as the window of the run sees it: a prompt for
// another disk or place names where the search looks, and the Location dialog points it elsewhere.
// The window calls these only inside a window call or while the worker is held.

#include <string>

namespace kelvane {

class VolumeSearch {
 public:
  virtual ~VolumeSearch() = default;
  // The volume the search goes by: its folder is where the search looks, and its name without
  // extension is the name of the set's volumes.
  virtual std::string SearchedVolume() const = 0;
  // Whether that folder's drive is removable: a prompt then asks for another disk, otherwise for
  // another place.
  virtual bool SearchesRemovableDrive() const = 0;
  // The search goes on from another volume of the set (what the user chose in the Location
  // dialog): in its folder, by its name.
  virtual void RestartSearch(const std::string& volume) = 0;

  // The volume the search lacks, as its prompt names it: the lowest number no volume of the set
  // carried ("report.s2"). `orLater` while no volume said it was the last and every number above
  // the highest seen may be missing too ("report.s4 or a later volume"). Empty before the search
  // has asked for one.
  struct Wanted {
    std::string name;
    bool orLater = false;
  };
  virtual Wanted WantedVolume() const { return {}; }
};

}  // namespace kelvane
