#pragma once
// What a run came to, in words: the lines kelva-cli prints when a run ends and the window's
// outcome panel shows, made in one place so both say the same.

#include <string>
#include <vector>

#include "combine/combine_thread.h"
#include "jobs/combine_parity.h"
#include "jobs/set_parity.h"
#include "split/split_thread.h"

namespace kelvane {

struct OutcomeLine {
  enum class Weight {
    kFact,     // what was done: kelva-cli leaves it out when quiet
    kDamage,   // damage, and what to do about it: never hidden
    kProblem,  // what went wrong or was left undone: an error
  };
  Weight weight = Weight::kFact;
  std::string text;  // names shown with control characters escaped
};

struct RunOutcome {
  enum class Kind { kDone, kDamaged, kCancelled, kFailed };
  Kind kind = Kind::kDone;
  std::vector<OutcomeLine> lines;  // in the order kelva-cli prints them, the summary among them
  std::size_t summary = 0;         // the line that sums the run up: the window's headline
  std::string folder;              // where the results are: "Open folder"; empty: none

  const OutcomeLine& Summary() const { return lines.at(summary); }
};

// `destination`: the folder the run wrote to, as it stood when it ended; `signal`: the signal
// that stopped the run, or 0.
RunOutcome DescribeSplit(const SplitReport& report, const std::string& destination, int signal);
RunOutcome DescribeCombine(const CombineReport& report, const std::string& destination, int signal);
// The parity a split added to its sets, after the split's own lines.
void AddParityLines(const SplitParityReport& report, RunOutcome& outcome);
// What a combine rebuilt from parity before it began, ahead of the combine's own lines.
void AddParityLines(const CombineParityReport& report, RunOutcome& outcome);

}  // namespace kelvane
