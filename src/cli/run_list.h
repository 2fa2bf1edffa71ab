#pragma once
// kelva-cli list: what the volumes of a set hold, with every piece's CRC-32 checked.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "formats/file.h"
#include "formats/set_ledger.h"
#include "formats/volume_records.h"
#include "shell/file_system.h"

namespace kelvane::cli {

enum class PieceCheck {
  Ok,
  CrcFailed,
  Truncated,   // the volume ends inside the piece
  ReadError,   // the data could not be read
  NotChecked,  // recovery data carry no CRC of their own
};

struct ListedPiece {
  std::string fileName;
  std::int64_t fileSize = 0;  // 0 for recovery data
  std::int64_t pieceOffset = 0;
  std::int64_t pieceSize = 0;
  PieceCheck check = PieceCheck::Ok;
};

struct ListedVolume {
  std::string path;
  bool isVolume = false;  // false: the records at its start (or behind a stub) do not read
  TVolumeInfo info;
  std::vector<ListedPiece> pieces;
  // Where bytes that are no piece header lie before the end of the volume's data; -1 when none.
  std::int64_t damagedHeaderAt = -1;

  bool Damaged() const;
};

// Walks one volume, reading every piece's data to check its CRC-32.
ListedVolume ReadListedVolume(File& file, const std::string& path);

// The set as the combine and the stub judge it: the volumes fed in the order given (the order in
// which a combine finds them), copies of a number passed over, the pieces that may be written
// counted with whether they checked.
SetLedger LedgerOf(const std::vector<ListedVolume>& volumes);

// A set in a folder: every volume there of the named volume's set.
struct ListedSet {
  std::vector<ListedVolume> volumes;  // by number, then path
  // Volumes in the folder under the set's name that belong to another set (another split).
  std::vector<std::string> otherSetVolumes;
  // Files under the set's name that could not be opened, with the system's reason.
  std::vector<std::string> unreadable;
  SetLedger ledger;
  // Every piece checked, every volume there, nothing wrong: what a combine rebuilds as it was.
  bool Good() const;
};

ListedSet ReadListedSet(FileSystem& files, const ListedVolume& named);

// How the sets are shown: list's volume-by-volume listing, or test's one line per file; either as
// text or as JSON.
struct ListStyle {
  bool test = false;
  bool json = false;
  bool quiet = false;  // test: only the files that are not ok
  // Why a named file cannot be read, in the system's words; empty when it can. Asked before any
  // guess about what the file is.
  std::function<std::string(const std::string&)> readProblem;
};

// Lists the sets of the named volumes (absolute paths) to `out`, problems to `err`; a named set
// catalog shows its items with the numbers restore --item takes. Returns the exit status: 0 all
// checks passed, 3 damage or missing volumes (whatever else), 2 a name that cannot be read or is
// no volume (or catalog).
int ListSets(FileSystem& files, const std::vector<std::string>& paths, std::FILE* out,
             std::FILE* err, const ListStyle& style = {});
int ListSets(const std::vector<std::string>& names, std::FILE* out, std::FILE* err,
             const ListStyle& style = {});

// A text as a JSON string, quotes included; control characters escaped, bytes that are no UTF-8
// shown as "\xNN".
std::string JsonString(const std::string& text);

int RunList(const CommandLine& line);
int RunTest(const CommandLine& line);

}  // namespace kelvane::cli
