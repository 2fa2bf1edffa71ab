#pragma once
// Small file helpers for what Kelvane keeps in the user's desktop folders (Trash, MIME packages,
// mimeapps.list). Errors come back as errno values or texts for the caller to report.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

using FileServiceError = std::optional<std::string>;  // nullopt = success

std::string ErrnoText(int error);
std::string Quoted(const std::string& text);

std::optional<std::string> HomeFolder();

// An XDG base folder: `given` when set, else the variable when it holds an absolute path
// (relative ones are invalid and ignored), else `underHome` below the home folder.
std::optional<std::string> XdgFolder(const std::string& given, const char* variable,
                                     const char* underHome);

// mkdir -p; new folders get the given mode. Returns 0 or an errno value.
int MakeFolders(const std::string& path, mode_t mode);

bool WriteAll(int fd, std::string_view data);

// The file's text; an empty text when it does not exist. Returns 0 or an errno value.
int ReadWholeFile(const std::string& path, std::string& text);

// Replaces the file in one step, so a reader never sees half of it. A symbolic link (a config
// file kept elsewhere) is written through, not replaced; an existing file keeps its mode.
FileServiceError WriteFileAtomically(const std::string& path, std::string_view content);

}  // namespace kelvane
