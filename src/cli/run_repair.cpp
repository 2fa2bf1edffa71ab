/*
 * Repairs each named volume's set from its parity files. RunRepair makes each name absolute, hands
 * it to RepairOne and keeps the worst status of all of them. RepairOne finds the parity set by the
 * named file's stamp and prints the set's notices as warnings. It then assesses the set and stops
 * early when nothing is broken or the parity is too short. Otherwise it asks before replacing
 * damaged volumes, rebuilds, and reports each rebuilt volume. The run's RunControl is shared, so a
 * termination stops both the assessment and the rebuild.
 */
#include "cli/run_repair.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/run_worker.h"
#include "formats/printable_text.h"
#include "parity/parity_repair.h"
#include "run/run_control.h"
#include "shell/file_system.h"
#include "shell/stop_signals.h"

namespace kelvane::cli {
namespace {

// Joins the printable names of the layout's volumes at the given zero-based indices with ", "; an
// empty list gives an empty string.
std::string Volumes(const std::vector<int>& which, const ParityLayout& layout) {
  std::string text;
  for (const int v : which) {
    if (!text.empty()) text += ", ";
    text += PrintableText(layout.volumes[static_cast<std::size_t>(v)].name);
  }
  return text;
}

int RepairOne(FileSystem& files, const std::string& named, TerminalWindow& window,
              RunControl& control, bool quiet) {
  const ParitySet set = FindParity(files, named, SetStampOf(files, named));
  for (const std::string& notice : set.notices) {
    std::fprintf(stderr, "%swarning: %s\n", kMessagePrefix, PrintableText(notice).c_str());
  }
  if (!set.Usable()) {
    return RunError("no usable parity files of this set beside " + PrintableText(named) +
                    " (they are named like the volumes, ending in .kvpar1, .kvpar2 ...)");
  }
  // The same check goes to AssessSet and RebuildVolumes, so a termination cuts either one short.
  const auto goOn = [&control] { return !control.Terminated(); };
  const ParityAssessment assessment = AssessSet(files, set, goOn);
  // A terminated assessment is incomplete, so nothing is reported from it.
  if (control.Terminated()) return ExitFailed;
  const std::vector<int> broken = assessment.VolumesToRebuild();
  if (broken.empty()) {
    Notice(quiet, "all " + std::to_string(set.layout.volumes.size()) + " volume(s) of " +
                      PrintableText(set.folder + set.baseName) + " are intact");
    return ExitDone;
  }
  if (!assessment.repairable) {
    std::fprintf(stderr,
                 "%s%s cannot be repaired: volume(s) %s are lost or damaged beyond what the "
                 "parity covers (%d more parity volume(s) would have been needed)\n",
                 kMessagePrefix, PrintableText(set.folder + set.baseName).c_str(),
                 Volumes(broken, set.layout).c_str(), assessment.parityShort);
    return ExitDamaged;
  }
  // A damaged volume is the user's file: it is replaced only with consent.
  bool replaceDamaged = false;
  std::vector<int> damaged;
  for (const int v : broken) {
    // Only damaged volumes need consent: missing ones are rebuilt without asking, since nothing of
    // the user's is overwritten.
    if (assessment.volumes[static_cast<std::size_t>(v)].state == VolumeCondition::State::kDamaged) {
      damaged.push_back(v);
    }
  }
  if (!damaged.empty()) {
    MessageRequest question{"Replace the damaged volume(s) " + Volumes(damaged, set.layout) +
                                " with the ones rebuilt from parity?",
                            "", MessageIcon::Question, MessageButtons::YesNo};
    // The question names the path of the first damaged volume as the file it would replace.
    question.replaces =
        set.folder + set.layout.volumes[static_cast<std::size_t>(damaged.front())].name;
    replaceDamaged = window.Ask(question) == MessageAnswer::Yes;
  }
  const RebuildResult rebuilt =
      RebuildVolumes(files, set, assessment, broken, {"", replaceDamaged}, goOn);
  for (const int v : rebuilt.rebuilt) {
    const bool wasMissing =
        assessment.volumes[static_cast<std::size_t>(v)].state == VolumeCondition::State::kMissing;
    // Indices are zero-based, so index 0 is printed as volume 1.
    std::printf(
        "volume %d %s from parity: %s\n", v + 1, wasMissing ? "rebuilt" : "repaired",
        PrintableText(set.folder + set.layout.volumes[static_cast<std::size_t>(v)].name).c_str());
  }
  if (!rebuilt.error.empty()) return RunError(rebuilt.error);
  // Fewer volumes rebuilt than broken, with no error, means damaged volumes were declined and
  // kept.
  if (rebuilt.rebuilt.size() != broken.size()) {
    std::fprintf(stderr, "%sthe damaged volume(s) %s were kept as they are\n", kMessagePrefix,
                 Volumes(damaged, set.layout).c_str());
    return ExitDamaged;
  }
  return ExitDone;
}

}  // namespace

int RunRepair(const CommandLine& line, const TerminalSettings& terminal) {
  if (line.names.empty()) return CommandLineError("no volume given");
  RunControl control;
  TerminalWindow window(terminal, control, stdin, stderr);
  SystemFileSystem files;
  int status = ExitDone;
  for (const std::string& name : line.names) {
    std::error_code error;
    // Each name is made absolute before the set is looked up.
    const std::string path = std::filesystem::absolute(name, error).string();
    const int one = RepairOne(files, path, window, control, line.quiet);
    // The worst outcome is the run's: a failure over damage over done.
    if (one == ExitFailed || (one == ExitDamaged && status == ExitDone)) status = one;
  }
  return status;
}

}  // namespace kelvane::cli
