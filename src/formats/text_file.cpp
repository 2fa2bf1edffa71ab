/*
 * Reads a whole file into a string behind three guards: the path must be a regular file, its
 * stated size must not exceed maxSize, and reading stops once more than maxSize bytes have
 * arrived. On POSIX the checks use the opened descriptor, so they apply to the very file that is
 * read. On Windows they run on the path before the stream opens it. The out string is assigned
 * only on success and keeps its old contents on every failure.
 */
#include "formats/text_file.h"

#include <cerrno>
#include <cstdint>
#include <string>

#if defined(_WIN32)
#include <fstream>
#include <system_error>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kelvane {

namespace fs = std::filesystem;

#if !defined(_WIN32)

TextFileResult ReadTextFile(const fs::path& path, std::size_t maxSize, std::string& out) {
  // Non-blocking: a pipe without a writer would otherwise stop the program at the open.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? TextFileResult::kMissing : TextFileResult::kFailed;
  struct stat info {};
  // open follows a symbolic link, so a link to a regular file passes, while a folder, FIFO or
  // device gives kNotRegular.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return TextFileResult::kNotRegular;
  }
  if (static_cast<std::uintmax_t>(info.st_size) > maxSize) {
    close(fd);
    return TextFileResult::kTooLarge;
  }
  std::string text;
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    // An interrupted read is retried rather than reported as a failure.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return TextFileResult::kFailed;
    }
    if (got == 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
    // The file may grow while it is read.
    if (text.size() > maxSize) {
      close(fd);
      return TextFileResult::kTooLarge;
    }
  }
  close(fd);
  out = std::move(text);
  return TextFileResult::kOk;
}

#else  // Windows: standard C++ only. No pipes can be planted in a folder there.

TextFileResult ReadTextFile(const fs::path& path, std::size_t maxSize, std::string& out) {
  std::error_code error;
  // symlink_status does not follow links, so here a link gives kNotRegular. Unlike the POSIX
  // branch, no size is checked before reading; only the loop's check below applies.
  const fs::file_status status = fs::symlink_status(path, error);
  if (status.type() == fs::file_type::not_found) return TextFileResult::kMissing;
  if (error) return TextFileResult::kFailed;
  if (!fs::is_regular_file(status)) return TextFileResult::kNotRegular;
  std::ifstream in(path, std::ios::binary);
  if (!in) return TextFileResult::kFailed;
  std::string text;
  char chunk[64 * 1024];
  // The last partial chunk makes read fail, but gcount still holds its bytes, so the loop takes
  // them before ending.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (text.size() > maxSize) return TextFileResult::kTooLarge;
  }
  if (in.bad()) return TextFileResult::kFailed;
  out = std::move(text);
  return TextFileResult::kOk;
}

#endif

}  // namespace kelvane
