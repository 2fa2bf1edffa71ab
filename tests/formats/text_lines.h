#pragma once
// Test helper: text written with CR LF line ends, as lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvane::testing {

// Splits CR LF text into lines; fails on a bare CR or LF or on a missing last line end.
inline std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "text does not end with CR LF";
      break;
    }
    const std::string line = text.substr(start, end - start);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "bare line break in " << line;
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

}  // namespace kelvane::testing
