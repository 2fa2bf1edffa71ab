#include "jobs/prepared_run.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "formats/volume_names.h"
#include "settings/persistence.h"
#include "shell/open_file.h"
#include "udisks/udisks_format.h"

namespace kelvane {

PreparedRun::PreparedRun(TSettingsRecord settings, RunServices services)
    : settings_(std::move(settings)),
      services_(std::move(services)),
      soundLink_(*services_.window, *services_.control) {
  if (services_.disks == nullptr) services_.disks = &systemDisks_;
  if (services_.files == nullptr) services_.files = &systemFiles_;
  if (services_.format == nullptr) {
    systemFormat_ = SystemFormatService();
    services_.format = systemFormat_.get();
  }
  sounds_ = services_.sounds;
  if (sounds_ == nullptr) {
    systemSounds_ = BindSystemSoundBackend();
    sounds_ = systemSounds_.get();
  }
  if (!sounds_->Available()) settings_.UseSounds = kFalse;
  // Called on the worker thread, where the window changes the settings only while it holds it.
  playSound_ = [this](int kind) {
    PlayEventSound(kind, {IsSet(settings_.UseSounds), settings_.PromptSound, settings_.FinishSound},
                   *sounds_, soundLink_);
  };
}

PreparedSplit::PreparedSplit(TSettingsRecord settings, const TOptRecord& options,
                             const ItemSource& items, std::int64_t runTotal, RunServices services)
    : PreparedRun(std::move(settings), std::move(services)),
      options_(options),
      items_(items),
      runTotal_(runTotal) {
  if (!settings_.StubName.empty()) options_.StubName = settings_.StubName;
  environment_.window = services_.window;
  environment_.control = services_.control;
  environment_.items = &items;
  environment_.disks = services_.disks;
  environment_.files = services_.files;
  environment_.options = &options_;
  environment_.format = services_.format;
  environment_.programPath =
      services_.programPath.empty() ? ProgramFolder() + "kelva" : services_.programPath;
  environment_.playSound = playSound_;
  environment_.registerFileType = services_.registerFileType;
  worker_ = std::make_unique<TSplitThread>(settings_, environment_);
  worker_->RunTotal = runTotal_;
}

void PreparedSplit::AddParity(std::string parity) {
  parity_ = std::make_unique<ParityAlongside>(
      *services_.files, std::move(parity),
      [this](const std::string& base) { return PlannedVolumes(base); },
      [this] { return !services_.control->Terminated(); });
  // The split writes through the parity's file system, which hears of every volume.
  environment_.files = &parity_->Files();
  worker_ = std::make_unique<TSplitThread>(settings_, environment_);
  worker_->RunTotal = runTotal_;
}

int PreparedSplit::PlannedVolumes(const std::string& basePath) const {
  const bool separate = settings_.OperationType == kOperationSeparateSplit;
  std::int64_t bytes = 0;
  for (int index = 0; const std::optional<RunItem> item = items_.ItemAt(index); ++index) {
    const std::int64_t size =
        item->size >= 0 ? item->size : services_.files->Identify(item->path).size;
    // A separate split's set is one file's, named after it.
    if (separate && ReplaceExtension(NamePart(item->path), "") != NamePart(basePath)) continue;
    bytes += std::max<std::int64_t>(size, 0);
  }
  const std::int64_t volume = std::max<std::int64_t>(settings_.MaxVolumeSize, 1);
  return static_cast<int>(std::clamp<std::int64_t>((bytes + volume - 1) / volume, 1, 1 << 20));
}

void PreparedSplit::Execute() {
  worker_->Execute();
  if (!parity_) return;
  if (worker_->Report().result == RunResult::Done) {
    parityReport_ = parity_->Finish(worker_->Report().volumes);
  }
  parity_.reset();  // what was not finished is discarded
}

RunOutcome PreparedSplit::Outcome(int signal) const {
  RunOutcome outcome = DescribeSplit(Report(), Settings().DestinationPath, signal);
  AddParityLines(parityReport_, outcome);
  return outcome;
}

PreparedCombine::PreparedCombine(TSettingsRecord settings, const ItemSource& items,
                                 std::int64_t runTotal, RunServices services)
    : PreparedRun(std::move(settings), std::move(services)),
      items_(items),
      shownFiles_(std::make_unique<RedirectedFiles>(*services_.files)) {
  CombineEnvironment environment;
  environment.window = services_.window;
  environment.control = services_.control;
  environment.items = &items;
  environment.disks = services_.disks;
  environment.files = shownFiles_.get();
  environment.playSound = playSound_;
  environment.launchFile =
      services_.launchFile ? services_.launchFile : [](const std::string& path) {
        return OpenWithAssociatedProgram(path);
      };
  environment.patchPermitted = services_.patchPermitted;
  worker_ = std::make_unique<TCombineThread>(settings_, std::move(environment));
  worker_->RunTotal = runTotal;
}

void PreparedCombine::Execute() {
  std::vector<std::string> named;
  for (int index = 0; const std::optional<RunItem> item = items_.ItemAt(index); ++index) {
    named.push_back(item->path);
  }
  parityReport_ = parity_.Prepare(*services_.files, *shownFiles_, named,
                                  settings_.DestinationPath,
                                  [this] { return !services_.control->Terminated(); });
  worker_->Execute();
}

RunOutcome PreparedCombine::Outcome(int signal) const {
  RunOutcome outcome = DescribeCombine(Report(), Settings().DestinationPath, signal);
  AddParityLines(parityReport_, outcome);
  return outcome;
}

}  // namespace kelvane
