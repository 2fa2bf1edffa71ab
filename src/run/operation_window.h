#pragma once
// The window that shows a run, as the worker sees it. Every call is synchronised: it runs on the
// window's own thread and returns when done. The worker passes a check point (RunControl) just
// before and just after each call.

#include <string>

#include "shell/message_box.h"

namespace kelvane {

enum StatusKind : int {
  StatusPrompt = 1,          // ask for a disk (split) or a disk or location (combine)
  StatusWorking = 2,         // "Working..."
  StatusWritingHeaders = 3,  // "Writing headers..."
  StatusReadingHeaders = 4,  // "Reading headers..."
  StatusPaused = 5,          // "Paused, press "Continue"..."
  StatusEncoding = 6,        // "Encoding..."
  StatusDone = 7,            // the run is over; the window closes
  StatusMakingParity = 8,    // "Making parity files..."
};

// The worker's own message boxes go through Ask (inherited): they are owned by the window.
class OperationWindow : public MessagePresenter {
 public:
  // `argument` is the disk number for StatusPrompt and unused otherwise. A prompt holds the worker
  // (RunControl::Hold) until the user goes on, so the worker waits at its next check point.
  virtual void ShowStatus(int kind, int argument) = 0;
  virtual void ShowProgress(int filePercent, int totalPercent) = 0;
  // The file the worker reads (split) or rebuilds (combine), with the current volume number.
  virtual void ShowFileName(const std::string& path, int volumeNumber) = 0;
  // Lets the user choose another destination (split) or volume (combine) in the working settings.
  virtual void LocationClick() = 0;
  // A folder chooser; empty when the user cancels.
  virtual std::string BrowseForFolder(const std::string& title,
                                      const std::string& initialFolder) = 0;
};

}  // namespace kelvane
