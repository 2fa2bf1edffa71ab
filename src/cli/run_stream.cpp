/*
 * Handles standard input for a split and writes a one-file set to standard output.
 * StdinSpool::Fill makes a private mkdtemp folder in the destination and copies standard input
 * into a new file there. While it copies, it watches a stop-signal descriptor, and the spool's
 * destructor removes both the file and the folder. StdinProblem checks a command line that names -
 * before any of this. CombineToStandardOutput collects every volume carrying the named volume's
 * stamp and requires numbers 1 to the last volume before sending anything. It then streams the
 * pieces in order, checking each offset, each piece's CRC-32 and the total size.
 */
#include "cli/run_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "cli/cli.h"
#include "cli/run_worker.h"
#include "formats/crc32.h"
#include "formats/printable_text.h"
#include "formats/volume_names.h"
#include "formats/volume_walker.h"
#include "run/set_name.h"
#include "shell/disk_services.h"
#include "shell/file_system.h"
#include "shell/stop_signals.h"

namespace kelvane::cli {
namespace {

// One buffer size of 1 << 20 = 1048576 bytes, used for reading standard input and for streaming
// volume data.
constexpr std::size_t kChunk = std::size_t{1} << 20;

// Loops over partial writes and retries on EINTR. It fails on an error or a zero-byte write, and
// callers then report strerror(errno).
bool WriteAll(int descriptor, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(descriptor, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// The volumes of the named volume's set in its folder, by number: the first file of each number
// whose records carry the set's stamp.
std::map<std::int32_t, std::string> SetVolumes(FileSystem& files, const std::string& named,
                                               const TVolumeInfo& info, std::int32_t& lastNumber) {
  // Candidates are files named like the volume without its extension, either exactly that name or
  // that name followed by a dot.
  const std::string folder(FolderPart(named));
  const std::string base = ReplaceExtension(NamePart(named), "");
  std::map<std::int32_t, std::string> volumes;
  lastNumber = 0;
  for (const std::string& name : files.ListFiles(folder)) {
    if (name != base && !name.starts_with(base + ".")) continue;
    const std::unique_ptr<File> file = files.Open(folder + name, OpenMode::Read, nullptr);
    TVolumeInfo other;
    // A different SplitStamp means another set's file of the same name, so it is skipped.
    if (!file || !ReadVolumeHeader(*file, other) || other.SplitStamp != info.SplitStamp) continue;
    // emplace keeps an existing key, so the first file listed for a number wins.
    volumes.emplace(other.VolumeNumber, folder + name);
    // lastNumber stays 0 when no volume of the set is flagged last; if several are flagged, the
    // one listed last wins.
    if (other.LastVolume != 0) lastNumber = other.VolumeNumber;
  }
  return volumes;
}

}  // namespace

// path_ is empty when the file was never created, so only the folder is removed. rmdir succeeds
// only once the folder is empty, hence the unlink first.
StdinSpool::~StdinSpool() {
  if (!path_.empty()) unlink(path_.c_str());
  if (!folder_.empty()) rmdir(folder_.c_str());
}

std::unique_ptr<StdinSpool> StdinSpool::Fill(const std::string& folder, const std::string& name,
                                             int& status) {
  std::unique_ptr<StdinSpool> spool(new StdinSpool);
  // mkdtemp replaces the XXXXXX in place, which is why the string's own writable buffer is passed.
  std::string pattern = (folder.ends_with('/') ? folder : folder + "/") + ".kelva-stdin-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    status = RunError("cannot make a folder for standard input in " + PrintableText(folder) + ": " +
                      std::strerror(errno));
    return nullptr;
  }
  // folder_ is set before the file is opened, so every later failure still removes the folder when
  // the spool is destroyed.
  spool->folder_ = pattern;
  spool->path_ = pattern + "/" + name;
  // O_EXCL and O_NOFOLLOW refuse an existing name or a symbolic link; mode 0600 leaves the data
  // readable only by its owner.
  const int out =
      open(spool->path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    status = RunError("cannot keep standard input: " + std::string(std::strerror(errno)));
    spool->path_.clear();
    return nullptr;
  }
  // Ctrl+C while the data come in removes what came so far.
  const int signals = StopSignals::Install();
  std::vector<char> buffer(kChunk);
  std::string failure;
  int stoppedBy = 0;
  for (;;) {
    pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {signals, POLLIN, 0}};
    // A negative descriptor means no signal descriptor, and then only standard input is polled.
    // The wait has no timeout; EINTR falls through to the signal check.
    if (poll(waits, signals >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) {
      failure = std::strerror(errno);
      break;
    }
    // A stop is checked before each read, so it wins over data still waiting.
    if ((stoppedBy = StopSignals::Received()) != 0) break;
    const ssize_t got = read(STDIN_FILENO, buffer.data(), buffer.size());
    // EAGAIN from a non-blocking input goes back to poll.
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) {
      failure = "cannot read standard input: " + std::string(std::strerror(errno));
      break;
    }
    if (got == 0) break;
    if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(got))) {
      failure =
          "cannot keep standard input in " + PrintableText(folder) + ": " + std::strerror(errno);
      break;
    }
  }
  // Uninstalled before close, so the file's close error below is the one reported.
  StopSignals::Uninstall();
  // A close failure is reported only when nothing else failed and no stop came.
  if (close(out) != 0 && failure.empty() && stoppedBy == 0) {
    failure = "cannot keep standard input: " + std::string(std::strerror(errno));
  }
  // Returning null destroys the spool, which deletes what was read so far together with its
  // folder.
  if (stoppedBy != 0) {
    RunError("stopped by " + StopSignals::Name(stoppedBy) +
             " while reading standard input; nothing "
             "was written");
    status = StopSignals::ExitStatus(stoppedBy);
    return nullptr;
  }
  if (!failure.empty()) {
    status = RunError(failure);
    return nullptr;
  }
  return spool;
}

std::string StdinProblem(const CommandLine& line) {
  if (line.names.size() != 1) return "- (standard input) must be the only source";
  if (!line.stdinName) return "- reads standard input: give the file's name with --stdin-name NAME";
  // Any complaint about the name is replaced by this one message.
  if (const std::string problem = SetNameProblem(*line.stdinName); !problem.empty()) {
    return "--stdin-name takes a file name without a folder";
  }
  if (isatty(STDIN_FILENO) != 0) return "standard input is a terminal: pipe the data in";
  return {};
}

int CombineToStandardOutput(const CommandLine& line) {
  if (line.names.size() != 1) return CommandLineError("--stdout takes one volume of one set");
  if (!line.destination.empty()) return CommandLineError("--stdout writes no files: leave out -d");
  if (isatty(STDOUT_FILENO) != 0) {
    return CommandLineError("standard output is a terminal: redirect it (> FILE) or pipe it");
  }
  // The normalized path gives FolderPart and NamePart a clean folder and name.
  const std::string named = std::filesystem::absolute(line.names.front()).lexically_normal();
  if (const std::string problem = ReadProblem(named); !problem.empty()) {
    return CommandLineError(problem);
  }
  SystemFileSystem files;
  TVolumeInfo info;
  {
    const std::unique_ptr<File> file = files.Open(named, OpenMode::Read, nullptr);
    if (!file || !ReadVolumeHeader(*file, info)) {
      return CommandLineError(PrintableText(named) + " is no volume of a set");
    }
  }
  if (info.SetKind == SetKindRecovery) {
    return CommandLineError(PrintableText(named) + " holds recovery data, no file to write");
  }
  std::int32_t last = 0;
  const std::map<std::int32_t, std::string> volumes = SetVolumes(files, named, info, last);
  // Nothing goes out before the set is known whole: a stream cannot be taken back.
  std::vector<std::int32_t> missing;
  // At most 10 missing numbers are listed; for example, last 5 with 2 and 4 absent gives "volume 2
  // missing; volume 4 missing".
  for (std::int32_t number = 1; number <= last && missing.size() < 10; ++number) {
    if (!volumes.contains(number)) missing.push_back(number);
  }
  // With no volume marked last, the set's length is unknown, so it is treated as incomplete.
  if (last == 0 || !missing.empty()) {
    std::string text = "the set of " + PrintableText(named) + " is incomplete; nothing was written";
    if (last == 0) text += "; no volume is marked last";
    for (const std::int32_t number : missing)
      text += "; volume " + std::to_string(number) + " missing";
    RunError(text);
    return ExitDamaged;
  }

  std::vector<char> buffer(kChunk);
  std::string fileName;
  // A fileSize of -1 marks that no piece has been seen yet; the first piece supplies the name and
  // the size.
  std::int64_t fileSize = -1;
  std::int64_t written = 0;
  bool damaged = false;
  for (std::int32_t number = 1; number <= last; ++number) {
    const std::string& path = volumes.at(number);
    const std::unique_ptr<File> file = files.Open(path, OpenMode::Read, nullptr);
    if (!file) return RunError("cannot read " + PrintableText(path));
    VolumeWalker walker(*file);
    if (walker.Open() != HeaderOk) return RunError("cannot read " + PrintableText(path));
    while (walker.Next()) {
      const VolumePiece& piece = walker.Piece();
      if (fileSize < 0) {
        fileName = piece.FileName();
        fileSize = piece.header.FileSize;
        // A one-file set's SetSize equals its file's size; this is checked before any byte goes
        // out.
        if (info.SetSize != fileSize) {
          return CommandLineError("the set of " + PrintableText(named) +
                                  " holds more than one file: --stdout takes one-file sets");
        }
      }
      // Pieces must follow one another: after pieces of 100 and 100 bytes, the next must be at
      // offset 200. Bytes already sent stay in the output.
      if (piece.FileName() != fileName || piece.PieceOffset() != written) {
        RunError("damaged data: volume " + std::to_string(number) + " holds a piece at offset " +
                 std::to_string(piece.PieceOffset()) + " where " + std::to_string(written) +
                 " was due; the output ends there");
        return ExitDamaged;
      }
      std::uint32_t crc = 0;
      bool first = true;
      for (std::int64_t left = piece.dataAvailable; left > 0;) {
        const std::int64_t want = std::min<std::int64_t>(left, static_cast<std::int64_t>(kChunk));
        const std::int64_t got = file->Read(buffer.data(), want);
        if (got != want) return RunError("cannot read " + PrintableText(path));
        // first is true only on the first update; the call with a null buffer and true at the end
        // finishes the CRC.
        UpdateCRC32(buffer.data(), static_cast<std::size_t>(got), crc, first, false);
        first = false;
        if (!WriteAll(STDOUT_FILENO, buffer.data(), static_cast<std::size_t>(got))) {
          return RunError("cannot write the output: " + std::string(std::strerror(errno)));
        }
        left -= got;
        written += got;
      }
      UpdateCRC32(nullptr, 0, crc, first, true);
      // A truncated piece ends the output after its available bytes.
      if (piece.dataAvailable < piece.PieceSize()) {
        RunError("damaged data: volume " + std::to_string(number) + " ends inside its piece at " +
                 "offset " + std::to_string(piece.PieceOffset()) + "; the output ends there");
        return ExitDamaged;
      }
      // A CRC failure is found only after the piece was sent, so the output goes on and the run
      // ends as damaged.
      if (crc != piece.header.PieceCRC) {
        damaged = true;
        RunError("damaged data: the piece of " + PrintableText(fileName) + " at offset " +
                 std::to_string(piece.PieceOffset()) + " in volume " + std::to_string(number) +
                 " fails its CRC-32 check; it was written as it is");
      }
    }
  }
  // This catches missing trailing pieces: a fileSize of 1000 with 800 bytes written is damage.
  if (written != fileSize) {
    RunError("damaged data: " + std::to_string(written) + " of " + std::to_string(fileSize) +
             " bytes of " + PrintableText(fileName) + " were in the volumes");
    return ExitDamaged;
  }
  return damaged ? ExitDamaged : ExitDone;
}

}  // namespace kelvane::cli
