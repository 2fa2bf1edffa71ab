#pragma once
// kelva-cli options: the stored options shown, changed one by one through the same conversion as
// the options dialog, or put back to their defaults; and what a run tells about the options it
// uses.

#include <cstdint>
#include <optional>
#include <string>

#include "cli/command_line.h"
#include "settings/options.h"

namespace kelvane::cli {

// The maximum volume size and the block size the options give; empty when the text is no size.
std::optional<std::int64_t> VolumeSizeOf(const TOptRecord& options);
std::optional<std::int64_t> BlockSizeOf(const TOptRecord& options);

// Why `options` do not convert (a ConvertError code): the conversion's message, then the values
// concerned, each with where it came from (the option of `line` that set it, or the stored
// options) and what to change.
std::string ConversionProblem(int code, const TOptRecord& options, const CommandLine& line);

// Changes one option of `options` as `kelva-cli options set NAME VALUE` does; empty when done,
// else why the value is refused. The conversion is checked by the caller.
std::string SetOption(TOptRecord& options, const std::string& name, const std::string& value);

// The options as `kelva-cli options` shows them: one "name  value" line each.
std::string OptionsText(const TOptRecord& options);

int RunOptions(const CommandLine& line);

}  // namespace kelvane::cli
