#pragma once
// Set stamps identify sets, so no two sets may share one, whichever process made them. Every
// split takes its stamp under a lock on a small file of the user's runtime folder that holds the
// last stamp issued: the next one is the later of now and that stamp plus a millisecond, written
// back before the lock is released.

#include <string>

#include "formats/time_stamp.h"

namespace kelvane {

// The stamp a millisecond after `stamp`.
TTimeStamp NextStamp(TTimeStamp stamp);
// Whether `a` is later than `b`.
bool LaterStamp(TTimeStamp a, TTimeStamp b);

// Where the last stamp is kept: $XDG_RUNTIME_DIR/kelvane-stamp, else a file of the user's cache
// folder. Empty when neither can be found.
std::string StampFilePath();

// A stamp later than every stamp issued through `path` and not earlier than `atLeast` or `now`.
// When the file cannot be used, `now` (or `atLeast`, if later) comes back unguarded.
TTimeStamp IssueSetStamp(const std::string& path, TTimeStamp now, TTimeStamp atLeast);
// The same with the user's stamp file and the current time.
TTimeStamp IssueSetStamp(TTimeStamp atLeast = {});

}  // namespace kelvane
