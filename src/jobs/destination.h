#pragma once
// Where a run writes: the folder the user typed, or the default folder of the operation.

#include <string>

namespace kelvane {

// The folder as an absolute, normalised path with a trailing '/' (a relative name is taken from
// the working folder).
std::string AbsoluteFolder(const std::string& folder);

// The run's destination: `typed` when the user gave one, else `defaultFolder`, as an absolute
// folder; empty when there is neither.
std::string RunDestination(const std::string& typed, const std::string& defaultFolder);

}  // namespace kelvane
