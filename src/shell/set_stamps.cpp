/*
 * Issues time stamps that rise strictly across processes sharing one stamp file. A candidate is
 * the later of now and atLeast. Under an exclusive flock it is raised to one millisecond past the
 * recorded stamp unless already later, then recorded. With no usable file or lock the candidate is
 * returned unrecorded.
 */
#include "shell/set_stamps.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>

#include "shell/desktop_files.h"

namespace kelvane {
namespace {

constexpr std::int32_t kMillisecondsPerDay = 86400000;

// The file holds the stamp as TimeStampAsInt64 in decimal.
std::optional<TTimeStamp> ReadStamp(int fd) {
  // Date is the value's upper 32 bits and Time its lower: 8589934597 gives Date 2, Time 5. The
  // trailing newline stops from_chars. A Time outside a day or a Date not above zero counts as no
  // stamp.
  char text[32] = {};
  const ssize_t got = pread(fd, text, sizeof text - 1, 0);
  if (got <= 0) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text, text + got, value);
  if (error != std::errc()) return std::nullopt;
  TTimeStamp stamp;
  stamp.Date = static_cast<std::int32_t>(static_cast<std::uint64_t>(value) >> 32);
  stamp.Time = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  if (stamp.Time < 0 || stamp.Time >= kMillisecondsPerDay || stamp.Date <= 0) return std::nullopt;
  return stamp;
}

bool WriteStamp(int fd, TTimeStamp stamp) {
  const std::string text = std::to_string(TimeStampAsInt64(stamp)) + "\n";
  // The truncate drops any longer text a previous stamp left past the new one.
  return pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
         ftruncate(fd, static_cast<off_t>(text.size())) == 0;
}

}  // namespace

TTimeStamp NextStamp(TTimeStamp stamp) {
  // Day 7 at 86399999 ms becomes day 8 at 0.
  if (++stamp.Time >= kMillisecondsPerDay) {
    stamp.Time = 0;
    ++stamp.Date;
  }
  return stamp;
}

bool LaterStamp(TTimeStamp a, TTimeStamp b) {
  return a.Date > b.Date || (a.Date == b.Date && a.Time > b.Time);
}

std::string StampFilePath() {
  // An absolute runtime folder is preferred. Otherwise the cache folder is created with mode 0700,
  // and an empty path is returned when that fails.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/kelvane-stamp";
  const std::optional<std::string> cache = XdgFolder({}, "XDG_CACHE_HOME", ".cache");
  if (!cache) return {};
  if (MakeFolders(*cache, 0700) != 0) return {};
  return *cache + "/kelvane-stamp";
}

TTimeStamp IssueSetStamp(const std::string& path, TTimeStamp now, TTimeStamp atLeast) {
  TTimeStamp stamp = LaterStamp(atLeast, now) ? atLeast : now;
  if (path.empty()) return stamp;
  // Never a link or anything but a regular file of the user's: a planted FIFO would stall.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return stamp;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    close(fd);
    return stamp;
  }
  int locked = -1;
  // The wait for the lock is retried when a signal interrupts it; any other failure skips reading
  // and writing.
  while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (locked == 0) {
    // A recorded stamp equal to or later than the candidate means another caller got there first,
    // so the next millisecond after it is used.
    if (const std::optional<TTimeStamp> last = ReadStamp(fd); last && !LaterStamp(stamp, *last)) {
      stamp = NextStamp(*last);
    }
    WriteStamp(fd, stamp);
    flock(fd, LOCK_UN);
  }
  close(fd);
  return stamp;
}

TTimeStamp IssueSetStamp(TTimeStamp atLeast) {
  return IssueSetStamp(StampFilePath(), NowTimeStamp(), atLeast);
}

}  // namespace kelvane
