#include "jobs/set_parity.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "formats/printable_text.h"
#include "formats/volume_names.h"
#include "formats/volume_walker.h"
#include "parity/parity_writer.h"

namespace kelvane {
namespace {

// The number of the volume a path names (NAME.sN; NAME.run or NAME.exe is volume 1), or 0.
int VolumeNumberOf(std::string_view path) {
  const std::string_view name = NamePart(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return 0;
  const std::string_view extension = name.substr(dot);
  if (extension == SelfJoiningExtension(StubFormat::Elf) ||
      extension == SelfJoiningExtension(StubFormat::Windows)) {
    return 1;
  }
  if (extension.size() < 3 || extension[1] != 's') return 0;
  int number = 0;
  const auto [end, error] =
      std::from_chars(extension.data() + 2, extension.data() + extension.size(), number);
  return error == std::errc() && end == extension.data() + extension.size() ? number : 0;
}

std::int64_t StampOf(FileSystem& files, const std::string& volume) {
  std::string why;
  if (const std::unique_ptr<File> file = files.Open(volume, OpenMode::Read, &why)) {
    TVolumeInfo info;
    if (ReadVolumeHeader(*file, info)) return TimeStampAsInt64(info.SplitStamp);
  }
  return 0;
}

std::string NoParity(std::string_view parity) {
  return "no parity: '" + PrintableText(parity) + "' is no parity count (N or P%)";
}

void Merge(SplitParityReport& report, const ParityResult& written, int n,
           const std::string& base) {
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
      report.problems.push_back(NoParity(parity));
      return report;
    }
    ParityRequest request;
    request.volumes = set;
    request.parityPerStripe = *n;
    request.splitStamp = StampOf(files, set.back());
    request.goOn = goOn;
    Merge(report, WriteParity(files, request), *n, ReplaceExtension(set.front(), ""));
  }
  return report;
}

// The split's outputs pass through here; each volume put in place hands the one before it to the
// parity thread.
class ParityAlongside::Pipeline final : public FileSystem {
 public:
  Pipeline(FileSystem& files, std::string parity, std::function<int(const std::string&)> planned,
           std::function<bool()> goOn)
      : files_(files),
        parity_(std::move(parity)),
        planned_(std::move(planned)),
        goOn_(std::move(goOn)),
        thread_([this] { Work(); }) {}

  ~Pipeline() override { Stop(); }

  void Stop() {
    {
      const std::lock_guard lock(mutex_);
      closing_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  SplitParityReport Finish(const std::vector<std::string>& volumes) {
    // The last volume of each set: final now that the split has ended.
    {
      const std::lock_guard lock(mutex_);
      for (auto& [base, seen] : published_) {
        if (!seen.empty()) queue_.emplace_back(base, seen.rbegin()->second);
      }
    }
    wake_.notify_all();
    Stop();
    SplitParityReport report;
    for (const std::vector<std::string>& set : VolumeSets(volumes)) {
      const std::string base = ReplaceExtension(set.front(), "");
      const auto made = encoders_.find(base);
      const bool asForeseen = made != encoders_.end() && added_[base] == set;
      if (!asForeseen) {
        // The split did something unforeseen (a volume written twice, a name taken over): the
        // volumes as they are now are what counts.
        if (made != encoders_.end()) encoders_.erase(made);
        const SplitParityReport one = AddParityToSets(files_, set, parity_, goOn_);
        report.files.insert(report.files.end(), one.files.begin(), one.files.end());
        report.bytes += one.bytes;
        if (one.leastPerStripe > 0) {
          report.leastPerStripe = report.leastPerStripe == 0
                                      ? one.leastPerStripe
                                      : std::min(report.leastPerStripe, one.leastPerStripe);
        }
        report.problems.insert(report.problems.end(), one.problems.begin(), one.problems.end());
        continue;
      }
      Merge(report, made->second.encoder->Finish(StampOf(files_, set.back())), made->second.n,
            base);
    }
    return report;
  }

  // FileSystem: everything goes to the split's own, outputs with a word to the pipeline.
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, std::string* error) override {
    return files_.Open(path, mode, error);
  }
  std::unique_ptr<PendingFile> BeginOutput(const std::string& finalPath, bool reopenable,
                                           std::string* error) override {
    std::unique_ptr<PendingFile> file = files_.BeginOutput(finalPath, reopenable, error);
    if (!file || VolumeNumberOf(finalPath) == 0) return file;
    return std::make_unique<Observed>(std::move(file), *this);
  }
  NameState Inspect(const std::string& path) override { return files_.Inspect(path); }
  FileIdentity Identify(const std::string& path) override { return files_.Identify(path); }
  bool Exists(const std::string& path) override { return files_.Exists(path); }
  bool CreateFolder(const std::string& path) override { return files_.CreateFolder(path); }
  bool Remove(const std::string& path) override { return files_.Remove(path); }
  bool Move(const std::string& from, const std::string& to, bool replace,
            std::string* error) override {
    return files_.Move(from, to, replace, error);
  }
  std::string CreateTemporaryFile(const std::string& prefix) override {
    return files_.CreateTemporaryFile(prefix);
  }
  std::vector<std::string> ListFiles(const std::string& folder) override {
    return files_.ListFiles(folder);
  }
  bool MakeExecutable(const std::string& path) override { return files_.MakeExecutable(path); }

 private:
  // A volume on its way: once in place, the pipeline hears of it.
  class Observed final : public PendingFile {
   public:
    Observed(std::unique_ptr<PendingFile> inner, Pipeline& pipeline)
        : inner_(std::move(inner)), pipeline_(pipeline) {}
    std::int64_t Read(void* buffer, std::int64_t size) override {
      return inner_->Read(buffer, size);
    }
    std::int64_t Write(const void* buffer, std::int64_t size) override {
      return inner_->Write(buffer, size);
    }
    bool Seek(std::int64_t position) override { return inner_->Seek(position); }
    std::int64_t Position() const override { return inner_->Position(); }
    std::int64_t Size() const override { return inner_->Size(); }
    bool Flush() override { return inner_->Flush(); }
    bool DropCachedPages(std::int64_t offset, std::int64_t length) override {
      return inner_->DropCachedPages(offset, length);
    }
    bool Truncate(std::int64_t size) override { return inner_->Truncate(size); }
    int LastError() const override { return inner_->LastError(); }
    OutputResult Publish(const PublishRule& rule) override {
      const OutputResult result = inner_->Publish(rule);
      if (result == OutputResult::kOk) pipeline_.Published(inner_->FinalPath());
      return result;
    }
    bool Published() const override { return inner_->Published(); }
    void Discard() override { inner_->Discard(); }
    bool Park() override { return inner_->Park(); }
    bool Resume() override { return inner_->Resume(); }
    std::uint32_t Mode() const override { return inner_->Mode(); }
    FileKey Key() const override { return inner_->Key(); }
    const std::string& FinalPath() const override { return inner_->FinalPath(); }

   private:
    std::unique_ptr<PendingFile> inner_;
    Pipeline& pipeline_;
  };

  // On the split's thread: volume N of a set is in place, so volume N - 1 is final.
  void Published(const std::string& path) {
    const std::string base = ReplaceExtension(path, "");
    const int number = VolumeNumberOf(path);
    {
      const std::lock_guard lock(mutex_);
      std::map<int, std::string>& seen = published_[base];
      if (const auto before = seen.find(number - 1); before != seen.end()) {
        queue_.emplace_back(base, before->second);
      }
      seen[number] = path;
    }
    wake_.notify_all();
  }

  // On the parity thread: adds the volumes in the order they come.
  void Work() {
    for (;;) {
      std::pair<std::string, std::string> next;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        if (queue_.empty()) return;
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      const auto& [base, volume] = next;
      auto made = encoders_.find(base);
      if (made == encoders_.end()) {
        const std::optional<int> n = ParityCountFor(parity_, planned_ ? planned_(base) : 1);
        if (!n) continue;
        made = encoders_
                   .emplace(base, Encoder{std::make_unique<ParityEncoder>(
                                              files_, base, *n, kParityMemoryCap, goOn_),
                                          *n})
                   .first;
      }
      made->second.encoder->AddVolume(volume);
      added_[base].push_back(volume);
    }
  }

  struct Encoder {
    std::unique_ptr<ParityEncoder> encoder;
    int n = 0;
  };

  FileSystem& files_;
  std::string parity_;
  std::function<int(const std::string&)> planned_;
  std::function<bool()> goOn_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<std::string, std::string>> queue_;     // set, volume: to add
  std::map<std::string, std::map<int, std::string>> published_;  // set -> number -> path
  bool closing_ = false;

  // The parity thread's own until it is joined.
  std::map<std::string, Encoder> encoders_;
  std::map<std::string, std::vector<std::string>> added_;
  std::thread thread_;  // last: it starts once everything above is made
};

ParityAlongside::ParityAlongside(FileSystem& files, std::string parity,
                                 std::function<int(const std::string&)> plannedVolumes,
                                 std::function<bool()> goOn)
    : pipeline_(std::make_unique<Pipeline>(files, std::move(parity), std::move(plannedVolumes),
                                           std::move(goOn))) {}

ParityAlongside::~ParityAlongside() = default;

FileSystem& ParityAlongside::Files() { return *pipeline_; }

SplitParityReport ParityAlongside::Finish(const std::vector<std::string>& volumes) {
  return pipeline_->Finish(volumes);
}

}  // namespace kelvane
