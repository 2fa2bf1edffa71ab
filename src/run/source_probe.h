#pragma once
// Telling what a source file is from its contents.

#include <cstdint>

#include "run/file_set.h"

namespace kelvane {

// Classifies entry.FileName and returns its SourceKind (without storing it in entry.Kind). For
// volumes and self-joining volumes it also fills entry.SplitStamp and entry.SetSize. A file that
// cannot be opened gives KindUnclassified; a pipe, a device or a socket gives KindNotRegular
// without being opened (opening one may block, and reading one may never end).
std::int32_t ProbeSourceFile(FileSet& entry);

}  // namespace kelvane
