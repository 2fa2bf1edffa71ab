/*
 * Measures the disk mounted at a drive for the question shown before formatting: statvfs gives the
 * space in use (left -1 when it fails) and a directory scan gives the sorted top-level names.
 */
#include "shell/disk_format.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kelvane {

DiskSummary SummarizeDisk(const std::string& drive) {
  DiskSummary summary;
  struct statvfs figures {};
  if (statvfs(drive.c_str(), &figures) == 0) {
    // Used blocks times fragment size, computed in 64 bits.
    summary.usedBytes = static_cast<std::int64_t>((figures.f_blocks - figures.f_bfree) *
                                                  static_cast<std::uint64_t>(figures.f_frsize));
  }
  std::error_code error;
  for (std::filesystem::directory_iterator it(drive, error), end; !error && it != end;
       it.increment(error)) {
    summary.entries.push_back(it->path().filename().string());
  }
  std::sort(summary.entries.begin(), summary.entries.end());
  return summary;
}

}  // namespace kelvane
