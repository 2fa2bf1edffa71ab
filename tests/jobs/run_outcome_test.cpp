// What a run came to, as both front ends tell it: the kind, the lines in order with their weight,
// and the summary among them.

#include "jobs/run_outcome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <utility>
#include <vector>

namespace kelvane {
namespace {

using Weight = OutcomeLine::Weight;
using Lines = std::vector<std::pair<Weight, std::string>>;

// Reduces each line to its weight and text so that whole outcomes compare with one equality.
Lines LinesOf(const RunOutcome& outcome) {
  Lines lines;
  for (const OutcomeLine& line : outcome.lines) lines.emplace_back(line.weight, line.text);
  return lines;
}

TEST(RunOutcomeTest, SplitsSayWhatWasWrittenOrLeft) {
  SplitReport report;
  report.volumes = {"/out/a.s1", "/out/a.s2"};
  report.catalogPath = "/out/a.qzc";
  // A signal of 0 means the run was not stopped by a signal.
  RunOutcome done = DescribeSplit(report, "/out/", 0);
  EXPECT_EQ(done.kind, RunOutcome::Kind::kDone);
  EXPECT_EQ(LinesOf(done), (Lines{{Weight::kFact, "2 volume(s) written to /out/"},
                                  {Weight::kFact, "set catalog: /out/a.qzc"}}));
  // The summary here is the first line; in a combine it can be the last, so it is not simply one
  // end of the list.
  EXPECT_EQ(done.Summary().text, "2 volume(s) written to /out/");
  EXPECT_EQ(done.folder, "/out/");

  // One unusable range is enough to make the split's kind damaged instead of done.
  report.unusableRanges = {"10,20"};
  EXPECT_EQ(DescribeSplit(report, "/out/", 0).kind, RunOutcome::Kind::kDamaged);

  // A nonzero signal replaces the "split cancelled" wording with the signal's name. A control byte
  // in a left volume's name comes out as the four characters \x1B.
  const struct {
    RunResult result;
    int signal;
    std::vector<std::string> left;
    RunOutcome::Kind kind;
    std::string line;
  } ended[] = {
      {RunResult::Cancelled,
       0,
       {},
       RunOutcome::Kind::kCancelled,
       "split cancelled; no volume of an unfinished set was left"},
      {RunResult::Failed,
       0,
       {"/out/b.s1", "/out/b\x1B.s2"},
       RunOutcome::Kind::kFailed,
       "split failed; complete volumes of an unfinished set were left: /out/b.s1 /out/b\\x1B.s2"},
      {RunResult::Cancelled,
       SIGTERM,
       {},
       RunOutcome::Kind::kCancelled,
       "stopped by SIGTERM; no volume of an unfinished set was left"},
  };
  for (const auto& c : ended) {
    SplitReport stopped;
    stopped.result = c.result;
    stopped.leftVolumes = c.left;
    const RunOutcome outcome = DescribeSplit(stopped, "/out/", c.signal);
    EXPECT_EQ(outcome.kind, c.kind) << c.line;
    // Each stopped split gives exactly one line, weighted as a problem.
    EXPECT_EQ(LinesOf(outcome), (Lines{{Weight::kProblem, c.line}}));
  }
}

TEST(RunOutcomeTest, ACombineNamesItsDamageTheVolumeAndWhatToDo) {
  CombineReport report;
  // The duplicate report.pdf is counted once, so the summary says 2 files.
  report.rebuiltFiles = {"/in/report.pdf", "/in/notes.txt", "/in/report.pdf"};
  report.damaged = true;
  report.damagedPieces = {{"/in/report.pdf", "/vols/report.s2"}};
  report.recoveryRecords = {"/in/report.qzr"};
  report.recordedFiles = {"/in/report.pdf"};
  const RunOutcome outcome = DescribeCombine(report, "/in/", 0);
  EXPECT_EQ(outcome.kind, RunOutcome::Kind::kDamaged);
  // Facts come first, then damage lines. The repair hint uses only the base names of the original
  // and the record. Because of the damage, the summary itself carries damage weight.
  EXPECT_EQ(LinesOf(outcome),
            (Lines{{Weight::kFact, "rebuilt /in/report.pdf"},
                   {Weight::kFact, "rebuilt /in/notes.txt"},
                   {Weight::kDamage,
                    "damaged data: a piece of /in/report.pdf in /vols/report.s2 failed its CRC-32 "
                    "check"},
                   {Weight::kDamage, "damaged data: recovery record /in/report.qzr"},
                   {Weight::kDamage,
                    "to repair, send the record to whoever has the intact file; they run: "
                    "kelva-cli recover -d FOLDER --original report.pdf report.qzr"},
                   {Weight::kDamage, "2 file(s) rebuilt in /in/"}}));
  EXPECT_EQ(outcome.Summary().text, "2 file(s) rebuilt in /in/");

  // Without the damaged flag, a combine that rebuilt its files is done.
  CombineReport clean;
  clean.rebuiltFiles = {"/in/a"};
  EXPECT_EQ(DescribeCombine(clean, "/in/", 0).kind, RunOutcome::Kind::kDone);
}

TEST(RunOutcomeTest, AStoppedCombineNamesWhatWasRebuiltAndWhatWasNot) {
  CombineReport report;
  report.result = RunResult::Cancelled;
  EXPECT_EQ(DescribeCombine(report, "/out/", 0).Summary().text,
            "combine cancelled; no file was left unfinished");
  report.unfinishedFiles = {"/out/big.iso"};
  // With SIGTERM, the lead names the signal, and unfinished files are listed as not rebuilt and
  // not kept.
  EXPECT_EQ(DescribeCombine(report, "/out/", SIGTERM).Summary().text,
            "stopped by SIGTERM; not rebuilt, nothing of it kept: /out/big.iso");
  report.rebuiltFiles = {"/out/a"};
  report.unfinishedFiles = {"/out/b\x1B[2J"};
  report.undoneRepairs = {"/out/c"};
  const RunOutcome outcome = DescribeCombine(report, "/out/", 0);
  EXPECT_EQ(outcome.kind, RunOutcome::Kind::kCancelled);
  // The undone repair comes before the summary. Rebuilt and unfinished files share one line, with
  // the escape byte shown as text.
  EXPECT_EQ(LinesOf(outcome),
            (Lines{{Weight::kProblem, "the repair of /out/c was undone: the file is as it was"},
                   {Weight::kProblem,
                    "combine cancelled; rebuilt: /out/a; not rebuilt, nothing of it kept: "
                    "/out/b\\x1B[2J"}}));
  // Missing volumes change the summary's opening; only its first 36 characters are compared.
  report.volumesMissing = true;
  EXPECT_EQ(DescribeCombine(report, "/out/", 0).Summary().text.substr(0, 36),
            "combine stopped: volumes are missing");
}

}  // namespace
}  // namespace kelvane
