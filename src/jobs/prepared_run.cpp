/*
 * Assembles a split or combine worker from a run's settings and services, putting the system's own
 * service in place of each one left empty. A split with a Parity setting feeds a ParityStream as
 * each volume is placed and writes the parity files from the worker's beforeDone hook. A combine
 * first has CombineParity rebuild missing volumes and redirect them through a RedirectedFiles
 * view, which is the file system handed to the worker. Each Outcome joins the parity lines to the
 * worker's own description.
 */
#include "jobs/prepared_run.h"

#include <utility>

#include "run/worker_link.h"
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
  // Only the run's working copy of UseSounds is cleared; playSound_ then passes the cleared flag
  // on each call.
  if (!sounds_->Available()) settings_.UseSounds = kFalse;
  // Called on the worker thread, where the window changes the settings only while it holds it.
  playSound_ = [this](int kind) {
    // The flag and the sound names are read at each call, so a change made through ChangeSettings
    // applies to the next sound.
    PlayEventSound(kind, {IsSet(settings_.UseSounds), settings_.PromptSound, settings_.FinishSound},
                   *sounds_, soundLink_);
  };
}

PreparedSplit::PreparedSplit(TSettingsRecord settings, const TOptRecord& options,
                             const ItemSource& items, std::int64_t runTotal, RunServices services)
    : PreparedRun(std::move(settings), std::move(services)), options_(options) {
  // The split reads StubName from options_, so a StubName in the settings takes over from the
  // options' copy.
  if (!settings_.StubName.empty()) options_.StubName = settings_.StubName;
  SplitEnvironment environment;
  environment.window = services_.window;
  environment.control = services_.control;
  environment.items = &items;
  environment.disks = services_.disks;
  environment.files = services_.files;
  environment.options = &options_;
  environment.format = services_.format;
  environment.programPath =
      services_.programPath.empty() ? ProgramFolder() + "kelva" : services_.programPath;
  environment.playSound = playSound_;
  environment.registerFileType = services_.registerFileType;
  if (!settings_.Parity.empty()) {
    SplitPlan plan;
    // ItemAt yields nothing past the last item, which ends the loop; an item whose size is
    // negative is measured through the file system instead.
    for (int index = 0; const std::optional<RunItem> item = items.ItemAt(index); ++index) {
      plan.sourceSizes.push_back(item->size >= 0 ? item->size
                                                 : services_.files->Identify(item->path).size);
    }
    // The counts are planned from the sizes before any volume exists, so the stream can take each
    // volume as soon as it is placed.
    paritySoFar_ = std::make_unique<ParityStream>(
        *services_.files, PlannedParityCounts(plan, settings_.OperationType,
                                              settings_.MaxVolumeSize, settings_.Parity));
    environment.volumePlaced = [this](const std::string& path, std::int64_t settledFrom) {
      paritySoFar_->VolumePlaced(path, settledFrom);
    };
    // Both hooks are set only with a Parity setting, so without one paritySoFar_ stays null and is
    // never used.
    environment.beforeDone = [this] { MakeParity(); };
  }
  worker_ = std::make_unique<TSplitThread>(settings_, std::move(environment));
  worker_->RunTotal = runTotal;
}

void PreparedSplit::Execute() { worker_->Execute(); }

// The settings' Parity: each set's parity is computed as its volumes are put in place; its parity
// files are written once all are, while the run's window still shows the run.
void PreparedSplit::MakeParity() {
  WindowLink link(*services_.window, *services_.control);
  link.Status(StatusMakingParity, 0);
  ParityFollower follower;
  follower.goOn = [this] { return !services_.control->Terminated(); };
  std::string shown;
  follower.show = [&](const std::string& parityFile, int volumes, int setPercent,
                      int totalPercent) {
    // The file name is sent only when the parity file changes, so progress updates within one file
    // do not resend it.
    if (parityFile != shown) link.FileName(shown = parityFile, volumes);
    link.Progress(setPercent, totalPercent);
  };
  // The volumes are those the worker reports; paritySoFar_ carries the parity already computed as
  // they were placed, and is released right after.
  parityReport_ = AddParityToSets(*services_.files, worker_->Report().volumes, settings_.Parity,
                                  follower, paritySoFar_.get());
  paritySoFar_.reset();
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
  // The worker reads through shownFiles_, so a volume rebuilt into the private folder is found
  // under the name it had.
  environment.files = shownFiles_.get();
  environment.playSound = playSound_;
  environment.launchFile =
      services_.launchFile ? services_.launchFile : [](const std::string& path) {
        return OpenWithAssociatedProgram(path);
      };
  environment.patchPermitted = services_.patchPermitted;
  // A volume the user locates elsewhere may have parity files beside it.
  environment.searchRestarted = [this](const std::string& volume) {
    CombineParityReport more = parity_.Prepare(*services_.files, *services_.disks, *shownFiles_,
                                               {volume}, settings_.DestinationPath,
                                               [this] { return !services_.control->Terminated(); });
    MergeInto(parityReport_, std::move(more));
  };
  worker_ = std::make_unique<TCombineThread>(settings_, std::move(environment));
  worker_->RunTotal = runTotal;
}

void PreparedCombine::Execute() {
  std::vector<std::string> named;
  for (int index = 0; const std::optional<RunItem> item = items_.ItemAt(index); ++index) {
    named.push_back(item->path);
  }
  // Prepare runs before the worker, so the redirections are in place when the combine first reads;
  // it gets the plain file system, with shownFiles_ only as the view to redirect.
  parityReport_ = parity_.Prepare(*services_.files, *services_.disks, *shownFiles_, named,
                                  settings_.DestinationPath,
                                  [this] { return !services_.control->Terminated(); });
  worker_->Execute();
}

RunOutcome PreparedCombine::Outcome(int signal) const {
  RunOutcome outcome = DescribeCombine(Report(), Settings().DestinationPath, signal);
  CombineParityReport parity = parityReport_;
  // parityReport_ is copied because Outcome is const; the lines of the menders of sets that looked
  // whole join what was repaired.
  for (std::string& line : parity_.MendedLines()) parity.repaired.push_back(std::move(line));
  std::vector<std::string> damaged;
  // One volume name per damaged piece goes to AdviceFor, so a volume with several bad pieces is
  // passed more than once.
  for (const CombineReport::DamagedPiece& piece : Report().damagedPieces) {
    damaged.push_back(piece.volume);
  }
  for (std::string& advice : parity_.AdviceFor(damaged))
    parity.notices.push_back(std::move(advice));
  AddParityLines(parity, outcome);
  return outcome;
}

}  // namespace kelvane
