#pragma once
// Formatting the disk in a removable drive before a split writes to it. The split is given a
// FormatService; where the system offers none, NoFormatService answers that the drive cannot be
// formatted and the split goes on with the disk as it is.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvane {

enum class FormatOutcome {
  Formatted,     // the disk was formatted and is mounted again
  Declined,      // the user answered No to the question
  Cancelled,     // the system's authorisation was refused or dismissed
  Failed,        // the system tried and failed: `detail` says why
  CannotFormat,  // this drive cannot be formatted here: `detail` says why
};

struct FormatResult {
  FormatOutcome outcome = FormatOutcome::CannotFormat;
  std::string detail;
};

// What the user is shown before a disk is erased.
struct DiskSummary {
  std::string label;                 // the file system's label; empty when it has none
  std::int64_t usedBytes = -1;       // space in use; -1 when it cannot be measured
  std::vector<std::string> entries;  // the names at its top level, in name order
};

// What is on the disk mounted at `drive`: its space in use and its top-level entries (the label
// is the service's to know).
DiskSummary SummarizeDisk(const std::string& drive);

struct FormatRequest {
  std::string drive;  // the drive part of the destination (DiskServices::DrivePart)
  // Files the run reads (its sources, the stub) and the volumes it wrote: a disk that holds one
  // is never formatted.
  std::vector<std::string> keep;
  // Asks the user, once the service knows that it can format the disk: true to format. Only the
  // user's own answer may say yes (never an answer fixed in advance such as kelva-cli's --yes).
  std::function<bool(const DiskSummary&)> confirm;
};

class FormatService {
 public:
  virtual ~FormatService() = default;
  // Formats the disk as FAT after `confirm` said yes. Only a disk in a removable drive that holds
  // none of the `keep` files is ever formatted; any other gives CannotFormat without a question.
  // Blocks until the work (and any authorisation the system asks for) is done.
  virtual FormatResult FormatDisk(const FormatRequest& request) = 0;
};

class NoFormatService final : public FormatService {
 public:
  FormatResult FormatDisk(const FormatRequest&) override {
    return {FormatOutcome::CannotFormat, "this system offers no way to format it"};
  }
};

}  // namespace kelvane
