#pragma once
// What every kelva-cli run shares: the stored options with their notice, command-line errors, and
// the worker thread that Ctrl+C can stop.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "jobs/run_outcome.h"
#include "run/run_control.h"
#include "settings/options.h"
#include "settings/settings_file.h"
#include "shell/message_box.h"

namespace kelvane::cli {

// Loads the stored options into `state`, as kelva does when it starts; stored options that cannot
// be used give the defaults, with a notice (the conversion's message, when that failed). The
// storage is returned for the values a run may write back.
std::unique_ptr<SettingsFile> LoadOptions(OptionsState& state);

// Prints "kelva-cli: MESSAGE" and returns ExitBadCommandLine. Control characters in the message
// (names quoted in it) are shown escaped.
int CommandLineError(const std::string& message);
// The same for a run that cannot start or failed: returns ExitFailed.
int RunError(const std::string& message);
// Prints "kelva-cli: MESSAGE" to stderr unless `quiet`: a notice about the run.
void Notice(bool quiet, const std::string& message);

// What the run came to, line by line: facts on standard output (none when quiet), damage there
// too (on standard error when quiet, where a quiet run's problems go), problems on standard error.
void PrintOutcome(const RunOutcome& outcome, bool quiet);
// The exit status of a run that came to `outcome`: 0 done, 3 damaged, 1 otherwise.
int ExitStatusOf(const RunOutcome& outcome);

// Makes the destination folder ready: an existing folder that can be written to, or one created
// now (with a notice). Empty when it is ready, else why not, with the system's reason. A folder
// on a removable drive is left to the run, which asks for the disk.
std::string PrepareDestination(const std::string& folder, bool quiet);

// Why `path` cannot be read, in the system's words: "NAME: No such file or directory",
// "NAME: Permission denied"; "NAME is a folder"; "not a regular file: NAME" for a pipe, a device or
// a socket. Empty for a regular file that opens for reading.
std::string ReadProblem(const std::string& path);

// ReadProblem of every file a name on the command line stands for (a wildcard is expanded; one
// that matches nothing is no problem here); a folder gets a hint to make one file of it.
std::string SourceFileProblem(const std::string& name);

// Runs `job` on a worker thread at the options' `priority` and returns when it has ended. SIGINT,
// SIGTERM or SIGHUP meanwhile terminate the run through `control`, as Cancel does; a second one
// ends the program at once. Returns the number of the signal that stopped the run, or 0.
int RunOnWorkerThread(RunControl& control, std::uint8_t priority, const std::function<void()>& job);

}  // namespace kelvane::cli
