// The POSIX helpers that stand in for std::filesystem in the services the stub compiles in.

#include "shell/posix_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kelvane {
namespace {

namespace fs = std::filesystem;

// Every absolute path of up to four components drawn from names, ".", ".." and empty ones (double
// separators), with and without a trailing separator, normalises as std::filesystem does.
TEST(PosixPaths, LexicallyNormalMatchesTheStandardLibrary) {
  const std::string_view atoms[] = {"a", "bc", ".", "..", "", "..."};
  constexpr std::size_t kAtoms = std::size(atoms);
  for (std::size_t length = 0; length <= 4; ++length) {
    std::size_t combinations = 1;
    for (std::size_t k = 0; k < length; ++k) combinations *= kAtoms;
    for (std::size_t code = 0; code < combinations; ++code) {
      std::string path = "/";
      for (std::size_t k = 0, rest = code; k < length; ++k, rest /= kAtoms) {
        if (k > 0) path += '/';
        path += atoms[rest % kAtoms];
      }
      for (const std::string& form : {path, path + "/"}) {
        ASSERT_EQ(posix::LexicallyNormal(form), fs::path(form).lexically_normal().generic_string())
            << form;
      }
    }
  }
  EXPECT_EQ(posix::LexicallyNormal("/a/./b/../c/"), "/a/c/");
}

TEST(PosixPaths, ReadSmallFileReadsToTheEnd) {
  const fs::path file = fs::temp_directory_path() / ("kelva-posix-" + std::to_string(getpid()));
  const std::string content(10000, 'k');  // more than one read
  std::ofstream(file, std::ios::binary) << content;
  EXPECT_EQ(posix::ReadSmallFile(file.c_str()), content);
  fs::remove(file);
  EXPECT_EQ(posix::ReadSmallFile(file.c_str()), "");
  // Kernel files report no size; their text is there all the same.
  EXPECT_NE(posix::ReadSmallFile("/proc/self/mountinfo").find(" - "), std::string::npos);
}

}  // namespace
}  // namespace kelvane
