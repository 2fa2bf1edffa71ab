#pragma once
// A run put together: the split or combine worker with every service it uses (drives, files,
// sounds, volume file types, opening rebuilt files), the same for kelva and kelva-cli. A front end
// brings its window, the control it shares with the worker, and the run's own settings.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "combine/combine_thread.h"
#include "jobs/combine_parity.h"
#include "jobs/run_outcome.h"
#include "jobs/set_parity.h"
#include "run/item_source.h"
#include "run/operation_window.h"
#include "run/run_control.h"
#include "run/run_result.h"
#include "run/volume_search.h"
#include "run/worker_link.h"
#include "settings/options.h"
#include "shell/disk_format.h"
#include "shell/disk_services.h"
#include "shell/file_system.h"
#include "shell/file_types.h"
#include "shell/sounds.h"
#include "split/split_thread.h"

namespace kelvane {

// What a front end brings to a run. `window` and `control` must be set; an empty service takes
// the system's.
struct RunServices {
  OperationWindow* window = nullptr;
  RunControl* control = nullptr;
  DiskServices* disks = nullptr;
  FileSystem* files = nullptr;
  // Null: the system's sound library, bound for the run. Without a library sounds are off for the
  // run (UseSounds is cleared in the working settings) and a beep stands in where one is asked.
  SoundBackend* sounds = nullptr;
  // The program a volume's file type opens with; empty: kelva beside the running program.
  std::string programPath;
  // Registers a volume file type with the desktop; empty: nothing is registered. The front ends
  // take VolumeTypeRegistration, which follows the user's answer to the desktop question.
  std::function<Status(const TExtRegInfo&)> registerFileType;
  // Opens a rebuilt file with the program the desktop associates with it, and says whether there
  // was one; empty: OpenWithAssociatedProgram, which asks before it starts anything and passes a
  // file without a program over silently. Used only when LaunchAfterRecombine is on.
  std::function<bool(const std::string& path)> launchFile;
  // Formats removable disks when AskFormatDisk is set; null: udisks2 where it runs.
  FormatService* format = nullptr;
  // Whether a repair may patch this file without asking the user: the user agreed in advance;
  // empty: never (the user is asked).
  std::function<bool(const std::string& path)> patchPermitted;
};

// A run's own settings as its window reaches them: read, and changed only through ChangeSettings,
// on the worker's thread or while the worker is held at a check point (it reads them without a
// lock).
class RunSettingsAccess {
 public:
  virtual const TSettingsRecord& Settings() const = 0;
  virtual void ChangeSettings(const std::function<void(TSettingsRecord&)>& change) = 0;

 protected:
  ~RunSettingsAccess() = default;
};

// One run's worker, ready to execute on the worker thread, with the run's own settings.
class PreparedRun : public RunSettingsAccess {
 public:
  virtual ~PreparedRun() = default;
  // Runs the whole job on the calling thread; every way out ends with StatusDone.
  virtual void Execute() = 0;
  virtual RunResult Result() const = 0;
  // What the run came to, in words, once it has ended; `signal`: the signal that stopped it, or 0.
  virtual RunOutcome Outcome(int signal = 0) const = 0;
  // A combine's search for the volumes of its sets, which the Location dialog points elsewhere
  // (while the worker is held). A split has none.
  virtual VolumeSearch* Search() { return nullptr; }
  // The highest volume number whose file type the run has registered; 0 when it registers none.
  virtual std::int32_t RegisteredVolumes() const { return 0; }

  const TSettingsRecord& Settings() const override { return settings_; }
  void ChangeSettings(const std::function<void(TSettingsRecord&)>& change) override {
    change(settings_);
  }

 protected:
  PreparedRun(TSettingsRecord settings, RunServices services);

  TSettingsRecord settings_;
  RunServices services_;
  SystemDiskServices systemDisks_;
  SystemFileSystem systemFiles_;
  std::unique_ptr<SoundBackend> systemSounds_;
  std::unique_ptr<FormatService> systemFormat_;
  SoundBackend* sounds_ = nullptr;
  // A sound that cannot play is reported by a message box of the window, like any worker's.
  WindowLink soundLink_;
  std::function<void(int)> playSound_;
};

// A split of any type, or recovery volumes (OperationType 4), from the prepared working settings.
class PreparedSplit final : public PreparedRun {
 public:
  // `options`: the run's own copy of the options, whose StubName the split reads and whose
  // ReggedExt it raises as it registers volume file types. `runTotal`: the run's data bytes, for
  // the overall percentage (0: the first set's size).
  PreparedSplit(TSettingsRecord settings, const TOptRecord& options, const ItemSource& items,
                std::int64_t runTotal, RunServices services);

  void Execute() override;
  RunResult Result() const override { return worker_->Report().result; }
  const SplitReport& Report() const { return worker_->Report(); }
  RunOutcome Outcome(int signal = 0) const override;
  std::int32_t RegisteredVolumes() const override { return options_.ReggedExt; }

 private:
  void MakeParity();

  TOptRecord options_;
  std::unique_ptr<ParityStream> paritySoFar_;  // with a Parity setting: fed as volumes are placed
  std::unique_ptr<TSplitThread> worker_;
  SplitParityReport parityReport_;
};

// A combine of the listed sets (OperationType 5), catalog items among them, from the prepared
// working settings.
class PreparedCombine final : public PreparedRun {
 public:
  PreparedCombine(TSettingsRecord settings, const ItemSource& items, std::int64_t runTotal,
                  RunServices services);

  // Before the combine, the missing or cut volumes of sets with parity files are rebuilt.
  void Execute() override;
  RunResult Result() const override { return worker_->Report().result; }
  VolumeSearch* Search() override { return worker_.get(); }
  const CombineReport& Report() const { return worker_->Report(); }
  RunOutcome Outcome(int signal = 0) const override;

 private:
  const ItemSource& items_;
  std::unique_ptr<RedirectedFiles> shownFiles_;  // the files with rebuilt volumes among them
  CombineParity parity_;
  CombineParityReport parityReport_;
  std::unique_ptr<TCombineThread> worker_;
};

}  // namespace kelvane
