#include "cli/run_split.h"

#include <QString>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "cli/run_options.h"
#include "cli/run_stream.h"
#include "cli/run_worker.h"
#include "formats/printable_text.h"
#include "formats/volume_names.h"
#include "formats/volume_walker.h"
#include "jobs/destination.h"
#include "jobs/prepared_run.h"
#include "jobs/set_parity.h"
#include "jobs/stored_options.h"
#include "parity/parity_writer.h"
#include "run/set_name.h"
#include "run/source_items.h"
#include "run/source_list.h"
#include "settings/convert.h"
#include "settings/persistence.h"
#include "settings/size_text.h"
#include "shell/file_system.h"
#include "shell/shipped_files.h"
#include "shell/stop_signals.h"
#include "split/recovery_job.h"

namespace kelvane::cli {
namespace {

// The command line's choices, on a copy of the stored options; nothing is stored.
std::string ApplyCommandLine(const CommandLine& line, TOptRecord& options) {
  if (line.size) {
    if (const VolumeSizeChoice* medium = VolumeSizeNamed(*line.size)) {
      options.MaxVolCheckSel = VolumeSizePosition(*medium);
    } else {
      options.MaxVolCheckSel = kCustomSizeChoice;
      options.CustomMaxVolume = *line.size;
    }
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
  if (line.noFlush) options.FlushDiskBuffers = kFalse;
  if (line.verify) options.VerifyDiskWrites = kTrue;
  if (line.noVerify) options.VerifyDiskWrites = kFalse;
  if (line.format) options.AskFormatDisk = kTrue;
  if (line.noFormat) options.AskFormatDisk = kFalse;
  if (line.move) options.MoveFiles = kTrue;
  if (line.noMove) options.MoveFiles = kFalse;
  if (line.noUuencode) options.DoUUE = kFalse;
  if (line.trash) options.MoveToBin = kTrue;  // --trash implies --move (the parser sets both)
  if (line.stub) options.StubName = *line.stub;
  if (line.stubFor) {
    options.StubName =
        ShippedFilePath(ProgramFolder(), ShippedKind::Stub,
                        *line.stubFor == "linux" ? kStubFileName : kWindowsStubFileName);
  }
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

// This run's options: the stored ones changed by the command line, converted into the working
// settings. An exit status when the command line does not give usable options.
std::optional<int> ConvertForRun(const CommandLine& line, const NumberFormat& format,
                                 TOptRecord& options, TSettingsRecord& settings) {
  if (const std::string problem = ApplyCommandLine(line, options); !problem.empty()) {
    return CommandLineError(problem);
  }
  if (const int code = TryConvertOptions(options, settings, format); code != kConvertOk) {
    return CommandLineError(ConversionProblem(code, options, OriginsOf(line), format));
  }
  return std::nullopt;
}

// The destination of a split or recover: -d, else the stored split folder, which the run names;
// made ready (created when missing). An exit status when there is none or it cannot be used.
std::optional<int> SettleDestination(const CommandLine& line, const TSettingsRecord& settings,
                                     std::string& destination) {
  destination = RunDestination(line.destination, settings.DefaultSplitDir);
  if (destination.empty()) {
    return CommandLineError(
        "no destination folder: give -d FOLDER, or store a default with 'kelva-cli options set "
        "split-dir FOLDER'");
  }
  if (line.destination.empty()) {
    Notice(line.quiet, "destination " + PrintableText(destination) +
                           ", the stored split folder (-d sets another)");
  }
  if (const std::string problem = PrepareDestination(destination, line.quiet); !problem.empty()) {
    return RunError(problem);
  }
  return std::nullopt;
}

// What the run takes from the stored options is named, so that nobody is surprised by it: the
// size, and every stored choice that changes what the run writes or deletes or how long it takes.
void TellStoredChoices(const CommandLine& line, const TOptRecord& stored,
                       const TSettingsRecord& settings, const std::string& destination) {
  if (!line.size) {
    Notice(line.quiet, "volume size " + SizeDisplayText(settings.MaxVolumeSize) +
                           ", the stored size (-s sets another)");
  }
  const SystemDiskServices disks;
  const bool removable = disks.DriveKindOf(destination) == DriveRemovable;
  for (const std::string& notice : StoredRunChoices(stored, line, true, removable)) {
    Notice(line.quiet, notice);
  }
}

// The volumes of an earlier split in `folder` under the set's name, by number ("NAME.s1" ...):
// files whose records read as a volume; anything else of that name is no set's.
std::vector<std::string> OtherSetVolumes(const std::string& folder, const std::string& setName) {
  std::vector<std::pair<long, std::string>> found;
  std::error_code error;
  const std::string prefix = setName + ".s";
  SystemFileSystem files;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || name.size() == prefix.size() ||
        name.find_first_not_of("0123456789", prefix.size()) != std::string::npos) {
      continue;
    }
    const std::unique_ptr<File> file = files.Open(entry.path().string(), OpenMode::Read, nullptr);
    TVolumeInfo info;
    if (file && ReadVolumeHeader(*file, info)) {
      found.emplace_back(std::strtol(name.c_str() + prefix.size(), nullptr, 10),
                         entry.path().string());
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (auto& [number, path] : found) paths.push_back(std::move(path));
  return paths;
}

// A new set beside an older one of the same name would leave the older set's higher volumes
// mixed with its own. The user says whether they go (--force and --yes say so too); kept, the
// split does not start.
std::optional<int> ClearOtherSet(const std::string& folder, const std::string& setName,
                                 TerminalWindow& window) {
  const std::vector<std::string> old = OtherSetVolumes(folder, setName);
  if (old.empty()) return std::nullopt;
  std::string names = PrintableText(std::string(NamePart(old.front())));
  if (old.size() > 1) names += " ... " + PrintableText(std::string(NamePart(old.back())));
  MessageRequest question{"The folder " + PrintableText(folder) + " holds " +
                              std::to_string(old.size()) + " volume(s) of another set named " +
                              PrintableText(setName) + " (" + names +
                              "). Remove them before the split?",
                          "", MessageIcon::Question, MessageButtons::YesNo};
  question.replaces = old.front();
  if (window.Ask(question) != MessageAnswer::Yes) {
    return RunError(
        "the volumes of the other set were kept and nothing was written: give "
        "another folder (-d) or set name (-n), or --force to remove them");
  }
  for (const std::string& path : old) {
    std::error_code error;
    if (!std::filesystem::remove(path, error) && error) {
      return RunError("cannot remove " + PrintableText(path) + ": " + error.message());
    }
  }
  return std::nullopt;
}

// The run, its storage and its window, as the split and recover commands prepare them.
struct SplitRun {
  OptionsState state;
  std::unique_ptr<SettingsFile> storage;
  RunControl control;
  TerminalWindow window;
  TOptRecord options;        // the stored options with the command line's changes
  TSettingsRecord settings;  // those converted: the run's own settings

  explicit SplitRun(const TerminalSettings& terminal) : window(terminal, control, stdin, stderr) {
    state.format = SystemNumberFormat();
    storage = LoadOptions(state);
    options = state.current;
    settings = state.working;
  }
};

// Runs the split on the prepared settings and items, under the terminal window.
int RunSplitWorker(SplitRun& run, const ItemSource& items, std::int64_t runTotal,
                   const TerminalSettings& terminal) {
  SystemDiskServices disks;
  RunServices services;
  services.window = &run.window;
  services.control = &run.control;
  services.disks = &disks;
  services.registerFileType = VolumeTypeRegistration(run.storage.get());
  run.window.SetRun(runTotal, disks.DrivePart(run.settings.DestinationPath));
  PreparedSplit job(run.settings, run.options, items, runTotal, services);
  run.window.SetJob(job);
  const int signal =
      RunOnWorkerThread(run.control, job.Settings().ThreadPriority, [&] { job.Execute(); });

  // A split may have registered higher volume numbers; that is remembered.
  RememberRegisteredVolumes(run.state, run.storage.get(), job.RegisteredVolumes());
  const RunOutcome outcome = job.Outcome(signal);
  PrintOutcome(outcome, terminal.quiet);
  if (signal != 0) return StopSignals::ExitStatus(signal);
  return ExitStatusOf(outcome);
}

}  // namespace

int RunSplit(const CommandLine& line, const TerminalSettings& terminal) {
  SplitRun run(terminal);
  TSettingsRecord& settings = run.settings;
  if (const std::optional<int> status =
          ConvertForRun(line, run.state.format, run.options, settings)) {
    return *status;
  }
  const std::optional<std::uint16_t> operation = OperationOf(line.type);
  if (!operation) return CommandLineError("--type takes solid, separate or binary");
  if (line.parity && !ParityCountFor(*line.parity, 1)) {
    return CommandLineError(
        "--parity takes a number of volumes (1 to 128) or a share of them "
        "(1% to 100%), not '" +
        PrintableText(*line.parity) + "'");
  }

  if (line.names.empty()) return CommandLineError("no source files given");
  const bool fromStdin = std::find(line.names.begin(), line.names.end(), "-") != line.names.end();
  if (fromStdin) {
    if (const std::string problem = StdinProblem(line); !problem.empty()) {
      return CommandLineError(problem);
    }
    settings.MoveFiles = kFalse;  // what came through the pipe is the run's own to remove
  } else if (line.stdinName) {
    return CommandLineError("--stdin-name names what - reads; there is no - among the sources");
  }
  for (const std::string& name : line.names) {
    if (name == "-") continue;
    if (const std::string problem = SourceFileProblem(name); !problem.empty()) {
      return CommandLineError(problem);
    }
  }
  std::string destination;
  std::unique_ptr<StdinSpool> spool;
  std::vector<std::string> names = line.names;
  if (fromStdin) {
    // The destination first: standard input is kept there until the split knows its size.
    if (const std::optional<int> status = SettleDestination(line, settings, destination)) {
      return *status;
    }
    if (SystemDiskServices().DriveKindOf(destination) == DriveRemovable) {
      return CommandLineError(
          "standard input cannot be split onto removable disks: split it "
          "into a folder, then split that file");
    }
    Notice(line.quiet, "reading standard input into " + PrintableText(destination) +
                           " first: the split needs its size");
    int status = ExitFailed;
    spool = StdinSpool::Fill(destination, *line.stdinName, status);
    if (!spool) return status;
    names = {spool->Path()};
  }
  SourceList sources;
  AddSourcesHooks hooks;
  hooks.presenter = &run.window;
  const AddSourcesResult added = sources.AddSources(names, hooks);
  if (!added.notRegular.empty()) {
    return CommandLineError("not a regular file: " + PrintableText(added.notRegular.front()));
  }
  if (sources.Empty()) return CommandLineError("no source files found");
  if (!sources.IsSplitList()) {
    return CommandLineError("these are volumes or set files; use kelva-cli combine for them");
  }

  const std::string setName = line.name ? *line.name : DefaultSetName(sources);
  if (const std::string problem = SetNameProblem(setName); !problem.empty()) {
    return CommandLineError(problem);
  }

  if (!fromStdin) {
    if (const std::optional<int> status = SettleDestination(line, settings, destination)) {
      return *status;
    }
  }
  TOptRecord stored = run.state.current;
  if (fromStdin) stored.MoveFiles = kFalse;  // as the run has it
  TellStoredChoices(line, stored, settings, destination);
  if (line.parity) {
    TSettingsRecord planned = settings;
    planned.OperationType = *operation;
    const bool removable = SystemDiskServices().DriveKindOf(destination) == DriveRemovable;
    if (const std::string refusal = ParityRefusal(planned, removable); !refusal.empty()) {
      return CommandLineError("--parity: " + refusal);
    }
    settings.Parity = *line.parity;
  }
  // The names the run's sets take: the set name, or each file's name in a separate split.
  std::vector<std::string> setNames;
  if (*operation == kOperationSolidSplit) setNames.push_back(setName);
  if (*operation == kOperationSeparateSplit) {
    for (std::size_t i = 0; i < sources.Size(); ++i) {
      setNames.push_back(ReplaceExtension(NamePart(sources[i].FileName), ""));
    }
  }
  for (const std::string& name : setNames) {
    if (const std::optional<int> status = ClearOtherSet(destination, name, run.window)) {
      return *status;
    }
  }

  settings.OperationType = *operation;
  settings.SelfJoining = ToLongBool(line.selfJoining);
  settings.SetName = setName;
  settings.DestinationPath = destination;

  const SourceListItems items(sources);
  return RunSplitWorker(run, items, sources.SplitTotal(), terminal);
}

int RunRecover(const CommandLine& line, const TerminalSettings& terminal) {
  SplitRun run(terminal);
  TSettingsRecord& settings = run.settings;
  if (const std::optional<int> status =
          ConvertForRun(line, run.state.format, run.options, settings)) {
    return *status;
  }
  if (line.names.size() != 1) return CommandLineError("recover takes one recovery record");
  const std::string& record = line.names.front();
  if (const std::string problem = SourceFileProblem(record); !problem.empty()) {
    return CommandLineError(problem);
  }
  if (!line.original || !std::filesystem::is_regular_file(*line.original)) {
    return CommandLineError("--original must name the intact file");
  }
  std::string destination;
  if (const std::optional<int> status = SettleDestination(line, settings, destination)) {
    return *status;
  }
  TellStoredChoices(line, run.state.current, settings, destination);

  const RecoveryIntakeResult intake =
      RecoveryIntake(record, std::filesystem::absolute(*line.original).string(), destination,
                     settings, run.window);
  if (!intake.accepted) return ExitFailed;
  const RecoveryItems items(intake.job, settings.IOBlockSize);
  return RunSplitWorker(run, items, 0, terminal);
}

}  // namespace kelvane::cli
