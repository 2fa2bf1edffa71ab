/*
 * Turns a split's or combine's report into a RunOutcome: its kind, the destination folder,
 * weighted lines and the index of the one summary line. A stopped or failed run gets a single
 * problem line saying what it left behind. A finished combine lists each file rebuilt or patched
 * once, then unverified repairs, damaged pieces and recovery records with the command that answers
 * each, and closes with the summary. AddParityLines appends a split's parity lines after the rest,
 * and puts a combine's in front, moving the summary index past them.
 */
#include "jobs/run_outcome.h"

#include <string_view>
#include <unordered_set>

#include "formats/combine_script.h"
#include "formats/printable_text.h"
#include "formats/volume_names.h"
#include "settings/size_text.h"
#include "shell/stop_signals.h"

namespace kelvane {
namespace {

using Weight = OutcomeLine::Weight;

// A name as a shell reads it back: bare when it holds nothing the shell would take apart, else
// quoted; control characters shown escaped.
std::string ShellWord(std::string_view name) {
  // A name is plain only when every character is in the set, and an empty name is never plain. For
  // example report.v1 stays bare, while my file or a$b go through ShellSingleQuoted.
  const bool plain = !name.empty() && name.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "abcdefghijklmnopqrstuvwxyz"
                                          "0123456789._+,:=@%/-") == std::string_view::npos;
  // A name that starts with '-' is quoted as well, even when all its characters are in the set.
  return PrintableText(plain && name.front() != '-' ? std::string(name) : ShellSingleQuoted(name));
}

std::string Listed(std::string line, const std::vector<std::string>& files) {
  // Each file follows a single space; with no files the line comes back unchanged.
  for (const std::string& file : files) line.append(" ").append(PrintableText(file));
  return line;
}

// What a combine that ended early rebuilt, kept and left.
std::string StoppedCombineLine(const CombineReport& report, int signal) {
  // A signal outranks everything; without one, missing volumes replace the plain cancelled
  // wording.
  std::string line = signal != 0 ? "stopped by " + StopSignals::Name(signal) : "combine cancelled";
  if (signal == 0 && report.volumesMissing) line = "combine stopped: volumes are missing";
  if (!report.rebuiltFiles.empty()) line = Listed(line + "; rebuilt:", report.rebuiltFiles);
  if (!report.keptFiles.empty()) line = Listed(line + "; kept as they were:", report.keptFiles);
  // The line always gets exactly one closing part: either that nothing was left unfinished, or the
  // list of unfinished files.
  if (report.unfinishedFiles.empty()) return line + "; no file was left unfinished";
  return Listed(line + "; not rebuilt, nothing of it kept:", report.unfinishedFiles);
}

}  // namespace

RunOutcome DescribeSplit(const SplitReport& report, const std::string& destination, int signal) {
  RunOutcome outcome;
  outcome.folder = destination;
  // Any signal, or any result but Done, yields one problem line and nothing else; a signal or
  // Cancelled makes the kind Cancelled, and any other result makes it Failed.
  if (signal != 0 || report.result != RunResult::Done) {
    outcome.kind = signal != 0 || report.result == RunResult::Cancelled
                       ? RunOutcome::Kind::kCancelled
                       : RunOutcome::Kind::kFailed;
    std::string line = signal != 0 ? "stopped by " + StopSignals::Name(signal)
                       : report.result == RunResult::Cancelled ? "split cancelled"
                                                               : "split failed";
    if (report.leftVolumes.empty()) {
      line += "; no volume of an unfinished set was left";
    } else {
      line =
          Listed(line + "; complete volumes of an unfinished set were left:", report.leftVolumes);
    }
    outcome.lines.push_back({Weight::kProblem, line});
    return outcome;
  }
  outcome.lines.push_back({Weight::kFact, std::to_string(report.volumes.size()) +
                                              " volume(s) written to " +
                                              PrintableText(destination)});
  if (!report.catalogPath.empty()) {
    outcome.lines.push_back({Weight::kFact, "set catalog: " + PrintableText(report.catalogPath)});
  }
  // Recovery volumes that leave out ranges of the record cannot finish the repair.
  if (!report.unusableRanges.empty()) {
    // Unusable ranges make the kind Damaged even though the split itself finished.
    outcome.kind = RunOutcome::Kind::kDamaged;
    outcome.lines.push_back(
        {Weight::kDamage, Listed("the repair cannot finish: the intact file has no data for the "
                                 "record's ranges",
                                 report.unusableRanges)});
  }
  return outcome;
}

void AddParityLines(const SplitParityReport& report, RunOutcome& outcome) {
  // This line appears only when parity files were written; leastPerStripe is given as how many
  // volumes of a set may be lost and still rebuilt.
  if (!report.files.empty()) {
    outcome.lines.push_back(
        {Weight::kFact, std::to_string(report.files.size()) + " parity file(s) of " +
                            SizeDisplayText(report.bytes) + " beside the volumes: any " +
                            std::to_string(report.leastPerStripe) +
                            " lost or damaged volume(s) of a set can be rebuilt (kelva-cli "
                            "repair, or a combine)"});
  }
  for (const std::string& problem : report.problems) {
    outcome.lines.push_back({Weight::kProblem, problem});
    // Each problem turns a Done outcome into Failed; a Cancelled, Failed or Damaged kind is kept.
    if (outcome.kind == RunOutcome::Kind::kDone) outcome.kind = RunOutcome::Kind::kFailed;
  }
}

void AddParityLines(const CombineParityReport& report, RunOutcome& outcome) {
  // What was repaired comes first: the combine's own lines follow from it.
  std::vector<OutcomeLine> lines;
  for (const std::string& repaired : report.repaired) lines.push_back({Weight::kFact, repaired});
  // Notices and shortfalls weigh as damage and the failure as a problem, while repaired lines are
  // facts.
  for (const std::string& notice : report.notices) lines.push_back({Weight::kDamage, notice});
  for (const std::string& shortfall : report.shortfalls) {
    lines.push_back({Weight::kDamage, shortfall});
  }
  if (!report.failure.empty()) {
    lines.push_back({Weight::kProblem, "rebuilding from parity failed: " + report.failure});
  }
  if (lines.empty()) return;
  // Inserting in front shifts the summary line, so its index moves by the count: a summary at 3
  // with two parity lines goes to 5.
  outcome.lines.insert(outcome.lines.begin(), lines.begin(), lines.end());
  outcome.summary += lines.size();
}

RunOutcome DescribeCombine(const CombineReport& report, const std::string& destination,
                           int signal) {
  RunOutcome outcome;
  outcome.folder = destination;
  // Undone repairs come first, and they are kept even when the run was stopped.
  for (const std::string& file : report.undoneRepairs) {
    outcome.lines.push_back({Weight::kProblem, "the repair of " + PrintableText(file) +
                                                   " was undone: the file is as it was"});
  }
  if (signal != 0 || report.result == RunResult::Cancelled) {
    outcome.kind = RunOutcome::Kind::kCancelled;
    // The summary index points at the stop line pushed next, after any undone-repair lines.
    outcome.summary = outcome.lines.size();
    outcome.lines.push_back({Weight::kProblem, StoppedCombineLine(report, signal)});
    return outcome;
  }
  // Each file once, in the order the run finished them; a set may hold many thousand.
  const std::unordered_set<std::string_view> patched(report.patchedFiles.begin(),
                                                     report.patchedFiles.end());
  // The views point into the report's strings, which outlive them within this call; listed keeps
  // only the first time a file appears.
  std::unordered_set<std::string_view> listed;
  std::vector<std::string_view> rebuilt;
  std::vector<std::string_view> repaired;
  for (const std::string& file : report.rebuiltFiles) {
    // Later duplicates are dropped, and a file also in patchedFiles counts as patched. For
    // example, rebuiltFiles a, b, a with b patched gives rebuilt a and patched b.
    if (listed.insert(file).second) (patched.contains(file) ? repaired : rebuilt).push_back(file);
  }
  for (const std::string_view file : rebuilt) {
    outcome.lines.push_back({Weight::kFact, "rebuilt " + PrintableText(file)});
  }
  for (const std::string_view file : repaired) {
    outcome.lines.push_back({Weight::kFact, "patched " + PrintableText(file)});
  }
  for (const std::string& file : report.unverifiedRepairs) {
    outcome.lines.push_back(
        {Weight::kProblem, "damaged data: " + PrintableText(file) +
                               " was patched, but the whole file still fails its CRC-32 check; "
                               "the patches stay, for further recovery volumes to finish the "
                               "repair"});
  }
  for (const CombineReport::DamagedPiece& piece : report.damagedPieces) {
    outcome.lines.push_back(
        {Weight::kDamage, "damaged data: a piece of " + PrintableText(piece.file) + " in " +
                              PrintableText(piece.volume) + " failed its CRC-32 check"});
  }
  // recordedFiles is read at the same index, so it must hold an entry for every recovery record.
  for (std::size_t i = 0; i < report.recoveryRecords.size(); ++i) {
    const std::string& record = report.recoveryRecords[i];
    outcome.lines.push_back(
        {Weight::kDamage, "damaged data: recovery record " + PrintableText(record)});
    // What the sender runs, with the intact file, to make the recovery volumes that patch the
    // damage here; the record goes to the sender first.
    outcome.lines.push_back({Weight::kDamage,
                             "to repair, send the record to whoever has the intact file; they run: "
                             "kelva-cli recover -d FOLDER --original " +
                                 ShellWord(NamePart(report.recordedFiles[i])) + " " +
                                 ShellWord(NamePart(record))});
  }
  // The generic line appears only when the damage has no recovery record to point at.
  if (report.damaged && report.recoveryRecords.empty()) {
    outcome.lines.push_back(
        {Weight::kProblem, "damaged data: the run's messages say what and where"});
  }
  // One line that sums the run up.
  std::string summary = std::to_string(rebuilt.size()) + " file(s) rebuilt";
  // rebuilt.size() leaves out patched files, which are counted here separately.
  if (!repaired.empty()) summary += ", " + std::to_string(repaired.size()) + " patched";
  if (!report.keptFiles.empty()) {
    summary += ", " + std::to_string(report.keptFiles.size()) + " kept as they were";
  }
  if (report.setsFailed > 0) summary += ", " + std::to_string(report.setsFailed) + " set(s) failed";
  summary += " in " + PrintableText(destination);
  // A failed set or damaged data makes the summary weigh as damage.
  const bool wrong = report.setsFailed > 0 || report.damaged;
  // The summary line is the one pushed next, after every detail line.
  outcome.summary = outcome.lines.size();
  outcome.lines.push_back({wrong ? Weight::kDamage : Weight::kFact, summary});
  // A result other than Done gives Failed even when data was damaged; only a Done result can be
  // Damaged or Done.
  outcome.kind = report.result != RunResult::Done ? RunOutcome::Kind::kFailed
                 : report.damaged                 ? RunOutcome::Kind::kDamaged
                                                  : RunOutcome::Kind::kDone;
  return outcome;
}

}  // namespace kelvane
