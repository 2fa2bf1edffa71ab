#pragma once
// kelva-cli options: the stored options shown, changed one by one through the same conversion as
// the options dialog, or put back to their defaults; and what a run tells about the options it
// uses.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "settings/options.h"

namespace kelvane::cli {

// The maximum volume size and the block size the options give (sizes typed in `format`); empty
// when the text is no size.
std::optional<std::int64_t> VolumeSizeOf(const TOptRecord& options, const NumberFormat& format);
std::optional<std::int64_t> BlockSizeOf(const TOptRecord& options, const NumberFormat& format);

// Where each size of a run's options came from, as the user would name it.
struct SizeOrigins {
  std::string volume = "the stored options";
  std::string block = "the stored options";
  std::string gap = "the stored options";
};

// The origins for a run: the command line's options where it gave them.
SizeOrigins OriginsOf(const CommandLine& line);

// Why `options` do not convert (a ConvertError code): the conversion's message, then the values
// concerned, each with where it came from and what to change.
std::string ConversionProblem(int code, const TOptRecord& options, const SizeOrigins& origins,
                              const NumberFormat& format);

// What the stored options make a run do that its command line neither asked for nor turned off,
// where that changes what the run writes or deletes or how long it takes: one notice each,
// "stored option: flush each block to the disk (--no-flush for this run)". `split` for a split
// (a combine only flushes and verifies); `removable` when the volumes go to a removable disk.
std::vector<std::string> StoredRunChoices(const TOptRecord& stored, const CommandLine& line,
                                          bool split, bool removable);

// Changes one option of `options` as `kelva-cli options set NAME VALUE` does; empty when done,
// else why the value is refused. The conversion is checked by the caller.
std::string SetOption(TOptRecord& options, const std::string& name, const std::string& value,
                      const NumberFormat& format);

// The options as `kelva-cli options` shows them: one "name  value" line each.
std::string OptionsText(const TOptRecord& options, const NumberFormat& format);

int RunOptions(const CommandLine& line);

}  // namespace kelvane::cli
