#include "shell/shipped_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelvane {
namespace {

namespace fs = std::filesystem;

class ShippedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kelva-shipped-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Creates the files (a name ending in '/' is a folder) below the root.
  void Make(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
      const fs::path full = root_ / path;
      if (path.ends_with('/')) {
        fs::create_directories(full);
      } else {
        fs::create_directories(full.parent_path());
        std::ofstream(full) << "x";
      }
    }
  }

  fs::path root_;
};

std::string Installed(ShippedKind kind, const std::string& name) {
  return (fs::path("prefix/bin") / InstalledFolder(kind) / name).lexically_normal().string();
}

TEST_F(ShippedFilesTest, FindsTheFileInTheBuildOrTheInstalledLayout) {
  struct Case {
    const char* layout;
    std::vector<std::string> files;
    ShippedKind kind;
    std::string name;
    std::string expected;  // below the root
  };
  const std::string stub = Installed(ShippedKind::Stub, "qzstub.bin");
  const std::string help = Installed(ShippedKind::Data, "help");
  const std::vector<Case> cases = {
      {"build tree",
       {"prefix/bin/qzstub.bin", stub},
       ShippedKind::Stub,
       "qzstub.bin",
       "prefix/bin/qzstub.bin"},
      {"build tree, manual",
       {"prefix/bin/help/", help + "/"},
       ShippedKind::Data,
       "help",
       "prefix/bin/help"},
      {"installed tree", {stub}, ShippedKind::Stub, "qzstub.bin", stub},
      {"installed tree, manual", {help + "/"}, ShippedKind::Data, "help", help},
      // Each kind has its own folder: a stub in the data folder is not found, nor the reverse.
      {"stub in the data folder",
       {Installed(ShippedKind::Data, "qzstub.bin")},
       ShippedKind::Stub,
       "qzstub.bin",
       "prefix/bin/qzstub.bin"},
      {"manual in the stub folder",
       {Installed(ShippedKind::Stub, "help") + "/"},
       ShippedKind::Data,
       "help",
       "prefix/bin/help"},
      // Neither: the place beside the program, which a message about the missing file names.
      {"neither", {"prefix/bin/kelva"}, ShippedKind::Stub, "qzstub.bin", "prefix/bin/qzstub.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    fs::remove_all(root_ / "prefix");
    Make(c.files);
    const std::string expected = (root_ / c.expected).string();
    EXPECT_EQ(ShippedFilePath((root_ / "prefix/bin").string(), c.kind, c.name), expected);
    EXPECT_EQ(ShippedFilePath((root_ / "prefix/bin/").string(), c.kind, c.name), expected);
  }
}

TEST_F(ShippedFilesTest, TheInstalledFoldersLieOutsideTheProgramsFolder) {
  // Relative, so a tree works wherever it is installed or unpacked, and never the programs' own
  // folder, which a build tree fills.
  for (ShippedKind kind : {ShippedKind::Stub, ShippedKind::Data}) {
    const fs::path folder(InstalledFolder(kind));
    EXPECT_TRUE(folder.is_relative()) << folder;
    EXPECT_TRUE(folder.string().starts_with("../")) << folder;
  }
}

TEST(ShippedFilePathTest, AnUnknownProgramFolderGivesTheBareName) {
  // Nothing is looked for relative to the working folder.
  EXPECT_EQ(ShippedFilePath("", ShippedKind::Stub, "qzstub.bin"), "qzstub.bin");
}

}  // namespace
}  // namespace kelvane
