#pragma once
// kelva-cli list: what the volumes of a set hold, with every piece's CRC-32 checked.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "formats/file.h"
#include "formats/volume_records.h"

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

// The volume numbers a set lacks, given the volumes found: the gaps below the last volume, or
// below the highest number found when no volume carries the last-volume flag (`lastFound` false;
// volumes may also be missing after it).
std::vector<int> MissingVolumeNumbers(const std::vector<ListedVolume>& volumes, bool& lastFound);

// Lists the sets of the named volumes to `out`, problems to `err`. Returns the exit status: 0 all
// checks passed, 3 damage or missing volumes, 1 a name is no volume.
int ListSets(const std::vector<std::string>& names, std::FILE* out, std::FILE* err);

int RunList(const CommandLine& line);

}  // namespace kelvane::cli
