#pragma once
// The split worker: cuts the items of the run into volumes, writes the volume records around
// the data with a CRC-32 for every piece, asks for disks, and reports through the run's window.
// It reads the job from the working settings it is given and never writes them; where it is in the
// run (item, volume, drive) is its own.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "run/failure.h"
#include "run/item_source.h"
#include "run/operation_window.h"
#include "run/run_control.h"
#include "run/run_result.h"
#include "settings/options.h"
#include "shell/disk_format.h"
#include "shell/disk_services.h"
#include "shell/file_system.h"
#include "shell/file_types.h"

namespace kelvane {

// The services a split uses besides its working settings. The hooks may be empty: no sound, no
// file-type registration; without a format service no disk can be formatted.
struct SplitEnvironment {
  OperationWindow* window = nullptr;
  RunControl* control = nullptr;
  const ItemSource* items = nullptr;
  DiskServices* disks = nullptr;
  FileSystem* files = nullptr;
  TOptRecord* options = nullptr;  // StubName; ReggedExt is raised as volumes are registered
  std::string programPath;        // for the volume file type's open command
  std::function<void(int soundKind)> playSound;
  // Registers a volume file extension with the desktop.
  std::function<Status(const TExtRegInfo&)> registerFileType;
  FormatService* format = nullptr;  // formats removable disks when AskFormatDisk is set
  // Told of each volume as it is put in place, on the worker's thread. Its bytes from
  // `settledFrom` on never change again; those before may, until the next volume of its set is
  // in place or the run has ended (a volume that turns out to be the set's last is marked so).
  std::function<void(const std::string& path, std::int64_t settledFrom)> volumePlaced;
  // Called once a run has put all its volumes in place, before the window hears that it is over:
  // work that belongs to the run (its parity files) is shown in the run's window.
  std::function<void()> beforeDone;
};

struct SplitReport {
  RunResult result = RunResult::Done;
  std::vector<std::string> volumes;  // every volume file put in place, in order
  // The volumes of a set that the run did not finish, left in place (the user kept them).
  std::vector<std::string> leftVolumes;
  std::vector<std::string> skippedSources;  // sources the user chose to skip
  std::string catalogPath;                  // where the set catalog ended up, if any
  std::vector<std::string> encoded;         // uuencoded parts, in order
  std::vector<std::string> batchFiles;      // combine batch files of a binary split
  std::vector<std::string> combineScripts;  // its shell scripts, beside the batch files
  // Recovery volumes: the record's ranges that are in no volume (no numbers, or past the end of
  // the intact file).
  std::vector<std::string> unusableRanges;
};

class TSplitThread {
 public:
  // The window may change the settings' DestinationPath while the worker is held (Location).
  TSplitThread(const TSettingsRecord& settings, SplitEnvironment environment);
  ~TSplitThread();
  TSplitThread(const TSplitThread&) = delete;
  TSplitThread& operator=(const TSplitThread&) = delete;

  // Total data bytes of the run, for the overall percentage; 0 takes the first set's size.
  std::int64_t RunTotal = 0;

  // Runs the whole job on the calling thread; every way out ends with StatusDone.
  void Execute();

  const SplitReport& Report() const;

 private:
  class Splitter;
  const TSettingsRecord& settings_;
  SplitEnvironment environment_;
  SplitReport report_;
};

}  // namespace kelvane
