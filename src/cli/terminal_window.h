#pragma once
// The window of a run, on a terminal: questions are answered at the keyboard, or take fixed
// answers when there is no terminal, and progress is one updating line on stderr.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "jobs/prepared_run.h"
#include "run/operation_window.h"
#include "run/run_control.h"
#include "run/volume_search.h"
#include "settings/options.h"
#include "shell/disk_services.h"

namespace kelvane::cli {

struct TerminalSettings {
  bool interactive = false;    // standard input is a terminal: questions wait for the user
  bool progressLine = false;   // standard error is a terminal: progress is drawn in place
  bool assumeYes = false;      // Yes/No and OK/Cancel questions take Yes/OK, asked or not
  bool force = false;          // existing files are replaced without a question
  bool deletionNamed = false;  // the command line asked for deleting (--move, --trash)
  bool quiet = false;          // no progress, no success notices (problems are always shown)
};

// What every line the program writes about a run or a problem begins with.
extern const char kMessagePrefix[];

class TerminalWindow final : public OperationWindow {
 public:
  TerminalWindow(TerminalSettings settings, RunControl& control, std::FILE* input,
                 std::FILE* output);

  // The run the window shows: its operation, and its destination, which Location changes.
  void SetJob(RunSettingsAccess& job) { job_ = &job; }
  // The run's byte total, for the rate and the time left; the drive shown in disk prompts.
  void SetRun(std::int64_t runTotal, std::string drive);
  // For a combine: the drives that tell the source drive shown in disk prompts, and the worker's
  // volume search, which prompts name and which goes on where the user points.
  void SetVolumeSearch(const DiskServices* disks, VolumeSearch* search);

  MessageAnswer Ask(const MessageRequest& box) override;
  void ShowStatus(int kind, int argument) override;
  void ShowProgress(int filePercent, int totalPercent) override;
  void ShowFileName(const std::string& path, int volumeNumber) override;
  void LocationClick() override;
  std::string BrowseForFolder(const std::string& title, const std::string& initialFolder) override;

 private:
  void WaitForDisk(const std::string& prompt);
  void ChooseVolume();
  void ClearProgressLine();
  // One line of input without its line break. False at the end of input, and when the run is
  // cancelled (Ctrl+C) while the line is awaited.
  bool ReadLine(std::string& line);
  // Writes a message; control characters in it (from names the message quotes) are shown
  // escaped, line breaks stay.
  void Print(const std::string& text);

  TerminalSettings settings_;
  RunSettingsAccess* job_ = nullptr;
  RunControl& control_;
  std::FILE* input_;
  std::FILE* output_;
  std::int64_t runTotal_ = 0;
  std::string drive_;
  const DiskServices* disks_ = nullptr;
  VolumeSearch* search_ = nullptr;
  int volume_ = 1;
  bool lineShown_ = false;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace kelvane::cli
