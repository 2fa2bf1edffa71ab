/*
 * Decides whether a split may have parity, estimates what parity a planned split would cost, and
 * writes parity files set by set after a split. Volumes are grouped into sets by their name
 * without extension, and each set's parity count comes from the "N" or "P%" string through
 * ParityCountFor. AddParityToSets takes a set's parity from the split's stream when the stream
 * publishes it, otherwise has WriteParity read the volumes back, and merges every result into one
 * report. The planning functions work from source sizes alone, cutting each set into volumes of
 * the maximum size with a shorter last one.
 */
#include "jobs/set_parity.h"

#include <algorithm>
#include <optional>

#include "formats/printable_text.h"
#include "formats/volume_names.h"
#include "parity/parity_format.h"
#include "parity/parity_repair.h"
#include "parity/parity_writer.h"

namespace kelvane {
namespace {

std::string NoParity(std::string_view parity) {
  return "no parity: '" + PrintableText(parity) + "' is no parity count (N or P%)";
}

// A set whose write failed only adds a problem. Otherwise leastPerStripe starts at the first
// successful set's n (0 meaning no set yet) and then keeps the minimum: sets given 3, 2 and 4
// leave 2.
void Merge(SplitParityReport& report, const ParityResult& written, int n, const std::string& base) {
  if (!written.error.empty()) {
    report.problems.push_back("no parity for " + PrintableText(base) + ": " +
                              PrintableText(written.error));
    return;
  }
  report.leastPerStripe = report.leastPerStripe == 0 ? n : std::min(report.leastPerStripe, n);
  report.bytes += written.bytes;
  report.files.insert(report.files.end(), written.files.begin(), written.files.end());
}

}  // namespace

// The checks run in this order and the first that applies gives the reason, so a binary split is
// refused before uuencoding or a removable destination is looked at.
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

// Sets keep the order in which their first volume appears, and volumes keep their order within a
// set: "a.001", "b.001", "a.002" give {a.001, a.002} and {b.001}.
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

namespace {

// The sizes of the volumes each set of the split would get, volume records left out.
std::vector<std::vector<std::int64_t>> PlannedSets(const SplitPlan& plan, std::uint16_t operation,
                                                   std::int64_t maxVolumeSize) {
  // A solid split makes one set of all the files; a separate split one set of each.
  std::vector<std::int64_t> sets;
  // A separate split plans one set per source size as given; a solid one sums the sizes, counting
  // negative ones as 0.
  if (operation == kOperationSeparateSplit) {
    sets = plan.sourceSizes;
  } else {
    std::int64_t total = 0;
    for (const std::int64_t size : plan.sourceSizes) total += std::max<std::int64_t>(size, 0);
    sets.push_back(total);
  }
  std::vector<std::vector<std::int64_t>> planned;
  for (const std::int64_t bytes : sets) {
    // Each set gets ceil(bytes / maxVolumeSize) volumes, at least 1, all full size except the
    // last, which takes the rest: 250 bytes at 100 give 100, 100, 50; 0 bytes give one volume of
    // 0.
    std::vector<std::int64_t> volumes(static_cast<std::size_t>(std::max<std::int64_t>(
                                          (bytes + maxVolumeSize - 1) / maxVolumeSize, 1)),
                                      maxVolumeSize);
    volumes.back() = bytes - maxVolumeSize * static_cast<std::int64_t>(volumes.size() - 1);
    planned.push_back(std::move(volumes));
  }
  return planned;
}

}  // namespace

std::optional<ParityCost> PlannedParityCost(const SplitPlan& plan, std::uint16_t operation,
                                            std::int64_t maxVolumeSize, std::string_view parity) {
  // A non-positive volume size would divide by zero in PlannedSets. Probing the string with one
  // volume rejects anything that is no parity count before any sizes are worked out.
  if (maxVolumeSize <= 0 || !ParityCountFor(parity, 1)) return std::nullopt;
  ParityCost cost;
  for (const std::vector<std::int64_t>& volumes : PlannedSets(plan, operation, maxVolumeSize)) {
    const std::optional<int> n = ParityCountFor(parity, static_cast<int>(volumes.size()));
    // A set the string gives no count for is still costed, as if it had a count of 1.
    const ParityCost one = CostOfParity(volumes, n.value_or(1));
    cost.files += one.files;
    cost.bytes += one.bytes;
  }
  return cost;
}

std::vector<int> PlannedParityCounts(const SplitPlan& plan, std::uint16_t operation,
                                     std::int64_t maxVolumeSize, std::string_view parity) {
  std::vector<int> counts;
  // A non-positive volume size gives an empty list instead of dividing by zero.
  if (maxVolumeSize <= 0) return counts;
  for (const std::vector<std::int64_t>& volumes : PlannedSets(plan, operation, maxVolumeSize)) {
    counts.push_back(ParityCountFor(parity, static_cast<int>(volumes.size())).value_or(0));
  }
  return counts;
}

SplitParityReport AddParityToSets(FileSystem& files, const std::vector<std::string>& volumes,
                                  std::string_view parity, const ParityFollower& follower,
                                  ParityStream* stream) {
  SplitParityReport report;
  const std::vector<std::vector<std::string>> sets = VolumeSets(volumes);
  for (std::size_t index = 0; index < sets.size(); ++index) {
    const std::vector<std::string>& set = sets[index];
    const std::optional<int> n = ParityCountFor(parity, static_cast<int>(set.size()));
    // A set without a count ends the whole pass: the report keeps the sets already written, and
    // later sets get no parity.
    if (!n) {
      report.problems.push_back(NoParity(parity));
      return report;
    }
    const std::string base = ReplaceExtension(set.front(), "");
    // setPercent counts a zero total as 100. totalPercent weights every set equally: the second of
    // four sets at 50% gives (100 + 50) / 4 = 37.
    const auto show = [&](std::int64_t done, std::int64_t total) {
      if (!follower.show) return;
      const int setPercent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
      follower.show(ParityFileName(base, 1), static_cast<int>(set.size()), setPercent,
                    static_cast<int>((static_cast<std::int64_t>(index) * 100 + setPercent) /
                                     static_cast<std::int64_t>(sets.size())));
    };
    // The set is shown at 0% before any work and at 100% afterwards, whether or not its write
    // succeeded.
    show(0, 1);
    // The set's stamp is read from its last volume; when none can be read, 0 goes into the parity.
    const std::int64_t stamp = SetStampOf(files, set.back()).value_or(0);
    std::optional<ParityResult> written;
    // When the stream has no result for this set, the fallback below reads the volumes back,
    // following goOn and reporting progress.
    if (stream != nullptr) written = stream->Publish(set, *n, stamp);
    if (!written) {
      ParityRequest request;
      request.volumes = set;
      request.parityPerStripe = *n;
      request.splitStamp = stamp;
      request.goOn = follower.goOn;
      request.progress = show;
      written = WriteParity(files, request);
    }
    show(1, 1);
    Merge(report, *written, *n, base);
  }
  return report;
}

}  // namespace kelvane
