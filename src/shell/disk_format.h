#pragma once
// Formatting the disk in a removable drive before a split writes to it. The split is given a
// FormatService; where the system offers none, NoFormatService answers that the drive cannot be
// formatted and the split goes on with the disk as it is.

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

struct FormatRequest {
  std::string drive;  // the drive part of the destination (DiskServices::DrivePart)
  // Files the run reads (its sources, the stub): a disk that holds one is never formatted.
  std::vector<std::string> keep;
  // Asks the user, once the service knows that it can format the disk: true to format.
  std::function<bool()> confirm;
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
