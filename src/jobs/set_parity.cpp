#include "jobs/set_parity.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "formats/printable_text.h"
#include "formats/volume_names.h"
#include "formats/volume_walker.h"
#include "parity/parity_writer.h"

namespace kelvane {

std::string ParityRefusal(const TSettingsRecord& settings, bool removableDestination) {
  if (settings.OperationType == kOperationBinarySplit) {
    return "a binary split has no parity: its pieces are joined by copying, with nothing to "
           "check them by; split solid or separate for parity";
  }
  if (IsSet(settings.DoUUE)) {
    return "uuencoded volumes have no parity: split without uuencoding for parity";
  }
  if (removableDestination) {
    return "parity files cannot go onto removable disks yet: split into a folder for parity";
  }
  return {};
}

std::vector<std::vector<std::string>> VolumeSets(const std::vector<std::string>& volumes) {
  std::vector<std::vector<std::string>> sets;
  std::vector<std::string> bases;
  for (const std::string& volume : volumes) {
    const std::string base = ReplaceExtension(volume, "");
    const auto known = std::find(bases.begin(), bases.end(), base);
    if (known == bases.end()) {
      bases.push_back(base);
      sets.push_back({volume});
    } else {
      sets[static_cast<std::size_t>(known - bases.begin())].push_back(volume);
    }
  }
  return sets;
}

SplitParityReport AddParityToSets(FileSystem& files, const std::vector<std::string>& volumes,
                                  std::string_view parity, const std::function<bool()>& goOn) {
  SplitParityReport report;
  for (const std::vector<std::string>& set : VolumeSets(volumes)) {
    const std::optional<int> n = ParityCountFor(parity, static_cast<int>(set.size()));
    if (!n) {
      report.problems.push_back("no parity: '" + PrintableText(parity) +
                                "' is no parity count (N or P%)");
      return report;
    }
    // The set's stamp, from a volume's own records (the first may be a program with a stub).
    std::int64_t stamp = 0;
    std::string why;
    if (const std::unique_ptr<File> last = files.Open(set.back(), OpenMode::Read, &why)) {
      TVolumeInfo info;
      if (ReadVolumeHeader(*last, info)) stamp = TimeStampAsInt64(info.SplitStamp);
    }
    ParityRequest request;
    request.volumes = set;
    request.parityPerStripe = *n;
    request.splitStamp = stamp;
    request.goOn = goOn;
    ParityResult written = WriteParity(files, request);
    if (!written.error.empty()) {
      report.problems.push_back("no parity for " + PrintableText(ReplaceExtension(set.front(), "")) +
                                ": " + PrintableText(written.error));
      continue;
    }
    report.leastPerStripe = report.leastPerStripe == 0 ? *n : std::min(report.leastPerStripe, *n);
    report.bytes += written.bytes;
    report.files.insert(report.files.end(), written.files.begin(), written.files.end());
  }
  return report;
}

}  // namespace kelvane
