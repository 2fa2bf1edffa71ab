#pragma once
// The batch file that travels with a binary split: it rebuilds the source on a machine without
// Kelvane by copying the volumes together, asking for each disk in turn.

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane {

struct CombineBatch {
  std::string targetName;  // the short name of the source, e.g. "DATA.ZIP": the rebuilt file's
                           // name and the base of the volume names
  std::int64_t fileSize = 0;
  std::string splitTime;  // formatted by the caller: "<short date>" or "<short date> <long time>"
  int volumeCount = 0;
};

// The target name with its extension replaced by ".bat": "DATA.ZIP" gives "DATA.bat".
std::string CombineBatchFileName(const std::string& targetName);

// The whole batch file, every line ending in CR LF. The batch must never run anything but its
// copies, so a target name other than ASCII letters, digits, '.', '_' and '-' (or empty, or only
// dots), a volume count below 1 or a negative size give an empty text. Characters of the split
// time that the command interpreter would act on are escaped, control characters become blanks.
std::string CombineBatchText(const CombineBatch& batch);

// `name` with every character other than ASCII letters, digits, '.', '_' and '-' replaced by '_';
// a UTF-8 character (a lead byte and its continuation bytes) becomes one '_'.
std::string BatchSafeName(std::string_view name);

}  // namespace kelvane
