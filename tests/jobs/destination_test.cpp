/*
 * Checks how a run's output folder is chosen: the typed folder wins over the default, and the
 * result is absolute, normalised and ends in one slash.
 */
#include "jobs/destination.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kelvane {
namespace {

TEST(DestinationTest, TypedFolderFirstThenTheDefaultAbsoluteWithTrailingSlash) {
  const std::string here = std::filesystem::current_path().string();
  const struct {
    std::string typed;
    std::string defaultFolder;
    std::string expected;
  } cases[] = {
      {"/out", "/default", "/out/"},
      {"/out/", "", "/out/"},
      {"", "/default/split", "/default/split/"},
      {"/a/b/../c/./", "", "/a/c/"},
      {"relative", "", here + "/relative/"},
      {"", "", ""},  // no destination at all
  };
  // A relative folder resolves against the current directory, .. and . are dropped, and two empty
  // inputs give an empty result.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed + " | " + c.defaultFolder);
    EXPECT_EQ(RunDestination(c.typed, c.defaultFolder), c.expected);
  }
  // The root keeps its single slash.
  EXPECT_EQ(AbsoluteFolder("/"), "/");
}

}  // namespace
}  // namespace kelvane
