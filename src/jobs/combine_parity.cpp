#include "jobs/combine_parity.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>

#include "formats/printable_text.h"
#include "formats/volume_names.h"
#include "parity/parity_repair.h"

namespace kelvane {

void RedirectedFiles::Redirect(const std::string& shownAs, const std::string& realPath) {
  const std::lock_guard lock(mutex_);
  redirects_[shownAs] = realPath;
}

namespace {

// A volume read through its set's parity: every block is checked against its CRC and mended where
// it fails before any of its bytes are handed out. Whole blocks are read into the caller's buffer
// and checked there; what begins or ends inside a block comes from a window read ahead.
class CheckedVolume final : public File {
 public:
  CheckedVolume(std::unique_ptr<File> inner, BlockMender& mender, int volume)
      : inner_(std::move(inner)), mender_(mender), volume_(volume), size_(inner_->Size()) {}

  std::int64_t Read(void* buffer, std::int64_t size) override {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t done = 0;
    while (done < size && position_ < size_) {
      // Whole blocks go straight into the caller's buffer and are checked there.
      const std::int64_t whole = std::min(size - done, size_ - position_) / kParityBlockSize;
      if (position_ % kParityBlockSize == 0 && whole > 0 && !InWindow()) {
        const std::int64_t length = whole * kParityBlockSize;
        if (!inner_->Seek(position_) || !ReadFully(*inner_, out + done, length)) {
          return done > 0 ? done : -1;
        }
        MendBlocks(position_, out + done, length);
        done += length;
        position_ += length;
        continue;
      }
      if (!InWindow()) {
        if (!Load(position_ / kWindow * kWindow)) return done > 0 ? done : -1;
      }
      const std::int64_t take = std::min(size - done, windowStart_ + windowLength_ - position_);
      std::memcpy(out + done, window_.data() + (position_ - windowStart_),
                  static_cast<std::size_t>(take));
      done += take;
      position_ += take;
    }
    return done;
  }
  std::int64_t Write(const void*, std::int64_t) override { return -1; }
  bool Seek(std::int64_t position) override {
    if (position < 0) return false;
    position_ = position;
    return true;
  }
  std::int64_t Position() const override { return position_; }
  std::int64_t Size() const override { return size_; }
  int LastError() const override { return inner_->LastError(); }

 private:
  static constexpr std::int64_t kWindow = 16 * kParityBlockSize;

  // Checks the blocks of `bytes`, read from `start` (a block's beginning), mending what fails.
  void MendBlocks(std::int64_t start, std::uint8_t* bytes, std::int64_t length) {
    for (std::int64_t at = 0; at < length; at += kParityBlockSize) {
      mender_.Mend(volume_, (start + at) / kParityBlockSize, bytes + at);
    }
  }

  bool InWindow() const {
    return position_ >= windowStart_ && position_ < windowStart_ + windowLength_;
  }

  bool Load(std::int64_t start) {
    const std::int64_t length = std::min(kWindow, size_ - start);
    window_.resize(static_cast<std::size_t>(kWindow));
    if (!inner_->Seek(start) || !ReadFully(*inner_, window_.data(), length)) return false;
    MendBlocks(start, window_.data(), length);
    windowStart_ = start;
    windowLength_ = length;
    return true;
  }

  std::unique_ptr<File> inner_;
  BlockMender& mender_;
  int volume_;
  std::int64_t size_;
  std::int64_t position_ = 0;
  std::vector<std::uint8_t> window_;
  std::int64_t windowStart_ = 0;
  std::int64_t windowLength_ = 0;
};

}  // namespace

void RedirectedFiles::Check(const std::string& path, BlockMender& mender, int volume) {
  const std::lock_guard lock(mutex_);
  checked_[path] = {&mender, volume};
}

std::string RedirectedFiles::Real(const std::string& path) const {
  const std::lock_guard lock(mutex_);
  const auto found = redirects_.find(path);
  return found == redirects_.end() ? path : found->second;
}

std::unique_ptr<File> RedirectedFiles::Open(const std::string& path, OpenMode mode,
                                            std::string* error) {
  // Only reading is redirected: nothing writes through a rebuilt copy into the set's folder.
  if (mode != OpenMode::Read) return inner_->Open(path, mode, error);
  std::unique_ptr<File> file = inner_->Open(Real(path), mode, error);
  std::pair<BlockMender*, int> checked{nullptr, 0};
  {
    const std::lock_guard lock(mutex_);
    if (const auto found = checked_.find(path); found != checked_.end()) checked = found->second;
  }
  if (!file || checked.first == nullptr) return file;
  return std::make_unique<CheckedVolume>(std::move(file), *checked.first, checked.second);
}

std::vector<std::string> RedirectedFiles::ListFiles(const std::string& folder) {
  std::vector<std::string> names = inner_->ListFiles(folder);
  {
    const std::lock_guard lock(mutex_);
    for (const auto& [shownAs, real] : redirects_) {
      if (FolderPart(shownAs) == folder) names.emplace_back(NamePart(shownAs));
    }
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

void MergeInto(CombineParityReport& into, CombineParityReport more) {
  for (const auto lines : {&CombineParityReport::repaired, &CombineParityReport::notices,
                           &CombineParityReport::shortfalls}) {
    for (std::string& line : more.*lines) (into.*lines).push_back(std::move(line));
  }
  if (into.failure.empty()) into.failure = std::move(more.failure);
}

std::vector<std::string> CombineParity::MendedLines() const {
  std::vector<std::string> lines;
  for (const std::unique_ptr<BlockMender>& mender : menders_) {
    for (const auto& [volume, blocks] : mender->Mended()) {
      lines.push_back(
          std::to_string(blocks) + " damaged block(s) of " +
          PrintableText(mender->Set().layout.volumes[static_cast<std::size_t>(volume)].name) +
          " repaired from parity");
    }
  }
  return lines;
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

CombineParityReport CombineParity::Prepare(FileSystem& files, const DiskServices& disks,
                                           RedirectedFiles& shown,
                                           const std::vector<std::string>& namedVolumes,
                                           const std::string& workFolder,
                                           const std::function<bool()>& goOn) {
  CombineParityReport report;
  files_ = &files;
  for (const std::string& named : namedVolumes) {
    const std::string base = ReplaceExtension(named, "");
    if (!prepared_.insert(base).second) continue;
    const ParitySet set = FindParity(files, named, SetStampOf(files, named));
    for (const std::string& notice : set.notices) report.notices.push_back(PrintableText(notice));
    if (!set.Usable()) continue;
    // A look at names and sizes first: an intact set costs no extra pass over its volumes.
    ParityAssessment assessment = GlanceAtSet(files, set);
    // The volumes a removable disk lacks are on the other disks, not lost: beyond what the
    // parity beside them rebuilds, the combine asks for those disks as it would without it.
    if (!assessment.repairable && disks.DriveKindOf(named) == DriveRemovable) continue;
    if (assessment.VolumesToRebuild().empty()) {
      coveredSets_.push_back(set.folder + set.baseName);
      menders_.push_back(std::make_unique<BlockMender>(files, set));
      for (std::size_t v = 0; v < set.layout.volumes.size(); ++v) {
        shown.Check(set.folder + set.layout.volumes[v].name, *menders_.back(), static_cast<int>(v));
      }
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
