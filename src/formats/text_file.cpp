#include "formats/text_file.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <random>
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
namespace {

namespace fs = std::filesystem;

// A name for the new file beside the target that nobody can guess ahead of us. Short, so that a
// target near the file system's name limit still gets one.
std::string TemporaryName() {
  static std::atomic<std::uint64_t> counter{std::random_device{}()};
  static const std::uint64_t salt = (std::uint64_t{std::random_device{}()} << 32) ^ 0x9E3779B9u;
  std::uint64_t value = (counter.fetch_add(1) + salt) * 0x9E3779B97F4A7C15u;
  std::string name = ".kelva-";
  for (int i = 0; i < 10; ++i, value >>= 6) {
    name += "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-"[value & 63u];
  }
  return name + ".tmp";
}

fs::path FolderOf(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

}  // namespace

#if !defined(_WIN32)
namespace {

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace

TextFileResult ReadTextFile(const fs::path& path, std::size_t maxSize, std::string& out) {
  // Non-blocking: a pipe without a writer would otherwise stop the program at the open.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? TextFileResult::kMissing : TextFileResult::kFailed;
  struct stat info {};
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

TextFileResult ReplaceTextFile(const fs::path& path, std::string_view text) {
  struct stat existing {};
  const bool exists = lstat(path.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) return TextFileResult::kFailed;
  if (exists && !S_ISREG(existing.st_mode)) return TextFileResult::kNotRegular;

  const fs::path folder = FolderOf(path);
  fs::path temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = folder / TemporaryName();
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return TextFileResult::kFailed;
  }
  if (fd < 0) return TextFileResult::kFailed;
  bool ok = !exists || fchmod(fd, existing.st_mode & 07777) == 0;
  ok = ok && WriteAll(fd, text);
  ok = close(fd) == 0 && ok;
  // rename replaces whatever is at the target by the new file: a link put there since the check
  // above is replaced, not followed.
  if (ok && rename(temporary.c_str(), path.c_str()) == 0) return TextFileResult::kOk;
  unlink(temporary.c_str());
  return TextFileResult::kFailed;
}

TextFileResult CreateTextFile(const fs::path& path, std::string_view text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? TextFileResult::kExists : TextFileResult::kFailed;
  bool ok = WriteAll(fd, text);
  ok = close(fd) == 0 && ok;
  if (ok) return TextFileResult::kOk;
  unlink(path.c_str());
  return TextFileResult::kFailed;
}

#else  // Windows: standard C++ only. No links or pipes can be planted in a folder there.

TextFileResult ReadTextFile(const fs::path& path, std::size_t maxSize, std::string& out) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (status.type() == fs::file_type::not_found) return TextFileResult::kMissing;
  if (error) return TextFileResult::kFailed;
  if (!fs::is_regular_file(status)) return TextFileResult::kNotRegular;
  std::ifstream in(path, std::ios::binary);
  if (!in) return TextFileResult::kFailed;
  std::string text;
  char chunk[64 * 1024];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (text.size() > maxSize) return TextFileResult::kTooLarge;
  }
  if (in.bad()) return TextFileResult::kFailed;
  out = std::move(text);
  return TextFileResult::kOk;
}

TextFileResult ReplaceTextFile(const fs::path& path, std::string_view text) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (status.type() != fs::file_type::not_found && !fs::is_regular_file(status)) {
    return TextFileResult::kNotRegular;
  }
  const fs::path temporary = FolderOf(path) / TemporaryName();
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
      fs::remove(temporary, error);
      return TextFileResult::kFailed;
    }
  }
  fs::rename(temporary, path, error);
  if (!error) return TextFileResult::kOk;
  fs::remove(temporary, error);
  return TextFileResult::kFailed;
}

TextFileResult CreateTextFile(const fs::path& path, std::string_view text) {
  std::error_code error;
  if (fs::symlink_status(path, error).type() != fs::file_type::not_found) {
    return TextFileResult::kExists;
  }
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (out) return TextFileResult::kOk;
  fs::remove(path, error);
  return TextFileResult::kFailed;
}

#endif

}  // namespace kelvane
