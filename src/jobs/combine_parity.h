#pragma once
// Parity for a combine: before the combine reads a set, the volumes its parity files show missing
// or cut short are rebuilt into a private folder (with any damage found on the way), and the
// combine's file system finds them there under the names they had; the set's own folder is never
// written to. Afterwards the rebuilt copies go. A set that looks whole is not read ahead: the
// combine's reads of it are checked block by block and mended from the parity as they go.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "parity/parity_repair.h"
#include "shell/disk_services.h"
#include "shell/file_system.h"

namespace kelvane {

// A file system that shows some files at other names: reading a redirected name reads the file
// it stands for, and listing its folder lists it. Everything else goes to the inner one. Names may
// be redirected while the combine reads (a search the user points elsewhere).
class RedirectedFiles final : public FileSystem {
 public:
  explicit RedirectedFiles(FileSystem& inner) : inner_(&inner) {}
  void Redirect(const std::string& shownAs, const std::string& realPath);
  // Reading `path` (volume `volume` of the mender's set) checks every block as it goes and
  // mends what it can.
  void Check(const std::string& path, BlockMender& mender, int volume);

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, std::string* error) override;
  std::unique_ptr<PendingFile> BeginOutput(const std::string& finalPath, bool reopenable,
                                           std::string* error) override {
    return inner_->BeginOutput(finalPath, reopenable, error);
  }
  NameState Inspect(const std::string& path) override { return inner_->Inspect(Real(path)); }
  FileIdentity Identify(const std::string& path) override { return inner_->Identify(Real(path)); }
  bool Exists(const std::string& path) override { return inner_->Exists(Real(path)); }
  bool CreateFolder(const std::string& path) override { return inner_->CreateFolder(path); }
  bool Remove(const std::string& path) override { return inner_->Remove(path); }
  bool Move(const std::string& from, const std::string& to, bool replace,
            std::string* error) override {
    return inner_->Move(from, to, replace, error);
  }
  std::string CreateTemporaryFile(const std::string& prefix) override {
    return inner_->CreateTemporaryFile(prefix);
  }
  std::vector<std::string> ListFiles(const std::string& folder) override;
  bool MakeExecutable(const std::string& path) override { return inner_->MakeExecutable(path); }

 private:
  std::string Real(const std::string& path) const;

  FileSystem* inner_;
  mutable std::mutex mutex_;  // guards the two maps
  std::map<std::string, std::string> redirects_;
  std::map<std::string, std::pair<BlockMender*, int>> checked_;
};

struct CombineParityReport {
  std::vector<std::string> repaired;    // "volume NAME.s3 rebuilt from parity", ...
  std::vector<std::string> notices;     // parity files passed over, and why
  std::vector<std::string> shortfalls;  // sets the parity could not cover, and by how much
  std::string failure;                  // the rebuild itself failed
};

// Adds what a later look (a search pointed elsewhere) found to what the first one did.
void MergeInto(CombineParityReport& into, CombineParityReport more);

// Rebuilds what the parity of the named volumes' sets shows missing or cut short into a private
// folder in `workFolder` (the destination), and redirects `shown` to it. Sets without parity
// files, or whole to look at, are left alone.
class CombineParity {
 public:
  CombineParity() = default;
  ~CombineParity();  // removes the rebuilt copies
  CombineParity(const CombineParity&) = delete;
  CombineParity& operator=(const CombineParity&) = delete;

  // On a removable disk, the volumes the disk lacks are rebuilt only when the parity beside them
  // covers them all; otherwise the combine asks for the other disks as it would without parity.
  // May be called again with another volume (a search the user points elsewhere): a set already
  // looked at is left as it is.
  CombineParityReport Prepare(FileSystem& files, const DiskServices& disks, RedirectedFiles& shown,
                              const std::vector<std::string>& namedVolumes,
                              const std::string& workFolder, const std::function<bool()>& goOn);

  // Sets that looked whole (every volume there, at its size) were not read ahead of the combine:
  // their blocks are checked and mended as the combine reads them. What was mended, once it has.
  std::vector<std::string> MendedLines() const;
  // Damage the combine found where the parity could not mend it: what the user can try.
  std::vector<std::string> AdviceFor(const std::vector<std::string>& damagedVolumes) const;

 private:
  FileSystem* files_ = nullptr;
  std::string privateFolder_;
  std::vector<std::string> rebuilt_;
  std::vector<std::string> coveredSets_;  // path without extension of sets that looked whole
  std::vector<std::unique_ptr<BlockMender>> menders_;  // one per set that looked whole
  std::set<std::string> prepared_;  // sets (paths without extension) already looked at
};

}  // namespace kelvane
