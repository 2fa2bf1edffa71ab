#include "cli/run_split.h"

#include <QSettings>
#include <QString>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "cli/cli.h"
#include "run/set_name.h"
#include "run/source_items.h"
#include "run/source_list.h"
#include "settings/convert.h"
#include "settings/persistence.h"
#include "settings/size_text.h"
#include "shell/path_services.h"
#include "shell/sounds.h"
#include "shell/thread_priority.h"
#include "split/split_thread.h"

namespace kelvane::cli {
namespace {

std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int) {
  interrupted.store(true);
  // A second Ctrl+C ends the program at once.
  std::signal(SIGINT, SIG_DFL);
}

int CommandLineError(const std::string& message) {
  std::fprintf(stderr, "kelva-cli: %s\n", message.c_str());
  return ExitBadCommandLine;
}

std::unique_ptr<QSettings> StoredOptions() {
  return std::make_unique<QSettings>(
      QSettings::NativeFormat, QSettings::UserScope,
      QString::fromUtf8(kSettingsOrganization.data(),
                        static_cast<qsizetype>(kSettingsOrganization.size())),
      QString::fromUtf8(kSettingsApplication.data(),
                        static_cast<qsizetype>(kSettingsApplication.size())));
}

// The command line's choices, on a copy of the stored options; nothing is stored.
std::string ApplyCommandLine(const CommandLine& line, TOptRecord& options) {
  if (line.size) {
    options.MaxVolCheckSel = kCustomSizeChoice;
    options.CustomMaxVolume = *line.size;
  }
  if (line.block) {
    options.IOBlockSizeSel = kCustomSizeChoice;
    options.CustomIOBlockSize = *line.block;
  }
  if (line.gap) {
    options.EnableGap = kTrue;
    options.GapSize = *line.gap;
  }
  if (line.noGap) options.EnableGap = kFalse;
  if (line.flush) options.FlushDiskBuffers = kTrue;
  if (line.verify) options.VerifyDiskWrites = kTrue;
  if (line.format) options.AskFormatDisk = kTrue;
  if (line.move) options.MoveFiles = kTrue;
  if (line.trash) options.MoveToBin = kTrue;
  if (line.stub) options.StubName = *line.stub;
  if (line.uuencode) {
    if (*line.uuencode != "volumes" && *line.uuencode != "original") {
      return "--uuencode takes volumes or original, not '" + *line.uuencode + "'";
    }
    options.DoUUE = kTrue;
    options.UUEAfter = ToLongBool(*line.uuencode == "volumes");
    options.UUEFirst = ToLongBool(*line.uuencode == "original");
  }
  return {};
}

std::optional<std::uint16_t> OperationOf(const std::optional<std::string>& type) {
  if (!type || *type == "solid") return kOperationSolidSplit;
  if (*type == "separate") return kOperationSeparateSplit;
  if (*type == "binary") return kOperationBinarySplit;
  return std::nullopt;
}

}  // namespace

int RunSplit(const CommandLine& line, const TerminalSettings& terminal) {
  SetCurrentNumberFormat(SystemNumberFormat());
  TSettingsRecord& settings = WorkingSettings;
  RunControl control;
  TerminalWindow window(terminal, settings, control, stdin, stderr);

  const std::unique_ptr<QSettings> storage = StoredOptions();
  try {
    LoadAllOptions(*storage, {}, ProgramFolder(), window);
  } catch (const ESettingsConvert&) {
    std::fputs("kelva-cli: the stored options cannot be used; the defaults apply.\n", stderr);
    LoadDefaultOptions(window);
  }
  TOptRecord options = CurrentOptions;
  if (const std::string problem = ApplyCommandLine(line, options); !problem.empty()) {
    return CommandLineError(problem);
  }
  try {
    ConvertOptions(options, settings, window);
  } catch (const ESettingsConvert&) {
    return ExitBadCommandLine;
  }
  const std::optional<std::uint16_t> operation = OperationOf(line.type);
  if (!operation) return CommandLineError("--type takes solid, separate or binary");

  if (line.names.empty()) return CommandLineError("no source files given");
  for (const std::string& name : line.names) {
    if (!HasWildcards(name) && !std::filesystem::is_regular_file(name)) {
      return CommandLineError("no such file: " + name);
    }
  }
  SourceList sources;
  AddSourcesHooks hooks;
  hooks.presenter = &window;
  sources.AddSources(line.names, hooks);
  if (sources.Empty()) return CommandLineError("no source files found");
  if (!sources.IsSplitList()) {
    return CommandLineError("these are volumes or set files; use kelva-cli combine for them");
  }

  std::string destination = line.destination.empty() ? settings.DefaultSplitDir : line.destination;
  if (destination.empty()) return CommandLineError("no destination folder: use -d FOLDER");
  destination = std::filesystem::absolute(destination).lexically_normal().string();
  if (destination.back() != '/') destination += '/';

  const std::string setName = line.name ? *line.name : DefaultSetName(sources);
  if (const std::string problem = SetNameProblem(setName); !problem.empty()) {
    return CommandLineError(problem);
  }

  settings.OperationType = *operation;
  settings.SelfJoining = ToLongBool(line.selfJoining);
  settings.SetName = setName;
  settings.DestinationPath = destination;
  settings.VolumeNumber = 1;
  settings.FileIndex = 0;

  SystemDiskServices disks;
  SystemFileSystem files;
  SourceListItems items(sources, settings);
  // Without the sound library sounds are off for the run; a beep stands in where one is asked.
  std::unique_ptr<SoundBackend> sounds = BindSystemSoundBackend();
  if (!sounds->Available()) settings.UseSounds = kFalse;
  SplitEnvironment environment;
  environment.window = &window;
  environment.control = &control;
  environment.items = &items;
  environment.disks = &disks;
  environment.files = &files;
  environment.options = &options;
  environment.programPath = ProgramFolder() + "kelva";
  environment.registerFileType = [](const TExtRegInfo& info) { return RegisterFileType(info); };
  environment.playSound = [&](int kind) {
    PlayEventSound(kind, {IsSet(settings.UseSounds), settings.PromptSound, settings.FinishSound},
                   *sounds, window);
  };
  window.SetRun(sources.SplitTotal(), disks.DrivePart(destination));

  TSplitThread worker(settings, environment);
  worker.RunTotal = sources.SplitTotal();
  std::atomic<bool> finished{false};
  interrupted.store(false);
  std::signal(SIGINT, OnInterrupt);
  std::thread thread([&] {
    ApplyThreadPriority(settings.ThreadPriority);
    worker.Execute();
    finished.store(true);
  });
  while (!finished.load()) {
    if (interrupted.exchange(false)) control.Terminate();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  thread.join();
  std::signal(SIGINT, SIG_DFL);

  // A split may have registered higher volume numbers; that is remembered.
  if (options.ReggedExt > CurrentOptions.ReggedExt) {
    storage->setValue("ReggedExt", QString::number(options.ReggedExt));
    storage->sync();
  }
  const SplitReport& report = worker.Report();
  if (report.result == RunResult::Done && !terminal.quiet) {
    std::printf("%zu volume(s) written to %s\n", report.volumes.size(), destination.c_str());
    if (!report.catalogPath.empty()) std::printf("set catalog: %s\n", report.catalogPath.c_str());
  }
  return report.result == RunResult::Done ? ExitDone : ExitFailed;
}

}  // namespace kelvane::cli
