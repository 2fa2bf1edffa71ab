#pragma once
// The recovery record of a rebuilt file: the byte ranges that came out damaged, for the machine
// that still holds the intact file. A profile file whose first line is "[Kelvane Recovery]".

#include <cstdint>
#include <string>
#include <vector>

#include "formats/profile_file.h"

namespace kelvane {

inline constexpr char kRecoverySection[] = "Kelvane Recovery";
inline constexpr char kRecoveryErrorsSection[] = "Errors";
inline constexpr char kRecoveryExtension[] = ".qzr";

struct DamagedRange {
  std::int64_t offset = 0;
  std::int64_t length = 0;

  friend bool operator==(const DamagedRange&, const DamagedRange&) = default;
};

// "1048576,16384"
std::string RangeText(const DamagedRange& range);

// Where the record of `rebuiltFile` goes: its path with the extension replaced by ".qzr". When a
// record of that name already belongs to another file (data.zip and data.rar), or something that
// is no readable regular file has that name (a folder, a link, a pipe), the whole file name gets
// ".qzr" instead (data.rar.qzr), so no file takes over another's record.
std::string RecoveryRecordPath(const std::string& rebuiltFile);

// Creates or extends the record: names the file and its folder, and appends the ranges under the
// keys that follow the last one present ("1", "2", ...). Linear in the size of the record and the
// number of ranges. The record is replaced in one step and never written through a link.
ProfileError AppendToRecoveryRecord(const std::string& recordPath, const std::string& rebuiltFile,
                                    const std::vector<DamagedRange>& ranges);

}  // namespace kelvane
