/*
 * Holds the steps that kelva-cli runs share: loading the stored options, printing errors and
 * outcomes to the right stream, checking a destination folder and source files before a run, and
 * running the job on a worker thread. Errors go to stderr behind kMessagePrefix, after
 * TerminalText rewords any window phrasing, while an outcome's facts go to stdout.
 * RunOnWorkerThread installs the stop signals and waits on a pipe that the worker writes to when
 * its job ends, and the first signal terminates the run.
 */
#include "cli/run_worker.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "cli/cli.h"
#include "cli/terminal_text.h"
#include "cli/terminal_window.h"
#include "formats/printable_text.h"
#include "jobs/stored_options.h"
#include "jobs/worker_thread.h"
#include "run/source_list.h"
#include "settings/convert.h"
#include "shell/disk_services.h"
#include "shell/message_texts.h"
#include "shell/path_services.h"
#include "shell/stop_signals.h"

namespace kelvane::cli {
std::unique_ptr<SettingsFile> LoadOptions(OptionsState& state) {
  StoredOptions stored = LoadStoredOptions(state);
  // An unreadable file is reported ahead of a conversion failure, so at most one notice is
  // printed.
  if (!stored.load.unreadable.empty()) {
    std::fprintf(stderr,
                 "%sthe stored options cannot be read (%s); the defaults apply, and the file is "
                 "not saved over.\n",
                 kMessagePrefix, PrintableText(stored.load.unreadable).c_str());
  } else if (stored.load.convertFailure != 0) {
    std::fprintf(
        stderr, "%s%s\n%sthe stored options cannot be used; the defaults apply.\n", kMessagePrefix,
        std::string(MessageText(ConvertErrorMessageId(stored.load.convertFailure))).c_str(),
        kMessagePrefix);
  }
  return std::move(stored.storage);
}

int CommandLineError(const std::string& message) {
  std::fprintf(stderr, "%s%s\n", kMessagePrefix, PrintableLines(TerminalText(message)).c_str());
  return ExitBadCommandLine;
}

int RunError(const std::string& message) {
  std::fprintf(stderr, "%s%s\n", kMessagePrefix, PrintableLines(TerminalText(message)).c_str());
  return ExitFailed;
}

void Notice(bool quiet, const std::string& message) {
  // Unlike the two error functions, a notice is not passed through TerminalText.
  if (!quiet) std::fprintf(stderr, "%s%s\n", kMessagePrefix, PrintableLines(message).c_str());
}

void PrintOutcome(const RunOutcome& outcome, bool quiet) {
  for (const OutcomeLine& line : outcome.lines) {
    switch (line.weight) {
      case OutcomeLine::Weight::kFact:
        if (!quiet) std::printf("%s\n", line.text.c_str());
        break;
      case OutcomeLine::Weight::kDamage:
        if (quiet) {
          std::fprintf(stderr, "%s%s\n", kMessagePrefix, line.text.c_str());
        } else {
          std::printf("%s\n", line.text.c_str());
        }
        break;
      case OutcomeLine::Weight::kProblem:
        // Flushing stdout first keeps a problem after the lines already printed when both streams
        // go to the same place.
        std::fflush(stdout);
        RunError(line.text);
        break;
    }
  }
  std::fflush(stdout);
}

int ExitStatusOf(const RunOutcome& outcome) {
  switch (outcome.kind) {
    case RunOutcome::Kind::kDone:
      return ExitDone;
    case RunOutcome::Kind::kDamaged:
      return ExitDamaged;
    // Every kind other than kDone and kDamaged gives ExitFailed.
    default:
      return ExitFailed;
  }
}

std::string PrepareDestination(const std::string& folder, bool quiet) {
  // A removable drive skips every check below and is reported ready.
  if (SystemDiskServices().DriveKindOf(folder) == DriveRemovable) return {};
  // Trailing slashes are stripped before stat, keeping a lone '/': "out//" is checked as "out".
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) {
    if (!S_ISDIR(status.st_mode))
      return "the destination " + PrintableText(folder) + " is not a folder";
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
      return "cannot write to the destination " + PrintableText(folder) + ": " +
             std::strerror(errno);
    }
    return {};
  }
  // Only a missing path goes on to creation, parent folders included; any other stat failure is
  // reported.
  if (errno != ENOENT)
    return "cannot use the destination " + PrintableText(folder) + ": " + std::strerror(errno);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
    return "cannot create the destination " + PrintableText(folder) + ": " + error.message();
  Notice(quiet, "created the folder " + PrintableText(folder));
  return {};
}

std::string ReadProblem(const std::string& path) {
  // Without blocking on a FIFO and without becoming a terminal's controlling process.
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return PrintableText(path) + ": " + std::strerror(errno);
  struct stat status {};
  // A failed fstat counts as a readable file, so only an open failure or a known non-regular type
  // is a problem.
  const bool known = fstat(descriptor, &status) == 0;
  close(descriptor);
  if (known && S_ISDIR(status.st_mode)) return PrintableText(path) + " is a folder";
  if (known && !S_ISREG(status.st_mode)) return "not a regular file: " + PrintableText(path);
  return {};
}

std::string SourceFileProblem(const std::string& name) {
  // A wildcard name is checked through each of its matches, and the first problem found is
  // returned.
  const std::vector<std::string> files =
      HasWildcards(name) ? ExpandSourceName(name) : std::vector<std::string>{name};
  for (const std::string& file : files) {
    std::string problem = ReadProblem(file);
    if (problem.ends_with(" is a folder")) problem += ": make one file of it first, e.g. with tar";
    if (!problem.empty()) return problem;
  }
  return {};
}

int RunOnWorkerThread(RunControl& control, std::uint8_t priority,
                      const std::function<void()>& job) {
  const int signals = StopSignals::Install();
  // The worker says it is done through a pipe of its own: one poll waits for both, never a loop
  // that looks now and then.
  int done[2] = {-1, -1};
  // Without the pipe, nothing is polled and Join alone waits, so a signal is only seen after the
  // job ends.
  const bool doneByPipe = pipe2(done, O_CLOEXEC) == 0;
  WorkerThread worker;
  const bool priorityApplied = worker.Start(
      [&] {
        job();
        // One byte on the pipe wakes the poll below.
        if (doneByPipe) [[maybe_unused]]
          const ssize_t written = write(done[1], "x", 1);
      },
      priority);
  if (!priorityApplied) {
    std::fprintf(stderr, "kelva-cli: warning: %s\n", PriorityRefusedNotice(priority).c_str());
  }
  int stoppedBy = 0;
  if (doneByPipe) {
    pollfd waits[2] = {{done[0], POLLIN, 0}, {signals, POLLIN, 0}};
    // A failed signal install gives a negative descriptor, and then only the pipe is watched.
    const nfds_t count = signals >= 0 ? 2 : 1;
    for (;;) {
      // A poll error other than EINTR leaves the loop, and Join still waits for the worker.
      if (poll(waits, count, -1) < 0 && errno != EINTR) break;
      // Only the first signal terminates the run, and uninstalling lets a second one take its
      // default action.
      if (stoppedBy == 0 && (stoppedBy = StopSignals::Received()) != 0) {
        // Like Cancel: the run cleans up and ends. A second signal ends the program at once.
        control.Terminate();
        StopSignals::Uninstall();
      }
      if ((waits[0].revents & POLLIN) != 0) break;
    }
  }
  worker.Join();
  // A signal that arrived after the job finished is still returned.
  if (stoppedBy == 0) stoppedBy = StopSignals::Received();
  StopSignals::Uninstall();
  if (doneByPipe) {
    close(done[0]);
    close(done[1]);
  }
  return stoppedBy;
}

}  // namespace kelvane::cli
