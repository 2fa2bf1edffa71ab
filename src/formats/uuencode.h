#pragma once
// Uuencoded volumes: text files that survive mail and news, one per volume of a split. A stream
// of several parts chains them: part 1 carries the table and the name to restore, every later part
// names itself, and every part but the last names the one that follows.

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/file.h"

namespace kelvane {

struct UUEncodeJob {
  std::string restoreName;   // name written after "begin 644" (its file-name part is taken)
  std::string outputName;    // this part's own file name (for "begin part N name")
  std::string nextPartName;  // for "include" (its file-name part is taken)
  int partNumber = 1;
  bool multiPart = false;
  bool lastPart = true;
};

enum class UUEncodeError { None, Memory, Io, Other };

// Encodes `source` from its current position to its end into `output` at its position: header,
// data lines of up to 45 bytes and the ending that `job` asks for. Names that would break a line
// (control characters) and a part number below 1 are refused with Other before anything is
// written. Output is buffered and written in large chunks; Flush is left to the caller.
UUEncodeError UUEncode(File& source, File& output, const UUEncodeJob& job);

// The message shown for an error; empty for None.
std::string_view UUEncodeErrorText(UUEncodeError error);

// The file name of part `partNumber` of the uuencoded set `setName`: the set name up to its first
// dot, cut so that it and the number take 8 characters, then the number and ".uue".
// ("backup", 12) gives "backup12.uue"; ("annualreport", 1) gives "annualr1.uue". The cut counts
// bytes but never splits a UTF-8 character.
std::string UUEPartName(std::string_view setName, int partNumber);

// How many source bytes fit in a uuencoded volume of `capacity` bytes of set `setName`:
// (capacity - (86 + name length)) * 45 / 63 - 63, rounded to the nearest integer (the exact
// quotient has denominator 7, so a tie cannot occur). Negative when nothing fits: callers refuse
// such a volume size.
std::int64_t UUECapacity(std::string_view setName, std::int64_t capacity);

}  // namespace kelvane
