#include "jobs/combine_parity.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>

#include "formats/printable_text.h"
#include "formats/volume_names.h"
#include "parity/parity_repair.h"

namespace kelvane {

void RedirectedFiles::Redirect(const std::string& shownAs, const std::string& realPath) {
  redirects_[shownAs] = realPath;
}

const std::string& RedirectedFiles::Real(const std::string& path) const {
  const auto found = redirects_.find(path);
  return found == redirects_.end() ? path : found->second;
}

std::unique_ptr<File> RedirectedFiles::Open(const std::string& path, OpenMode mode,
                                            std::string* error) {
  // Only reading is redirected: nothing writes through a rebuilt copy into the set's folder.
  return inner_->Open(mode == OpenMode::Read ? Real(path) : path, mode, error);
}

std::vector<std::string> RedirectedFiles::ListFiles(const std::string& folder) {
  std::vector<std::string> names = inner_->ListFiles(folder);
  for (const auto& [shownAs, real] : redirects_) {
    if (FolderPart(shownAs) == folder) names.emplace_back(NamePart(shownAs));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::vector<std::string> CombineParity::AdviceFor(
    const std::vector<std::string>& damagedVolumes) const {
  std::vector<std::string> advice;
  for (const std::string& covered : coveredSets_) {
    const auto damaged = std::find_if(
        damagedVolumes.begin(), damagedVolumes.end(),
        [&](const std::string& volume) { return ReplaceExtension(volume, "") == covered; });
    if (damaged == damagedVolumes.end()) continue;
    advice.push_back("the parity files of " + PrintableText(covered) +
                     " can mend its damaged volumes: kelva-cli repair " + PrintableText(*damaged) +
                     ", then combine again");
  }
  return advice;
}

CombineParity::~CombineParity() {
  if (files_ == nullptr) return;
  for (const std::string& path : rebuilt_) files_->Remove(path);
  std::error_code error;
  if (!privateFolder_.empty()) std::filesystem::remove(privateFolder_, error);  // only when empty
}

CombineParityReport CombineParity::Prepare(FileSystem& files, RedirectedFiles& shown,
                                           const std::vector<std::string>& namedVolumes,
                                           const std::string& workFolder,
                                           const std::function<bool()>& goOn) {
  CombineParityReport report;
  files_ = &files;
  std::set<std::string> seenSets;
  for (const std::string& named : namedVolumes) {
    const std::string base = ReplaceExtension(named, "");
    if (!seenSets.insert(base).second) continue;
    const ParitySet set = FindParity(files, named, SetStampOf(files, named));
    for (const std::string& notice : set.notices) report.notices.push_back(PrintableText(notice));
    if (!set.Usable()) continue;
    // A look at names and sizes first: an intact set costs no extra pass over its volumes.
    ParityAssessment assessment = GlanceAtSet(files, set);
    if (assessment.VolumesToRebuild().empty()) {
      coveredSets_.push_back(set.folder + set.baseName);
      continue;
    }
    if (privateFolder_.empty()) {
      // A folder of the run's own beside the results, which only this user can enter. The
      // destination is made as the combine would make it.
      files.CreateFolder(workFolder);
      std::string pattern = workFolder + ".kelva-parity-XXXXXX";
      if (mkdtemp(pattern.data()) == nullptr) {
        report.failure = "no folder for the rebuilt volumes in " + PrintableText(workFolder);
        return report;
      }
      privateFolder_ = pattern + "/";
    }
    // Rebuilt from the glance, every block made is checked; should one fail (a volume or parity
    // file damaged where nobody looked), every block of the set is checked and it goes again.
    RebuildResult rebuilt;
    if (assessment.repairable) {
      rebuilt = RebuildVolumes(files, set, assessment, assessment.VolumesToRebuild(),
                               {privateFolder_, false}, goOn);
    }
    if (!assessment.repairable || !rebuilt.error.empty()) {
      for (const int v : rebuilt.rebuilt) {
        files.Remove(privateFolder_ + set.layout.volumes[static_cast<std::size_t>(v)].name);
      }
      assessment = AssessSet(files, set, goOn);
      if (!assessment.repairable) {
        report.shortfalls.push_back("the parity of " + PrintableText(base) +
                                    " does not cover its lost or damaged volumes: " +
                                    std::to_string(assessment.parityShort) +
                                    " more parity volume(s) would have been needed");
        continue;
      }
      rebuilt = RebuildVolumes(files, set, assessment, assessment.VolumesToRebuild(),
                               {privateFolder_, false}, goOn);
    }
    for (const int v : rebuilt.rebuilt) {
      const std::string& name = set.layout.volumes[static_cast<std::size_t>(v)].name;
      rebuilt_.push_back(privateFolder_ + name);
      shown.Redirect(set.folder + name, privateFolder_ + name);
      const VolumeCondition& condition = assessment.volumes[static_cast<std::size_t>(v)];
      report.repaired.push_back(condition.state == VolumeCondition::State::kMissing
                                    ? "volume " + PrintableText(name) + " rebuilt from parity"
                                    : std::to_string(condition.badBlocks.size()) +
                                          " damaged block(s) of " + PrintableText(name) +
                                          " repaired from parity");
    }
    if (!rebuilt.error.empty()) {
      report.failure = PrintableText(rebuilt.error);
      return report;
    }
  }
  return report;
}

}  // namespace kelvane
