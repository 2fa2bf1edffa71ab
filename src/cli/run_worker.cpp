#include "cli/run_worker.h"

#include <sys/stat.h>

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "cli/cli.h"
#include "formats/printable_text.h"
#include "run/source_list.h"
#include "settings/convert.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "shell/path_services.h"
#include "shell/thread_priority.h"

namespace kelvane::cli {
namespace {

std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int) {
  interrupted.store(true);
  // A second Ctrl+C ends the program at once.
  std::signal(SIGINT, SIG_DFL);
}

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

std::unique_ptr<QSettings> LoadStoredOptions(MessagePresenter& presenter) {
  auto storage = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             ToQString(kSettingsOrganization),
                                             ToQString(kSettingsApplication));
  try {
    LoadAllOptions(*storage, {}, ProgramFolder(), presenter);
  } catch (const ESettingsConvert&) {
    std::fputs("kelva-cli: the stored options cannot be used; the defaults apply.\n", stderr);
    LoadDefaultOptions(presenter);
  }
  return storage;
}

int CommandLineError(const std::string& message) {
  std::fprintf(stderr, "kelva-cli: %s\n", PrintableLines(message).c_str());
  return ExitBadCommandLine;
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

std::string AbsoluteFolder(const std::string& folder) {
  std::string absolute = std::filesystem::absolute(folder).lexically_normal().string();
  if (absolute.empty() || absolute.back() != '/') absolute += '/';
  return absolute;
}

void RunOnWorkerThread(RunControl& control, std::uint8_t priority,
                       const std::function<void()>& job) {
  std::mutex mutex;
  std::condition_variable ended;
  bool finished = false;
  interrupted.store(false);
  std::signal(SIGINT, OnInterrupt);
  std::thread thread([&] {
    ApplyThreadPriority(priority);
    job();
    const std::lock_guard lock(mutex);
    finished = true;
    ended.notify_one();
  });
  {
    // A signal handler cannot wake the wait, so Ctrl+C is looked for between short waits; the
    // end of the job wakes it at once.
    std::unique_lock lock(mutex);
    while (!ended.wait_for(lock, std::chrono::milliseconds(50), [&] { return finished; })) {
      if (interrupted.exchange(false)) control.Terminate();
    }
  }
  thread.join();
  std::signal(SIGINT, SIG_DFL);
}

}  // namespace kelvane::cli
