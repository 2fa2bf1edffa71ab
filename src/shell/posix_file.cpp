/*
 * Wraps an owned POSIX descriptor as a File. Calls that set errno on failure go through Succeeded,
 * which keeps the latest errno in error_ for LastError; a later success does not clear it.
 */
#include "shell/posix_file.h"

#if !defined(_WIN32)

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "formats/descriptor_io.h"

namespace kelvane {

PosixFile::~PosixFile() { close(fd_); }

bool PosixFile::Succeeded(bool succeeded) {
  if (!succeeded) error_ = errno;
  return succeeded;
}

std::int64_t PosixFile::Read(void* buffer, std::int64_t size) {
  return ReadDescriptor(fd_, buffer, size, error_);
}

std::int64_t PosixFile::Write(const void* buffer, std::int64_t size) {
  return WriteDescriptor(fd_, buffer, size, error_);
}

// A negative position is refused before lseek is called, leaving error_ unchanged; success needs
// lseek to land exactly on the requested offset.
bool PosixFile::Seek(std::int64_t position) {
  return position >= 0 && Succeeded(lseek(fd_, position, SEEK_SET) == position);
}

std::int64_t PosixFile::Position() const { return lseek(fd_, 0, SEEK_CUR); }

std::int64_t PosixFile::Size() const {
  struct stat figures {};
  return fstat(fd_, &figures) == 0 ? static_cast<std::int64_t>(figures.st_size) : -1;
}

bool PosixFile::Flush() { return Succeeded(fdatasync(fd_) == 0); }

// posix_fadvise returns its error number instead of setting errno, so only zero counts as success
// and error_ is not touched.
bool PosixFile::DropCachedPages(std::int64_t offset, std::int64_t length) {
  return posix_fadvise(fd_, offset, length, POSIX_FADV_DONTNEED) == 0;
}

bool PosixFile::Truncate(std::int64_t size) { return Succeeded(ftruncate(fd_, size) == 0); }

}  // namespace kelvane

#endif
