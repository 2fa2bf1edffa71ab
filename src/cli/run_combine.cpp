/*
 * Turns the combine and restore commands into runs of the combine engine. Both entry points
 * refuse, as command-line errors, any name that is not a volume: a set catalog, a recovery record
 * or an unreadable file. RunCombine checks the named files and then every entry a wildcard brought
 * in. RunRestore probes a single catalog, picks its items and lets them take the catalog's place
 * in the source list. A CombineCommand is then built, and Prepare must run before Run. Prepare
 * loads the stored options, applies this run's switches, settles the destination and resolves each
 * --patch file. Run wires the window, run control and disk services into a PreparedCombine, runs
 * it on a worker thread and maps its outcome to an exit status.
 */
#include "cli/run_combine.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "cli/cli.h"
#include "cli/run_options.h"
#include "cli/run_stream.h"
#include "cli/run_worker.h"
#include "formats/combine_script.h"
#include "formats/printable_text.h"
#include "formats/volume_names.h"
#include "jobs/catalog_items.h"
#include "jobs/destination.h"
#include "jobs/prepared_run.h"
#include "run/source_items.h"
#include "run/source_list.h"
#include "run/source_probe.h"
#include "settings/convert.h"
#include "settings/size_text.h"
#include "shell/path_services.h"
#include "shell/stop_signals.h"

namespace kelvane::cli {
namespace {

// One combine from the command line: the stored options with this run's changes, the window,
// and the engine.
class CombineCommand {
 public:
  // window_ is handed control_, and members are built in declaration order, so control_ exists
  // first because it is declared before window_; reordering those two fields would give the window
  // an object not yet constructed.
  CombineCommand(const CommandLine& line, const TerminalSettings& terminal)
      : line_(line), terminal_(terminal), window_(terminal, control_, stdin, stderr) {
    // Both TryConvertOptions and ConversionProblem in Prepare read this format, so it is set
    // before Prepare can run.
    state_.format = SystemNumberFormat();
  }

  // Loads the options and settles the destination; an exit status when that fails.
  std::optional<int> Prepare();
  TerminalWindow& Window() { return window_; }
  // Rebuilds the sets of the list and returns the exit status.
  int Run(SourceList& sources);

 private:
  // Only a reference is held, so the CommandLine must outlive the command; RunCombine and
  // RunRestore keep theirs alive across both Prepare and Run.
  const CommandLine& line_;
  TerminalSettings terminal_;
  OptionsState state_;
  // Prepare copies it from the stored working settings and Run adds the operation type and
  // destination, so the changes belong to this run only.
  TSettingsRecord settings_;  // the run's own
  RunControl control_;
  TerminalWindow window_;
  std::unique_ptr<SettingsFile> storage_;
  std::string destination_;
  std::vector<std::string> patches_;  // real paths of the files --patch names
};

// Order matters: this run's switches are applied to a copy of the stored options before
// conversion, so a bad stored value is reported with its origin and the destination is only looked
// at once the options convert.
std::optional<int> CombineCommand::Prepare() {
  storage_ = LoadOptions(state_);
  TOptRecord options = state_.current;
  settings_ = state_.working;
  // When both --flush and --no-flush are given, the later assignment wins and flushing ends off;
  // verify behaves the same way.
  if (line_.flush) options.FlushDiskBuffers = kTrue;
  if (line_.noFlush) options.FlushDiskBuffers = kFalse;
  if (line_.verify) options.VerifyDiskWrites = kTrue;
  if (line_.noVerify) options.VerifyDiskWrites = kFalse;
  // A failed conversion is a command-line error (exit 2), and OriginsOf tells the message which
  // values came from this command line and which from storage.
  if (const int code = TryConvertOptions(options, settings_, state_.format); code != kConvertOk) {
    return CommandLineError(ConversionProblem(code, options, OriginsOf(line_), state_.format));
  }
  // Rebuilt files are opened only when asked for on this command line.
  settings_.LaunchAfterRecombine = ToLongBool(line_.launch);
  // Each stored choice that this run will use is announced, unless --quiet is given.
  for (const std::string& notice : StoredRunChoices(state_.current, line_, false, false)) {
    Notice(line_.quiet, notice);
  }

  // RunDestination yields the -d folder or the stored combine folder; an empty result means
  // neither is set.
  destination_ = RunDestination(line_.destination, settings_.DefaultCombineDir);
  if (destination_.empty()) {
    return CommandLineError(
        "no destination folder: give -d FOLDER, or store a default with 'kelva-cli options set "
        "combine-dir FOLDER'");
  }
  // The notice appears only when the folder came from storage, because a folder the user typed
  // needs no announcing.
  if (line_.destination.empty()) {
    Notice(line_.quiet, "destination " + PrintableText(destination_) +
                            ", the stored combine folder (-d sets another)");
  }
  // A file named here may be patched outside the destination: matched by its real path, so no
  // other spelling of another file slips through.
  for (const std::string& patch : line_.patches) {
    std::error_code error;
    // canonical resolves links and fails on a path that does not exist, and is_regular_file then
    // rejects folders, so every entry in patches_ names an existing regular file.
    const std::filesystem::path real = std::filesystem::canonical(patch, error);
    if (error || !std::filesystem::is_regular_file(real, error)) {
      return CommandLineError("--patch " + PrintableText(patch) + ": no such file");
    }
    patches_.push_back(real.string());
  }
  // This comes after the --patch checks, so a missing patch file is refused with exit 2 before the
  // destination is prepared.
  if (const std::string problem = PrepareDestination(destination_, line_.quiet); !problem.empty()) {
    return RunError(problem);
  }
  return std::nullopt;
}

// Sets the job's operation and destination, runs it on a worker thread, prints the outcome, then
// picks the exit status from the signal, missing volumes or the outcome, in that order.
int CombineCommand::Run(SourceList& sources) {
  settings_.OperationType = kOperationCombine;
  settings_.DestinationPath = destination_;

  SystemDiskServices disks;
  const SourceListItems items(sources);
  RunServices services;
  services.window = &window_;
  services.control = &control_;
  services.disks = &disks;
  // A file --patch names, and one in the folder -d names: the user's command agreed to both.
  std::error_code named;
  // namedFolder stays empty without -d, so a stored default folder grants no patch permission;
  // weakly_canonical accepts a path whose tail does not exist yet.
  const std::filesystem::path namedFolder =
      line_.destination.empty() ? std::filesystem::path()
                                : std::filesystem::weakly_canonical(destination_, named);
  // Example: with -d /out, the path /out/a.bin is allowed, but /out/sub/a.bin is not, because only
  // the direct parent is compared; it is still allowed if --patch named that exact file.
  services.patchPermitted = [this, namedFolder](const std::string& path) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
    if (error) return false;
    if (!namedFolder.empty() && real.parent_path() == namedFolder) return true;
    return std::find(patches_.begin(), patches_.end(), real.string()) != patches_.end();
  };
  // disks, items and services are locals declared before job, so they outlive it even though the
  // job holds pointers to them.
  PreparedCombine job(settings_, items, sources.CombineTotal(), services);
  window_.SetRun(sources.CombineTotal(), disks.DrivePart(destination_));
  window_.SetVolumeSearch(&disks, job.Search());
  window_.SetJob(job);
  // RunOnWorkerThread returns the number of the signal that stopped the run, or 0 when none did.
  const int signal =
      RunOnWorkerThread(control_, job.Settings().ThreadPriority, [&] { job.Execute(); });

  const RunOutcome outcome = job.Outcome(signal);
  PrintOutcome(outcome, terminal_.quiet);
  // A run stopped by a signal takes the signal's exit status before any outcome is considered.
  if (signal != 0) return StopSignals::ExitStatus(signal);
  // Volumes nobody could supply are missing data, as a damaged set is.
  if (outcome.kind == RunOutcome::Kind::kCancelled && job.Report().volumesMissing) {
    return ExitDamaged;
  }
  return ExitStatusOf(outcome);
}

// Why a named file cannot be combined; empty when it is a volume.
std::string NotAVolume(const std::string& name) {
  // Makes the path absolute and normalized so the probe sees the same spelling the source list
  // would use.
  FileSet probe;
  probe.FileName = std::filesystem::absolute(name).lexically_normal().string();
  switch (ProbeSourceFile(probe)) {
    case KindVolume:
    case KindSelfJoiningVolume:
      return {};
    case KindCatalog:
      return PrintableText(name) + " is a set catalog: use kelva-cli restore to rebuild its files";
    case KindRecoveryRecord:
      return PrintableText(name) + " is a recovery record: use kelva-cli recover with it";
    case KindUnclassified:
      return "cannot read " + PrintableText(name);
    // Any other probe result, including kinds not listed above, is reported as not being volumes.
    default:
      return "not volumes of a set: " + PrintableText(name);
  }
}

// Prints the picked items as a table of number, file, size, volumes and disks, then flushes stdout
// so the table is out before the run's window starts writing.
void PrintItems(const std::string& catalog, const CatalogContents& contents,
                const std::vector<CatalogEntry>& items) {
  std::printf("set %s (%s): %zu item(s) to restore\n", PrintableText(contents.setName).c_str(),
              PrintableText(catalog).c_str(), items.size());
  std::printf("  %4s  %-30s %-30s %7s  %s\n", "item", "file", "size", "volumes", "disks");
  for (const CatalogEntry& item : items) {
    std::printf("  %4d  %-30s %-30s %7d  %s\n", item.section,
                PrintableText(NamePart(item.itemPath)).c_str(),
                SizeDisplayText(item.itemSize).c_str(), item.itemVolumes,
                PrintableText(item.itemDisks).c_str());
  }
  std::fflush(stdout);
}

}  // namespace

int RunCombine(const CommandLine& line, const TerminalSettings& terminal) {
  if (line.names.empty()) return CommandLineError("no volumes given");
  // --stdout takes a separate path, taken before any of the name checks below.
  if (line.toStdout) return CombineToStandardOutput(line);
  for (const std::string& name : line.names) {
    if (const std::string problem = SourceFileProblem(name); !problem.empty()) {
      return CommandLineError(problem);
    }
    std::error_code error;
    // A wildcard pattern that names no existing file is left for AddSources to expand and check; a
    // literal file that happens to contain wildcard characters is checked like any other name.
    if (HasWildcards(name) && !std::filesystem::exists(name, error)) continue;
    if (const std::string problem = NotAVolume(name); !problem.empty()) {
      return CommandLineError(problem);
    }
  }

  CombineCommand command(line, terminal);
  if (const std::optional<int> status = command.Prepare()) return *status;

  SourceList sources;
  std::string refused;
  AddSourcesHooks hooks;
  // Catalogs and records that a wildcard brought in are refused like named ones.
  hooks.OpenCatalog = [&](std::size_t index) {
    if (refused.empty()) refused = NotAVolume(sources[index].FileName);
  };
  hooks.RecoveryIntake = [&](const FileSet& entry) {
    if (refused.empty()) refused = NotAVolume(entry.FileName);
  };
  const AddSourcesResult added = sources.AddSources(line.names, hooks);
  // A name that is not a regular file is reported only when nothing was refused earlier.
  if (!added.notRegular.empty() && refused.empty()) {
    refused = "not a regular file: " + added.notRegular.front();
  }
  for (const FileSet& entry : sources.Entries()) {
    if (!refused.empty()) break;
    if (entry.Kind != KindVolume && entry.Kind != KindSelfJoiningVolume) {
      refused = NotAVolume(entry.FileName);
      // NotAVolume may now probe the file as a volume, which gives an empty reason, so a generic
      // message keeps the refusal.
      if (refused.empty()) refused = "not volumes of a set: " + PrintableText(entry.FileName);
    }
  }
  if (!refused.empty()) return CommandLineError(refused);
  // Reached, for example, when every wildcard matched nothing.
  if (sources.Empty()) return CommandLineError("no volumes found");
  return command.Run(sources);
}

int RunRestore(const CommandLine& line, const TerminalSettings& terminal) {
  if (line.names.size() != 1) return CommandLineError("restore takes one set catalog");
  const std::string& name = line.names.front();
  if (const std::string problem = SourceFileProblem(name); !problem.empty()) {
    return CommandLineError(problem);
  }
  // The catalog path gets the same absolute, normalized spelling that NotAVolume uses.
  const std::string catalog = std::filesystem::absolute(name).lexically_normal().string();
  FileSet probe;
  probe.FileName = catalog;
  const std::int32_t kind = ProbeSourceFile(probe);
  if (kind == KindVolume || kind == KindSelfJoiningVolume) {
    return CommandLineError(PrintableText(name) +
                            " is a volume, not a set catalog: use kelva-cli combine");
  }
  if (kind != KindCatalog) return CommandLineError(PrintableText(name) + " is not a set catalog");

  const CatalogContents contents = ReadSetCatalog(catalog);
  if (!contents.readable) {
    return RunError("cannot read " + PrintableText(name));
  }
  if (contents.tooNew) {
    return RunError(PrintableText(name) + " was written by a newer version of Kelvane");
  }
  if (contents.items.empty()) {
    return RunError(PrintableText(name) + " lists no file that can be restored");
  }
  int unknown = 0;
  // unknown is set to an --item number that the catalog has no usable item for, and stays 0 when
  // every number matched.
  const std::vector<CatalogEntry> items = PickCatalogItems(contents.items, line.items, unknown);
  if (unknown != 0) {
    return CommandLineError("--item " + std::to_string(unknown) + ": " + PrintableText(name) +
                            " has no usable item of that number");
  }
  // The table is printed before Prepare, so it is shown even when the destination is refused
  // afterwards.
  if (!terminal.quiet) PrintItems(catalog, contents, items);

  CombineCommand command(line, terminal);
  if (const std::optional<int> status = command.Prepare()) return *status;
  SourceList sources;
  AddSourcesHooks hooks;
  // The picked items take the catalog's place in the list as the catalog dialog puts them there.
  hooks.OpenCatalog = [&](std::size_t index) { InsertCatalogItems(sources, index, items); };
  sources.AddSources({catalog}, hooks);
  // The list is empty when the source list could not open the catalog, even though the probe
  // accepted it.
  if (sources.Empty()) {
    return RunError(PrintableText(name) + " could not be opened as a set catalog");
  }
  return command.Run(sources);
}

}  // namespace kelvane::cli
