/*
 * Checks how a split set's default name comes from its source files, and which names
 * SetNameProblem refuses.
 */
#include "run/set_name.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(SetNameTest, DefaultIsTheFileOrTheFolderName) {
  SourceList one;
  one.Entries().push_back(FileSet{0, "/home/u/Reports/annual.report.pdf", 1, 0, 1, ""});
  // Only the last extension goes, so "annual.report.pdf" gives "annual.report".
  EXPECT_EQ(DefaultSetName(one), "annual.report");
  SourceList two = one;
  two.Entries().push_back(FileSet{0, "/home/u/Reports/b.txt", 1, 0, 1, ""});
  // With two files, the folder they share names the set.
  EXPECT_EQ(DefaultSetName(two), "Reports");
  SourceList atRoot;
  atRoot.Entries() = {FileSet{0, "/a", 1, 0, 1, ""}, FileSet{0, "/b", 1, 0, 1, ""}};
  // Files lying directly under the root share no named folder, so there is no default.
  EXPECT_EQ(DefaultSetName(atRoot), "");
}

TEST(SetNameTest, ANameIsNeverAPath) {
  for (const char* bad : {"a/b", "a\\b", "a:b", "a|b", "a<b", "a>b", "a\"b", ".", "..", "a\nb"}) {
    EXPECT_TRUE(SetNameProblem(bad).starts_with("Split set name contains illegal characters"))
        << bad;
  }
  EXPECT_EQ(SetNameProblem(""), "You should specify the split set name.");
  // An empty text means no problem; spaces and digits pass.
  EXPECT_EQ(SetNameProblem("backup 2026"), "");
}

}  // namespace
}  // namespace kelvane
