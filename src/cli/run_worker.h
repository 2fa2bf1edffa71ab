#pragma once
// What every kelva-cli run shares: the stored options with their notice, command-line errors, and
// the worker thread that Ctrl+C can stop.

#include <QSettings>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "run/run_control.h"
#include "shell/message_box.h"

namespace kelvane::cli {

// Loads the stored options into CurrentOptions and the working settings, as kelva does when it
// starts; stored options that cannot be used give the defaults, with a notice. The storage is
// returned for the values a run may write back.
std::unique_ptr<QSettings> LoadOptions(MessagePresenter& presenter);

// Prints "kelva-cli: MESSAGE" and returns ExitBadCommandLine. Control characters in the message
// (names quoted in it) are shown escaped.
int CommandLineError(const std::string& message);
// The same for a run that cannot start or failed: returns ExitFailed.
int RunError(const std::string& message);
// Prints "kelva-cli: MESSAGE" to stderr unless `quiet`: a notice about the run.
void Notice(bool quiet, const std::string& message);

// Makes the destination folder ready: an existing folder that can be written to, or one created
// now (with a notice). Empty when it is ready, else why not, with the system's reason. A folder
// on a removable drive is left to the run, which asks for the disk.
std::string PrepareDestination(const std::string& folder, bool quiet);

// Why a file named on the command line cannot be read: "no such file: NAME", or "not a regular
// file: NAME" for a pipe, a device, a socket or a folder, whether named directly or matched by a
// wildcard. Empty when every file the name stands for is a regular file (a wildcard that matches
// nothing is no problem here).
std::string SourceFileProblem(const std::string& name);

// Runs `job` on a worker thread at the options' `priority` and returns when it has ended. Ctrl+C
// meanwhile terminates the run through `control`; a second Ctrl+C ends the program.
void RunOnWorkerThread(RunControl& control, std::uint8_t priority,
                       const std::function<void()>& job);

}  // namespace kelvane::cli
