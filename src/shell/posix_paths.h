#pragma once
// Path and file helpers shared by the POSIX disk, path and mount services. They stay on plain
// POSIX calls and string views: the self-joining stub compiles these services in, and streams or
// std::filesystem would multiply its size.

#if !defined(_WIN32)

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::posix {

// An absolute path without empty, "." or ".." components; a path that ended in a separator, "."
// or ".." keeps one trailing separator ("/a/./b/../c/" -> "/a/c/", "/a/b/.." -> "/a/"), as
// std::filesystem's lexically_normal spells it.
inline std::string LexicallyNormal(std::string_view absolute) {
  std::vector<std::string_view> parts;
  bool trailing = false;
  for (std::size_t start = 1; start <= absolute.size();) {
    std::size_t end = absolute.find('/', start);
    if (end == std::string_view::npos) end = absolute.size();
    const std::string_view part = absolute.substr(start, end - start);
    trailing = part.empty() || part == "." || part == "..";
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!trailing) {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string normal;
  for (const std::string_view part : parts) {
    normal += '/';
    normal += part;
  }
  if (normal.empty() || trailing) normal += '/';
  return normal;
}

// An absolute path without ".", ".." or a trailing separator; empty for anything else.
inline std::string NormalisedAbsolute(std::string_view path) {
  if (path.empty() || path.front() != '/') return {};
  std::string normal = LexicallyNormal(path);
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

// The folder part of a path ("/" for a name in the root); empty when it has no separator.
inline std::string_view ParentOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

inline std::string_view LastComponent(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

inline std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// The whole content of a small file; empty when it cannot be read. Files under /proc and /sys
// report no size, so this reads to the end rather than asking.
inline std::string ReadSmallFile(const char* path) {
  std::string text;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  close(fd);
  return text;
}

}  // namespace kelvane::posix

#endif
