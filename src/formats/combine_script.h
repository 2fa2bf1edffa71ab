#pragma once
// The shell script that travels with a binary split beside its batch file: it rebuilds the source
// on Linux or macOS without Kelvane, from the slices in a folder, into the current folder.

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane {

struct CombineScript {
  std::string originalName;  // the file's own name, which the script rebuilds
  std::string sliceBase;     // the slices' names without their ".001" ... (the batch's short name)
  std::int64_t fileSize = 0;
  int volumeCount = 0;
};

// The script's name beside the batch file: "DATA.ZIP" gives "DATA.sh".
std::string CombineScriptFileName(const std::string& targetName);

// The whole POSIX shell script. Every name in it is quoted, so that no name becomes a command. It
// checks that every slice is there and the total size, never replaces an existing file (it links
// a finished temporary file to the name), and prints what it did. Empty for a name that is empty,
// holds a NUL or a '/', for slice bases other than the batch file's safe characters, a volume count
// below 1 or a negative size.
std::string CombineScriptText(const CombineScript& script);

// `text` as one word for the shell: in single quotes, each quote inside written '\''.
std::string ShellSingleQuoted(std::string_view text);

}  // namespace kelvane
