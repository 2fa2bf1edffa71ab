#include "shell/posix_file.h"

#if !defined(_WIN32)

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace kelvane {

PosixFile::~PosixFile() { close(fd_); }

bool PosixFile::Succeeded(bool succeeded) {
  if (!succeeded) error_ = errno;
  return succeeded;
}

std::int64_t PosixFile::Read(void* buffer, std::int64_t size) {
  if (size < 0) return -1;
  auto* bytes = static_cast<char*>(buffer);
  std::int64_t done = 0;
  while (done < size) {
    const ssize_t got = read(fd_, bytes + done, static_cast<std::size_t>(size - done));
    if (got < 0 && errno == EINTR) continue;
    if (!Succeeded(got >= 0)) return -1;
    if (got == 0) break;
    done += got;
  }
  return done;
}

std::int64_t PosixFile::Write(const void* buffer, std::int64_t size) {
  if (size < 0) return -1;
  const auto* bytes = static_cast<const char*>(buffer);
  std::int64_t done = 0;
  while (done < size) {
    const ssize_t put = write(fd_, bytes + done, static_cast<std::size_t>(size - done));
    if (put < 0 && errno == EINTR) continue;
    if (put == 0) errno = EIO;  // a write that takes nothing is no progress and no reason
    if (!Succeeded(put > 0)) return -1;
    done += put;
  }
  return done;
}

bool PosixFile::Seek(std::int64_t position) {
  return position >= 0 && Succeeded(lseek(fd_, position, SEEK_SET) == position);
}

std::int64_t PosixFile::Position() const { return lseek(fd_, 0, SEEK_CUR); }

std::int64_t PosixFile::Size() const {
  struct stat figures {};
  return fstat(fd_, &figures) == 0 ? static_cast<std::int64_t>(figures.st_size) : -1;
}

bool PosixFile::Flush() { return Succeeded(fdatasync(fd_) == 0); }

bool PosixFile::DropCachedPages(std::int64_t offset, std::int64_t length) {
  return posix_fadvise(fd_, offset, length, POSIX_FADV_DONTNEED) == 0;
}

bool PosixFile::Truncate(std::int64_t size) { return Succeeded(ftruncate(fd_, size) == 0); }

}  // namespace kelvane

#endif
