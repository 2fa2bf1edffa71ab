#pragma once
// Opening a file with the program the desktop associates with its type (xdg-mime, xdg-open), one
// implementation for both front ends and the stub. No Qt: the stub compiles this file in.

#include <string>

namespace kelvane {

// Whether the desktop names a program for the file: `xdg-mime query filetype` gives its type and
// `xdg-mime query default` the program for that type. False when either has no answer.
bool HasAssociatedProgram(const std::string& path);

// Starts `program` (a path, or a name looked up in PATH) with `argument` as its one argument, never
// through a shell. The program is detached: in a session of its own, reading and writing nothing
// of ours, and no child of ours (nothing is left to wait for). False when it could not be started.
bool StartDetached(const std::string& program, const std::string& argument);

// Opens the file with its associated program. A file without one is passed over: nothing is
// started for it, and the answer is false.
bool OpenWithAssociatedProgram(const std::string& path);

}  // namespace kelvane
