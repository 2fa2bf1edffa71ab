#include "run/source_list.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "formats/checked_int.h"
#include "formats/printable_text.h"
#include "parity/parity_format.h"
#include "run/source_probe.h"
#include "shell/message_box.h"
#include "shell/message_texts.h"
#include "shell/path_services.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

// Only * and ? are wildcards in a source name; fnmatch would read [ and \ as well.
std::string EscapeForFnmatch(const std::string& pattern) {
  std::string escaped;
  for (const char c : pattern) {
    if (c == '[' || c == ']' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

bool IsFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);  // follows links: a link to a folder is a folder
}

// The files a name stands for, in name order. A dangling link is a file that exists (and will
// not open): the list shows it rather than losing it silently.
std::vector<fs::path> ExpandName(const std::string& name) {
  std::error_code error;
  fs::path path(name);
  if (path.is_relative()) path = fs::current_path(error) / path;
  path = path.lexically_normal();
  std::vector<fs::path> files;
  const std::string namePart = path.filename().string();
  if (!HasWildcards(namePart)) {
    if (fs::exists(fs::symlink_status(path, error)) && !IsFolder(path)) files.push_back(path);
    return files;
  }
  const std::string pattern = EscapeForFnmatch(namePart);
  for (fs::directory_iterator it(path.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (entry.starts_with('.') || fnmatch(pattern.c_str(), entry.c_str(), 0) != 0) continue;
    if (!IsFolder(it->path())) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// NAME.kvparK: a parity file of the set whose volumes are NAME.*.
bool IsParityFile(const fs::path& path) {
  return ParityFileNumber(path.filename().string(), path.stem().string()).has_value();
}

// The volume of the parity file's set with the lowest number beside it; empty when there is none.
fs::path FirstVolumeBeside(const fs::path& parity) {
  const std::string base = parity.stem().string() + ".";
  std::vector<fs::path> volumes;
  std::error_code error;
  for (fs::directory_iterator it(parity.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(base) || IsParityFile(it->path())) continue;
    FileSet probe;
    probe.FileName = it->path().string();
    const std::int32_t kind = ProbeSourceFile(probe);
    if (kind == KindVolume || kind == KindSelfJoiningVolume) volumes.push_back(it->path());
  }
  if (volumes.empty()) return {};
  // NAME.run or NAME.exe is volume 1; NAME.sN by its number.
  const auto number = [](const fs::path& volume) {
    const std::string extension = volume.extension().string();
    return extension.size() > 2 && extension[1] == 's'
               ? std::strtoll(extension.c_str() + 2, nullptr, 10)
               : 1LL;
  };
  return *std::min_element(
      volumes.begin(), volumes.end(),
      [&](const fs::path& a, const fs::path& b) { return number(a) < number(b); });
}

std::int64_t SizeOnDisk(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : static_cast<std::int64_t>(size);
}

// Why the list cannot take an entry of the scan, in words; empty when it can.
std::string WhyLeftOut(const FileSet& entry) {
  switch (entry.Kind) {
    case KindMissing:
      return HasWildcards(fs::path(entry.FileName).filename().string()) ? "matches no file"
                                                                        : "no such file";
    case KindFolder:
      return "a folder; add the files in it instead";
    case KindLoneParity:
      return "a parity file, and no volume of its set lies beside it";
    case KindNotRegular:
      return "not a regular file (a pipe, a device or a socket)";
    case KindUnclassified: {
      // It could not be opened when it was scanned: the system says why.
      const int opened = ::open(entry.FileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (opened >= 0) {
        ::close(opened);
        return "cannot be read";
      }
      return std::string("cannot be read (") + std::strerror(errno) + ")";
    }
    default:
      return {};
  }
}

// Whether `later` would make the list split and combine at once.
bool MixesKinds(std::int32_t firstKind, std::int32_t kind) {
  return (kind == KindPlainFile && firstKind > KindPlainFile) ||
         (kind > KindPlainFile && firstKind == KindPlainFile);
}

}  // namespace

std::vector<FileSet> ScanSources(const std::vector<std::string>& names,
                                 const ScanControl& control) {
  constexpr int kProgressEvery = 256;
  const auto stopped = [&control] { return control.stop != nullptr && control.stop->load(); };
  std::vector<FileSet> scanned;
  PathSpeller speller;
  for (const std::string& name : names) {
    const std::vector<fs::path> files = ExpandName(name);
    if (files.empty()) {
      // Named in the list's message: nothing the name stands for can be added.
      FileSet entry;
      std::error_code error;
      fs::path path(name);
      if (path.is_relative()) path = fs::current_path(error) / path;
      entry.FileName = path.lexically_normal().string();
      entry.Kind = IsFolder(path) ? KindFolder : KindMissing;
      scanned.push_back(std::move(entry));
    }
    for (const fs::path& named : files) {
      if (stopped()) return scanned;
      // A set's parity file stands for its set: the first of its volumes beside it.
      const bool parity = IsParityFile(named);
      const fs::path path = parity ? FirstVolumeBeside(named) : named;
      FileSet entry;
      entry.FileName = speller.DisplayName((path.empty() ? named : path).string());
      entry.FileSize = SizeOnDisk(path);
      entry.Kind = path.empty() ? KindLoneParity : ProbeSourceFile(entry);
      scanned.push_back(std::move(entry));
      if (control.progress && scanned.size() % kProgressEvery == 0) {
        control.progress(static_cast<int>(scanned.size()));
      }
    }
  }
  return scanned;
}

AddSourcesResult SourceList::Merge(std::vector<FileSet> scanned, AddSourcesHooks& hooks) {
  AddSourcesResult result;
  result.found = static_cast<int>(scanned.size());
  const std::size_t oldCount = entries_.size();
  // The kind the list had before this pass: a catalog cannot join a split list.
  std::int32_t firstKind = FirstKind();
  std::move(scanned.begin(), scanned.end(), std::back_inserter(entries_));

  // Indexes, not references: the catalog hook inserts entries. Names that stand for nothing the
  // list can take are left out and named.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    FileSet& entry = entries_[i];
    if (entry.Kind == KindNotRegular) result.notRegular.push_back(entry.FileName);
    if (const std::string why = WhyLeftOut(entry); !why.empty()) {
      result.leftOut.push_back(PrintableText(entry.FileName) + ": " + why);
      entry.Kind = KindRemoved;
    } else if (entry.Kind == KindCatalog) {
      if (firstKind != KindPlainFile && hooks.OpenCatalog) hooks.OpenCatalog(i);
      if (i < entries_.size() && entries_[i].Kind == KindCatalog) entries_[i].Kind = KindRemoved;
    } else if (entry.Kind == KindRecoveryRecord) {
      if (hooks.RecoveryIntake) hooks.RecoveryIntake(entry);
      entries_[i].Kind = KindRemoved;
    }
  }
  std::erase_if(entries_, [](const FileSet& entry) { return entry.Kind == KindRemoved; });

  // Each entry against those kept before it, by hash: a list of many thousand files takes no
  // longer to check than to read.
  firstKind = FirstKind();
  std::unordered_set<std::string_view> keptNames;
  std::unordered_set<std::int64_t> keptStamps;
  std::vector<FileSet> kept;
  kept.reserve(entries_.size());
  for (FileSet& later : entries_) {
    // Names compare exactly: on Linux two spellings are two files.
    bool drop = keptNames.contains(later.FileName);
    if (!drop && !kept.empty() && MixesKinds(firstKind, later.Kind)) {
      drop = true;
      result.leftOut.push_back(PrintableText(later.FileName) + ": " +
                               std::string(MessageText(MsgMixedKinds)));
      result.mixedKinds = true;
    }
    // One volume of a set stands for the whole set.
    drop = drop ||
           (!kept.empty() && later.Kind > KindPlainFile && keptStamps.contains(later.SplitStamp));
    if (drop) continue;
    keptStamps.insert(later.SplitStamp);
    kept.push_back(std::move(later));
    keptNames.insert(kept.back().FileName);  // kept's storage is reserved: the view stays valid
  }
  entries_ = std::move(kept);

  RecomputeTotals();
  result.added = static_cast<int>(entries_.size()) - static_cast<int>(oldCount);
  if (!result.leftOut.empty() && hooks.presenter != nullptr) {
    hooks.presenter->Ask({LeftOutText(result.leftOut), std::string(MessageText(MsgCaptionMessage)),
                          MessageIcon::Warning, MessageButtons::Ok});
  }
  return result;
}

std::string LeftOutText(const std::vector<std::string>& leftOut) {
  constexpr std::size_t kNamed = 20;  // a drop of thousands still makes a box that fits
  std::string text = "Left out of the list:";
  for (std::size_t i = 0; i < leftOut.size() && i < kNamed; ++i) text += "\n" + leftOut[i];
  if (leftOut.size() > kNamed) {
    text += "\n... and " + std::to_string(leftOut.size() - kNamed) + " more";
  }
  return text;
}

void SourceList::Remove(std::size_t index) {
  if (index >= entries_.size()) return;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  RecomputeTotals();
}

void SourceList::Clear() {
  entries_.clear();
  RecomputeTotals();
}

void SourceList::Insert(std::size_t position, FileSet entry) {
  position = std::min(position, entries_.size());
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(position), std::move(entry));
}

std::int32_t SourceList::FirstKind() const {
  return entries_.empty() ? KindUnclassified : entries_.front().Kind;
}

std::string SourceList::EstimatedOperation() const {
  if (entries_.empty()) return {};
  return std::string(MessageText(IsSplitList() ? MsgEstimateSplit : MsgEstimateCombine));
}

void SourceList::RecomputeTotals() {
  filesTotal_ = static_cast<std::int64_t>(entries_.size());
  splitTotal_ = 0;
  combineTotal_ = 0;
  // Set sizes come from headers and catalogs, which may say anything: the totals stop at the
  // largest size rather than overflow.
  for (const FileSet& entry : entries_) {
    splitTotal_ = AddSaturated(splitTotal_, entry.FileSize);
    if (entry.Kind != KindPlainFile) combineTotal_ = AddSaturated(combineTotal_, entry.SetSize);
  }
}

std::vector<std::string> ExpandSourceName(const std::string& name) {
  std::vector<std::string> names;
  for (const fs::path& path : ExpandName(name)) names.push_back(path.string());
  return names;
}

FileSet CatalogItemEntry(const CatalogEntry& item) {
  FileSet entry;
  entry.SplitStamp = item.itemId;
  entry.FileName = FirstVolumeOf(item);
  entry.FileSize = item.itemSize;
  entry.SetSize = item.itemSize;
  entry.Kind = KindCatalogItem;
  entry.ResidesOn = item.itemDisks;
  return entry;
}

void InsertCatalogItems(SourceList& list, std::size_t catalogIndex,
                        const std::vector<CatalogEntry>& picked) {
  for (const CatalogEntry& item : picked) list.Insert(catalogIndex + 1, CatalogItemEntry(item));
}

std::int64_t DiskCount(std::int64_t bytes, std::int64_t maxVolumeSize) {
  if (maxVolumeSize <= 0) return 0;
  return bytes / maxVolumeSize + 1;
}

std::string BytesText(std::int64_t bytes) {
  return FormatMessageText(MsgBytes, {std::to_string(bytes)});
}

std::string AtLeastText(std::int64_t count) {
  return FormatMessageText(MsgAtLeast, {std::to_string(count)});
}

}  // namespace kelvane
