#include "cli/run_worker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "cli/cli.h"
#include "cli/terminal_window.h"
#include "formats/printable_text.h"
#include "jobs/stored_options.h"
#include "jobs/worker_thread.h"
#include "run/source_list.h"
#include "shell/disk_services.h"
#include "shell/path_services.h"

namespace kelvane::cli {
namespace {

std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int) {
  interrupted.store(true);
  // A second Ctrl+C ends the program at once.
  std::signal(SIGINT, SIG_DFL);
}

}  // namespace

std::unique_ptr<QSettings> LoadOptions(MessagePresenter& presenter) {
  StoredOptions stored = LoadStoredOptions(presenter);
  if (stored.reset) {
    std::fprintf(stderr, "%sthe stored options cannot be used; the defaults apply.\n",
                 kMessagePrefix);
  }
  return std::move(stored.storage);
}

int CommandLineError(const std::string& message) {
  std::fprintf(stderr, "%s%s\n", kMessagePrefix, PrintableLines(message).c_str());
  return ExitBadCommandLine;
}

int RunError(const std::string& message) {
  std::fprintf(stderr, "%s%s\n", kMessagePrefix, PrintableLines(message).c_str());
  return ExitFailed;
}

void Notice(bool quiet, const std::string& message) {
  if (!quiet) std::fprintf(stderr, "%s%s\n", kMessagePrefix, PrintableLines(message).c_str());
}

std::string PrepareDestination(const std::string& folder, bool quiet) {
  if (SystemDiskServices().DriveKindOf(folder) == DriveRemovable) return {};
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) {
    if (!S_ISDIR(status.st_mode)) return "the destination " + folder + " is not a folder";
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
      return "cannot write to the destination " + folder + ": " + std::strerror(errno);
    }
    return {};
  }
  if (errno != ENOENT) return "cannot use the destination " + folder + ": " + std::strerror(errno);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return "cannot create the destination " + folder + ": " + error.message();
  Notice(quiet, "created the folder " + folder);
  return {};
}

std::string SourceFileProblem(const std::string& name) {
  const std::vector<std::string> files =
      HasWildcards(name) ? ExpandSourceName(name) : std::vector<std::string>{name};
  for (const std::string& file : files) {
    struct stat status {};
    if (stat(file.c_str(), &status) != 0) return "no such file: " + file;
    if (!S_ISREG(status.st_mode)) return "not a regular file: " + file;
  }
  return {};
}

void RunOnWorkerThread(RunControl& control, std::uint8_t priority,
                       const std::function<void()>& job) {
  interrupted.store(false);
  std::signal(SIGINT, OnInterrupt);
  WorkerThread worker;
  worker.Start(job, priority);
  // A signal handler cannot wake the wait, so Ctrl+C is looked for between short waits; the end
  // of the job wakes it at once.
  while (!worker.WaitFor(std::chrono::milliseconds(50))) {
    if (interrupted.exchange(false)) control.Terminate();
  }
  worker.Join();
  std::signal(SIGINT, SIG_DFL);
}

}  // namespace kelvane::cli
