#pragma once
// Whole reads and writes on a POSIX file descriptor, as every File of this system makes them: they
// go on until everything is transferred, the end of the file is reached or an error other than
// an interruption comes.

#if !defined(_WIN32)

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace kelvane {

// The bytes read (fewer at the end of the file), or -1 with errno kept in `error`.
inline std::int64_t ReadDescriptor(int fd, void* buffer, std::int64_t size, int& error) {
  if (size < 0 || fd < 0) return -1;
  auto* bytes = static_cast<char*>(buffer);
  std::int64_t done = 0;
  while (done < size) {
    const ssize_t got = read(fd, bytes + done, static_cast<std::size_t>(size - done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

// `size`, or -1 with errno kept in `error`.
inline std::int64_t WriteDescriptor(int fd, const void* buffer, std::int64_t size, int& error) {
  if (size < 0 || fd < 0) return -1;
  const auto* bytes = static_cast<const char*>(buffer);
  std::int64_t done = 0;
  while (done < size) {
    const ssize_t put = write(fd, bytes + done, static_cast<std::size_t>(size - done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      error = put == 0 ? EIO : errno;  // a write that takes nothing is no progress and no reason
      return -1;
    }
    done += put;
  }
  return done;
}

}  // namespace kelvane

#endif
