#pragma once
// The list of files a run works on. Its first entry decides the operation: a plain file makes a
// split list, anything else a combine list; entries that do not fit are refused as they come in.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/set_catalog.h"
#include "run/file_set.h"

namespace kelvane {

class MessagePresenter;

// What AddSources asks of its caller. Every member may be left empty.
struct AddSourcesHooks {
  // Opens the set catalog at `index` of the list: inserts its items (KindCatalogItem) right after
  // it and marks the catalog KindRemoved. It must not erase entries: the list is being walked. A
  // catalog the hook leaves as it was is dropped all the same.
  std::function<void(std::size_t index)> OpenCatalog;
  // Takes a recovery record out of the list's way; the entry is dropped from the list.
  std::function<void(const FileSet& entry)> RecoveryIntake;
  // Shows "mixing file types" and "not a regular file" when entries are refused; null shows
  // nothing.
  MessagePresenter* presenter = nullptr;
};

struct AddSourcesResult {
  int found = 0;            // files the names stood for
  int added = 0;            // entries the list grew by
  bool mixedKinds = false;  // entries were refused for their kind
  // Every name left out, with why: no such file, a folder, a pipe or device, a file that cannot be
  // read, the other operation's kind. One message names them all.
  std::vector<std::string> leftOut;
  // The pipes, devices and sockets among them, by name.
  std::vector<std::string> notRegular;
};

// How a scan of source names is watched; either member may be left empty.
struct ScanControl {
  const std::atomic<bool>* stop = nullptr;  // set: the scan ends early
  std::function<void(int found)> progress;  // files found so far, told every so often
};

// The slow half of adding sources, which touches the disk and may run off the UI thread: the
// files the names stand for (see ExpandSourceName), spelled for display, sized and classified.
// A name that stands for no file or for a folder gives an entry of KindMissing or KindFolder, and
// a file that cannot be opened one with its Problem, for the list to name and leave out. A set's
// parity file (NAME.kvparK) stands for its set: its lowest volume beside it, else KindLoneParity.
// A stopped scan returns what it had found.
std::vector<FileSet> ScanSources(const std::vector<std::string>& names,
                                 const ScanControl& control = {});

// The one message of an add pass about the names it left out, a line each, the first 20 of them.
std::string LeftOutText(const std::vector<std::string>& leftOut);

class SourceList {
 public:
  // Adds the files the names stand for (a name part with * or ? is expanded in its folder; a
  // relative name is taken from the working folder), classifies them and drops what does not
  // fit: duplicates, second volumes of a set, and files of the other operation.
  AddSourcesResult AddSources(const std::vector<std::string>& pendingNames,
                              AddSourcesHooks& hooks) {
    return Merge(ScanSources(pendingNames), hooks);
  }
  // The quick half: scanned entries join the list. Catalogs and recovery records go to the hooks,
  // which may ask the user; only earlier entries that could not be opened are looked at again.
  AddSourcesResult Merge(std::vector<FileSet> scanned, AddSourcesHooks& hooks);

  void Remove(std::size_t index);
  void Clear();
  // For the catalog hook: puts an entry at `position` without touching the totals, which
  // AddSources recomputes.
  void Insert(std::size_t position, FileSet entry);

  const std::vector<FileSet>& Entries() const { return entries_; }
  std::vector<FileSet>& Entries() { return entries_; }
  std::size_t Size() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  const FileSet& operator[](std::size_t index) const { return entries_[index]; }
  FileSet& operator[](std::size_t index) { return entries_[index]; }

  // Kind of the first entry; KindUnclassified for an empty list.
  std::int32_t FirstKind() const;
  bool IsSplitList() const { return FirstKind() == KindPlainFile; }
  // "Split" or "Combine" as the list stands; empty for an empty list.
  std::string EstimatedOperation() const;

  std::int64_t FilesTotal() const { return filesTotal_; }
  std::int64_t SplitTotal() const { return splitTotal_; }      // FileSize of every entry
  std::int64_t CombineTotal() const { return combineTotal_; }  // SetSize of every non-plain entry

 private:
  void RecomputeTotals();

  std::vector<FileSet> entries_;
  std::int64_t filesTotal_ = 0;
  std::int64_t splitTotal_ = 0;
  std::int64_t combineTotal_ = 0;
};

// The files a source name stands for, as AddSources takes them: a name part with * or ? is
// expanded in its folder (hidden files and folders left out), in name order; any other name stands
// for itself when it exists and is no folder. Relative names are taken from the working folder.
std::vector<std::string> ExpandSourceName(const std::string& name);

// The source-list entry that stands for a catalog item: its set's first volume.
FileSet CatalogItemEntry(const CatalogEntry& item);

// What the catalog dialog's OK does with the picked items (given in catalog order): each becomes
// an entry put directly behind the catalog's entry at `catalogIndex`, ahead of those put there
// before it, so the picked files follow the catalog in reverse catalog order.
void InsertCatalogItems(SourceList& list, std::size_t catalogIndex,
                        const std::vector<CatalogEntry>& picked);

// Volumes a split of `bytes` needs at `maxVolumeSize` each, counted as the panel shows them: a
// size of exactly one volume counts two. 0 when there is no volume size.
std::int64_t DiskCount(std::int64_t bytes, std::int64_t maxVolumeSize);
// "1457664 bytes"
std::string BytesText(std::int64_t bytes);
// "at least 2"
std::string AtLeastText(std::int64_t count);

}  // namespace kelvane
