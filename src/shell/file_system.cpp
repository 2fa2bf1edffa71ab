/*
 * Implements the file system interface on POSIX systems: Open picks open flags for each mode and
 * refuses folders, and in the modes that write anything but a regular file. Result files go
 * through OutputFile. The other methods name, move, list and remove files with stat, lstat and
 * rename. Move reads and writes through Open when the rename crosses file systems, so the copy
 * meets the same refusals.
 */
#include "shell/file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/posix_file.h"
#endif

namespace kelvane {

#if !defined(_WIN32)
namespace {

std::string ErrorText(int error) { return std::generic_category().message(error); }

// Copies in 1 MiB chunks until a read returns zero, then flushes. A negative read or a short write
// fails with the errno text and leaves the partial target for the caller to remove.
bool CopyFileContents(const std::string& from, const std::string& to, std::string* error) {
  SystemFileSystem files;
  auto source = files.Open(from, OpenMode::Read, error);
  if (!source) return false;
  auto target = files.Open(to, OpenMode::CreateTruncate, error);
  if (!target) return false;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const std::int64_t got = source->Read(buffer.data(), static_cast<std::int64_t>(buffer.size()));
    if (got < 0 || (got > 0 && target->Write(buffer.data(), got) != got)) {
      if (error != nullptr) *error = ErrorText(errno);
      return false;
    }
    if (got == 0) return target->Flush();
  }
}

}  // namespace

std::unique_ptr<File> SystemFileSystem::Open(const std::string& path, OpenMode mode,
                                             std::string* error) {
  // O_CLOEXEC keeps the descriptor out of programs this process starts.
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::Read:
      // A pipe without a writer must not hang the caller: its reads fail instead.
      flags |= O_RDONLY | O_NONBLOCK;
      break;
    case OpenMode::CreateTruncate:
      flags |= O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW;
      break;
    case OpenMode::ReadWrite:
      flags |= O_RDWR | O_NOFOLLOW;
      break;
    case OpenMode::OpenOrCreate:
      flags |= O_RDWR | O_CREAT | O_NOFOLLOW;
      break;
    case OpenMode::CreateNew:
      flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
  }
  // The process umask narrows 0666 for a file that is created.
  const int fd = open(path.c_str(), flags, 0666);
  if (fd < 0) {
    if (error != nullptr) *error = ErrorText(errno);
    return nullptr;
  }
  struct stat info {};
  // A folder opens read-only without error, so it is refused here as EISDIR. When fstat fails the
  // zeroed mode is not regular, so only Read can go on.
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    if (error != nullptr) *error = ErrorText(EISDIR);
    return nullptr;
  }
  // Opening a pipe for reading and writing does not wait; writing to it would, once it is full.
  if (mode != OpenMode::Read && !S_ISREG(info.st_mode)) {
    close(fd);
    if (error != nullptr) *error = "not a regular file";
    return nullptr;
  }
  // Only a hint for read-ahead; its result is ignored.
  if (mode == OpenMode::Read) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::make_unique<PosixFile>(fd);
}

std::unique_ptr<PendingFile> SystemFileSystem::BeginOutput(const std::string& finalPath,
                                                           bool reopenable, std::string* error) {
  int code = 0;
  std::unique_ptr<OutputFile> file = OutputFile::Begin(finalPath, {reopenable}, &code);
  if (!file && error != nullptr) *error = ErrorText(code);
  return file;
}

FileIdentity SystemFileSystem::Identify(const std::string& path) {
  struct stat info {};
  // Follows links, unlike Exists. A missing name gives the default identity: exists false, size
  // -1.
  if (stat(path.c_str(), &info) != 0) return {};
  // Seconds and nanoseconds in one count: 5 s and 250 ns give 5000000250.
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), true,
          info.st_size, std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
}

bool SystemFileSystem::Exists(const std::string& path) {
  struct stat info {};
  // lstat counts a link whose target is missing as existing.
  return lstat(path.c_str(), &info) == 0;
}

bool SystemFileSystem::CreateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  struct stat info {};
  // mkdir also reports EEXIST for a file, so success needs a folder there, reached through a link
  // if need be.
  return errno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool SystemFileSystem::Remove(const std::string& path) { return unlink(path.c_str()) == 0; }

bool SystemFileSystem::Move(const std::string& from, const std::string& to, bool replace,
                            std::string* error) {
  struct stat info {};
  // Without `replace` any existing target is refused. With it, the target must still be a plain
  // file, never a folder or a link.
  if (lstat(to.c_str(), &info) == 0 && (!replace || !S_ISREG(info.st_mode))) {
    if (error != nullptr) *error = ErrorText(EEXIST);
    return false;
  }
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  // EXDEV means another file system, where rename cannot work; a copy and then an unlink of the
  // source take its place.
  if (errno != EXDEV) {
    if (error != nullptr) *error = ErrorText(errno);
    return false;
  }
  if (!CopyFileContents(from, to, error)) {
    unlink(to.c_str());
    return false;
  }
  unlink(from.c_str());
  return true;
}

std::vector<std::string> SystemFileSystem::ListFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // An empty folder lists the current one. A listing error stops the loop, and the names gathered
  // so far are returned.
  for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, error), end;
       !error && it != end; it.increment(error)) {
    std::error_code kind;
    // Follows links. An entry whose kind cannot be read is left out.
    if (it->is_regular_file(kind)) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool SystemFileSystem::MakeExecutable(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // Executable wherever it is readable: r bits become x bits.
  const mode_t mode = info.st_mode | ((info.st_mode & 0444) >> 2);
  return chmod(path.c_str(), mode) == 0;
}

std::string SystemFileSystem::CreateTemporaryFile(const std::string& prefix) {
  const char* folder = std::getenv("TMPDIR");
  // TMPDIR counts only when it is an absolute path.
  std::string pattern = (folder != nullptr && folder[0] == '/' ? std::string(folder) : "/tmp") +
                        "/" + prefix + "XXXXXX";
  // mkstemp fills in the six X characters and creates the file. The file stays, and only its name
  // is returned, or empty on failure.
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return {};
  close(fd);
  return pattern;
}
#endif

}  // namespace kelvane
