#pragma once
// The name of a volume set: what a split proposes, and what it accepts.

#include <string>

#include "run/source_list.h"

namespace kelvane {

// One source: its file name without folder and extension. Several: the name of the folder that
// holds the first one (empty for the root folder).
std::string DefaultSetName(const SourceList& sources);

// Empty when the name is good; otherwise the message that says why not. A set name is a name,
// never a path: no folder separators, no characters that file names elsewhere cannot hold.
std::string SetNameProblem(const std::string& name);

}  // namespace kelvane
