/*
 * Wraps the real files in faults a test chooses by the end of a file's name. FaultyFileSystem
 * either refuses an open outright or wraps the file it gets from the forwarded call. Reads and
 * writes then go through FaultyFile, which checks the faults against the inner file's position
 * before forwarding. FaultyPendingFile adds the same checks to a result file but leaves publishing
 * to the inner file.
 */
#include "support/faulty_files.h"

#include <algorithm>

namespace kelvane {

// A function-local static, built on first use, so every caller shares one instance.
FileSystem& SystemFiles() {
  static SystemFileSystem files;
  return files;
}

std::int64_t FaultyFile::Read(void* buffer, std::int64_t size) {
  // Fails when the read's span [position, position + size) covers failReadAt. For example, at
  // position 96 with failReadAt 100, a read of 4 passes and a read of 5 fails.
  if (faults_.failReadAt >= 0 && Position() <= faults_.failReadAt &&
      Position() + size > faults_.failReadAt) {
    return -1;
  }
  if (faults_.endReadAt >= 0) {
    // Shortens the read to end at endReadAt: at position 90 with endReadAt 100, a read of 50 asks
    // for 10. From 100 on it asks for 0, which looks like end of file.
    size = std::max<std::int64_t>(0, std::min(size, faults_.endReadAt - Position()));
  }
  const std::int64_t got = inner_->Read(buffer, size);
  // Flips only the first byte of each read that returned data.
  if (faults_.corruptReadBack && got > 0) static_cast<std::uint8_t*>(buffer)[0] ^= 0xFF;
  return got;
}

std::int64_t FaultyFile::Write(const void* buffer, std::int64_t size) {
  // The whole write fails and nothing reaches the inner file once its end would pass failWriteAt.
  // With failWriteAt 100 at position 96, a write of 4 passes and a write of 5 fails.
  if (faults_.failWriteAt >= 0 && Position() + size > faults_.failWriteAt) return -1;
  return inner_->Write(buffer, size);
}

// pending_ is declared before file_, so it binds to the object before `inner` is moved into file_.
// The reference stays valid because file_ keeps owning that object.
FaultyPendingFile::FaultyPendingFile(std::unique_ptr<PendingFile> inner, FileFaults faults)
    : pending_(*inner), file_(std::move(inner), faults) {}

std::unique_ptr<PendingFile> FaultyFileSystem::BeginOutput(const std::string& finalPath,
                                                           bool reopenable, std::string* error) {
  // Checked before forwarding, so a refused name never creates a file.
  for (const auto& end : failOpenNameEnds) {
    if (finalPath.ends_with(end)) {
      if (error != nullptr) *error = "refused by the test";
      return nullptr;
    }
  }
  auto file = ForwardingFileSystem::BeginOutput(finalPath, reopenable, error);
  // std::map visits keys in sorted order, so when several ends match, the first in that order
  // wins. A failed inner open is returned unwrapped.
  for (const auto& [end, faults] : faultsByNameEnd) {
    if (file && finalPath.ends_with(end)) {
      return std::make_unique<FaultyPendingFile>(std::move(file), faults);
    }
  }
  return file;
}

std::unique_ptr<File> FaultyFileSystem::Open(const std::string& path, OpenMode mode,
                                             std::string* error) {
  for (const auto& end : failOpenNameEnds) {
    if (path.ends_with(end)) {
      if (error != nullptr) *error = "refused by the test";
      return nullptr;
    }
  }
  auto file = ForwardingFileSystem::Open(path, mode, error);
  for (const auto& [end, faults] : faultsByNameEnd) {
    if (file && path.ends_with(end)) return std::make_unique<FaultyFile>(std::move(file), faults);
  }
  return file;
}

}  // namespace kelvane
