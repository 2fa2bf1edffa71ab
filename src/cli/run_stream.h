#pragma once
// kelva-cli with pipes: a split that reads its one file from standard input, and a combine that
// writes the one file of a set to standard output.

#include <memory>
#include <optional>
#include <string>

#include "cli/command_line.h"

namespace kelvane::cli {

// Standard input kept in a hidden folder of the destination, so that the split knows the size
// its headers record before the first volume is written. The folder goes with the object.
class StdinSpool {
 public:
  ~StdinSpool();
  StdinSpool(const StdinSpool&) = delete;
  StdinSpool& operator=(const StdinSpool&) = delete;

  // Copies standard input into `folder` under `name`. On failure, or when a signal stops it,
  // `status` is the exit status and nothing is left behind.
  static std::unique_ptr<StdinSpool> Fill(const std::string& folder, const std::string& name,
                                          int& status);

  const std::string& Path() const { return path_; }

 private:
  StdinSpool() = default;
  std::string folder_;
  std::string path_;
};

// Why a split cannot read standard input as `line` asks; empty when it can.
std::string StdinProblem(const CommandLine& line);

// combine --stdout: the one file of the named volume's set to standard output in order, every
// piece checked; damage reported on stderr. Returns the exit status.
int CombineToStandardOutput(const CommandLine& line);

}  // namespace kelvane::cli
