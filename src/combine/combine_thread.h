#pragma once
// The combine worker: finds the volumes of each set in the source list (in any order, in the
// folder, on further disks or in folders the user points to), writes every piece at its own
// offset, checks every piece's CRC-32, and records damaged ranges in a recovery record beside the
// rebuilt file. Recovery data sets patch a file in place and are checked as a whole.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "run/item_source.h"
#include "run/operation_window.h"
#include "run/run_control.h"
#include "run/run_result.h"
#include "run/volume_search.h"
#include "settings/options.h"
#include "shell/disk_services.h"
#include "shell/file_system.h"

namespace kelvane {

// The services a combine uses besides its working settings. The hooks may be empty: no sound, no
// launching.
struct CombineEnvironment {
  OperationWindow* window = nullptr;
  RunControl* control = nullptr;
  const ItemSource* items = nullptr;
  DiskServices* disks = nullptr;
  FileSystem* files = nullptr;
  std::function<void(int soundKind)> playSound;
  // Opens a rebuilt file with the program the desktop associates with it; false when there is
  // none (the file is passed over silently).
  std::function<bool(const std::string& path)> launchFile;
  // Whether the user agreed in advance that recovery volumes patch this file (kelva-cli's --patch,
  // or a file in the folder -d names): then nothing is asked. Without it the user is asked, and
  // only the user can allow a patch outside the destination folder.
  std::function<bool(const std::string& path)> patchPermitted;
  // Called on the worker's thread when the user points the search at another volume (Location),
  // before it is searched from there.
  std::function<void(const std::string& volume)> searchRestarted;
};

struct CombineReport {
  RunResult result = RunResult::Done;
  bool damaged = false;  // a CRC failed, a block was unreadable, data missing or inconsistent
  std::vector<std::string> rebuiltFiles;     // every file written, in order
  std::vector<std::string> recoveryRecords;  // every record written or extended
  std::vector<std::string> recordedFiles;    // the damaged file of each of those records
  // Each file whose pieces failed their checks, with the volume such a piece came from: once per
  // file and volume, in the order found.
  struct DamagedPiece {
    std::string file;
    std::string volume;
  };
  std::vector<DamagedPiece> damagedPieces;
  std::vector<std::string> patchedFiles;  // files repaired by recovery volumes, in order
  // Files patched whose whole-file CRC-32 still fails: the patches stay for later recovery sets.
  std::vector<std::string> unverifiedRepairs;
  // Files whose repair was undone (cancelled, failed, refused): they are as they were.
  std::vector<std::string> undoneRepairs;
  // The files of the set in hand when the run ended before that set was complete (cancelled or
  // stopped): they were left partly written.
  std::vector<std::string> unfinishedFiles;
  // Files of the user's that the user chose to keep: their sets were not rebuilt over them.
  std::vector<std::string> keptFiles;
  // The run ended because a volume could not be had: nobody could supply it, or the user stopped
  // looking for it. Its set's complete files are in place, the unfinished ones are not.
  bool volumesMissing = false;
  int setsDone = 0;
  int setsFailed = 0;
};

// The worker reads the job from the run's settings and never writes them; which entry, volume
// and file it is at is its own. The window sees the volume search through VolumeSearch.
class TCombineThread final : public VolumeSearch {
 public:
  TCombineThread(const TSettingsRecord& settings, CombineEnvironment environment);
  ~TCombineThread() override;
  TCombineThread(const TCombineThread&) = delete;
  TCombineThread& operator=(const TCombineThread&) = delete;

  // Total bytes of the run, for the overall percentage; 0 takes each set's size.
  std::int64_t RunTotal = 0;

  // Runs the whole job on the calling thread; every way out ends with StatusDone.
  void Execute();

  // For the window's prompts and its Location dialog, inside a window call or while the worker is
  // held. Before the run the search goes by the first entry of the list.
  std::string SearchedVolume() const override;
  bool SearchesRemovableDrive() const override;
  void RestartSearch(const std::string& volume) override;
  Wanted WantedVolume() const override;

  const CombineReport& Report() const { return report_; }

 private:
  class Combiner;
  // Where the search looks, as the worker last set it, and where the window wants it to look.
  struct Search {
    mutable std::mutex mutex;
    std::string volume;
    bool removable = false;
    std::optional<std::string> restartFrom;
    Wanted wanted;
  };

  const TSettingsRecord& settings_;
  CombineEnvironment environment_;
  CombineReport report_;
  Search search_;
};

}  // namespace kelvane
