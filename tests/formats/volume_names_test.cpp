#include "formats/volume_names.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(ShortDosNameTest, Examples) {
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"My Long File.text", "MyLongFi.tex"},
      {"archive.tar.gz", "archive.gz"},
      {"Annual Report.xls", "AnnualRe.xls"},
      {".profile", ".profile.pro"},
      {"a b c", "abc"},
      {"README", "README"},
      {"Invoice 2023-01.pdf", "Invoice2.pdf"},
      {"trailing.", "trailing."},
      {"", ""},
      // Cuts count characters, never splitting a multi-byte one.
      {"Ünïcödé-Nämé.täxt", "Ünïcödé-.täx"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortDosName(c.name), c.expected) << c.name;
}

TEST(ReplaceExtensionTest, WorksOnTheNamePartOnly) {
  EXPECT_EQ(ReplaceExtension("/tmp/a.b/report.doc", ".s1"), "/tmp/a.b/report.s1");
  EXPECT_EQ(ReplaceExtension("/tmp/a.b/report", ".s1"), "/tmp/a.b/report.s1");
  EXPECT_EQ(ReplaceExtension("/tmp/a.tar.gz", ".qzr"), "/tmp/a.tar.qzr");
  EXPECT_EQ(ReplaceExtension("noext", ".exe"), "noext.exe");
}

TEST(VolumeFileNameTest, EverySplitType) {
  const struct {
    SplitType type;
    const char* name;
    int volume;
    const char* expected;
  } cases[] = {
      {SplitType::Solid, "data", 12, "/out/data.s12"},
      {SplitType::Solid, "backup", 1, "/out/backup.s1"},
      {SplitType::Recovery, "big.iso", 2, "/out/big.s2"},
      {SplitType::Separate, "report.doc", 1, "/out/report.s1"},
      // A binary split names its volumes after its set name, the short name made once from the
      // source's name ("Annual Report.xls" gives "AnnualRe.xls"). Shortening it again would
      // change names that start with a dot, which the batch file copies as they are.
      {SplitType::Binary, "AnnualRe.xls", 7, "/out/AnnualRe.007"},
      {SplitType::Binary, "AnnualRe.xls", 99, "/out/AnnualRe.099"},
      {SplitType::Binary, "AnnualRe.xls", 100, "/out/AnnualRe.100"},
      {SplitType::Binary, "base", 1000, "/out/base.1000"},
      {SplitType::Binary, ".bashrc.bas", 1, "/out/.bashrc.001"},
      {SplitType::Binary, ".ab.cd.cd", 2, "/out/.ab.cd.002"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VolumeFileName(c.type, "/out/", c.name, c.volume), c.expected) << c.expected;
  }
  EXPECT_EQ(SelfJoiningFileName("/out/data.s1"), "/out/data.exe");
}

}  // namespace
}  // namespace kelvane
