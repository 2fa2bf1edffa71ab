#pragma once
// Small text files that travel with a set (catalog, recovery record): read and written so that
// nothing placed where they go can redirect or stall the program. A symbolic link is never
// written through, only regular files are read or replaced, nothing waits on a pipe, and a file
// is replaced in one step, so a reader sees either the old or the new text, never a part.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvane {

enum class TextFileResult {
  kOk,
  kMissing,     // nothing of that name exists
  kNotRegular,  // a folder, link, pipe or device is in the way
  kExists,      // CreateTextFile: something of that name exists already
  kTooLarge,    // ReadTextFile: the file holds more than the limit
  kFailed,      // the system refused (permissions, a full disk, ...)
};

// Reads the whole of a regular file of at most `maxSize` bytes. A symbolic link to a regular
// file is read: it is the user's own choice of where the file lives.
TextFileResult ReadTextFile(const std::filesystem::path& path, std::size_t maxSize,
                            std::string& out);

// Replaces the file with `text` through a new file in the same folder renamed over it. What is
// in place must be a regular file (or nothing); a link in place is refused, never followed. A new
// file gets the usual mode for new files (the process umask); a replaced one keeps its mode.
TextFileResult ReplaceTextFile(const std::filesystem::path& path, std::string_view text);

// Creates the file with `text`; never replaces or follows anything that exists under that name.
// A file that could not be written completely is removed again.
TextFileResult CreateTextFile(const std::filesystem::path& path, std::string_view text);

}  // namespace kelvane
