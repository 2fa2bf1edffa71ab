#pragma once
// Reading the small text files that come from outside (catalogs, recovery records, settings,
// the MIME package, mimeapps.list) so that nothing placed where they are can stall the program
// or exhaust its memory: only regular files are read, nothing waits on a pipe, and no file is
// read past a stated size. Writing goes through OutputFile (formats/output_file.h).

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvane {

enum class TextFileResult {
  kOk,
  kMissing,     // nothing of that name exists
  kNotRegular,  // a folder, link, pipe or device is in the way
  kTooLarge,    // ReadTextFile: the file holds more than the limit
  kFailed,      // the system refused (permissions, a full disk, ...)
};

// Reads the whole of a regular file of at most `maxSize` bytes. A symbolic link to a regular
// file is read: it is the user's own choice of where the file lives.
TextFileResult ReadTextFile(const std::filesystem::path& path, std::size_t maxSize,
                            std::string& out);

}  // namespace kelvane
