#pragma once
// The undo journal of a repair. Recovery volumes patch a file in place, the one writer that writes
// into an existing file: before each patch the bytes it replaces go into a journal beside the
// target (".NAME.kelva-undo"), pushed to the disk before the patch is written. A repair that is
// cancelled, fails or is refused puts every byte back; the next repair of the target puts back
// what a killed one left.
//
// The journal: "KELVAUNDO1\n", the target's device, inode and size when the repair began (three
// little-endian 64-bit numbers), then one entry per patch: offset and length (64-bit) and the old
// bytes. An entry cut short (a run killed while it was written) was never followed by its patch.

#include <cstdint>
#include <memory>
#include <string>

#include "formats/file.h"
#include "run/failure.h"
#include "shell/file_system.h"

namespace kelvane {

class RepairJournal {
 public:
  explicit RepairJournal(FileSystem& files) : files_(files) {}
  ~RepairJournal();
  RepairJournal(const RepairJournal&) = delete;
  RepairJournal& operator=(const RepairJournal&) = delete;

  // ".NAME.kelva-undo" in the target's folder.
  static std::string PathFor(const std::string& target);

  // Puts back what a journal of the target left by an earlier run holds, when it was made for
  // this very file, and removes it. True when there was one to put back.
  static Result<bool> RollBackLeftover(FileSystem& files, const std::string& target);

  // Starts the journal of `target`, which is `size` bytes long.
  Status Begin(const std::string& target, std::int64_t size);
  bool Begun() const { return journal_ != nullptr; }
  // Keeps the `length` bytes at `offset` of the target, open in `file`, before they are patched.
  Status Keep(File& file, std::int64_t offset, std::int64_t length);
  // Every byte back as it was; the journal goes.
  Status RollBack();
  // The patches stay; the journal goes.
  void Commit();

 private:
  FileSystem& files_;
  std::string target_;
  std::string path_;
  std::unique_ptr<File> journal_;
};

}  // namespace kelvane
