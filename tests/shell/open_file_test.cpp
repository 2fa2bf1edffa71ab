#include "shell/open_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

namespace kelvane {
namespace {

namespace fs = std::filesystem;

// Stand-ins for xdg-mime and xdg-open in a folder that PATH names alone while a test runs.
class OpenFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kelva-open-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    const char* path = std::getenv("PATH");
    if (path != nullptr) oldPath_ = path;
    setenv("PATH", root_.c_str(), 1);
  }
  void TearDown() override {
    if (oldPath_) {
      setenv("PATH", oldPath_->c_str(), 1);
    } else {
      unsetenv("PATH");
    }
    fs::remove_all(root_);
  }

  void Script(const std::string& name, const std::string& body) {
    const fs::path program = root_ / name;
    std::ofstream(program) << "#!/bin/sh\n" << body;
    fs::permissions(program, fs::perms::owner_all);
  }
  // A program that writes its argument count and first argument into `log`, all at once.
  void Recorder(const std::string& name, const fs::path& log) {
    Script(name, "printf '%s|%s' \"$#\" \"$1\" > '" + log.string() + ".new'\n/bin/mv '" +
                     log.string() + ".new' '" + log.string() + "'\n");
  }
  // The detached program is no child of ours: its traces are waited for.
  static std::optional<std::string> WaitForText(const fs::path& path) {
    for (int i = 0; i < 500 && !fs::exists(path); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!fs::exists(path)) return std::nullopt;
    std::ifstream stream(path);
    return std::string(std::istreambuf_iterator<char>(stream), {});
  }

  fs::path root_;
  std::optional<std::string> oldPath_;
};

TEST_F(OpenFileTest, StartsThePathAsOneArgumentWithoutAShell) {
  const fs::path log = root_ / "log";
  Recorder("opener", log);
  const std::string path = "/tmp/a file; touch " + (root_ / "pwned").string() + " $(id).txt";
  ASSERT_TRUE(StartDetached((root_ / "opener").string(), path));
  EXPECT_EQ(WaitForText(log), "1|" + path);
  EXPECT_FALSE(fs::exists(root_ / "pwned"));

  EXPECT_FALSE(StartDetached("kelva-no-such-program-anywhere", path));
  // Found in PATH, but it cannot run: that is no start either.
  std::ofstream(root_ / "broken") << "\x7F"
                                     "ELF garbage";
  fs::permissions(root_ / "broken", fs::perms::owner_all);
  EXPECT_FALSE(StartDetached("broken", path));
}

// The association is asked first; a file without a program starts nothing at all.
TEST_F(OpenFileTest, FilesWithoutAnAssociatedProgramArePassedOver) {
  const fs::path log = root_ / "opened";
  Recorder("xdg-open", log);
  const struct {
    const char* name;
    std::string mime;  // the stand-in xdg-mime's answers
    bool opened;
  } cases[] = {
      {"type and program known",
       "case \"$2\" in filetype) echo text/plain;; default) echo editor.desktop;; esac\n", true},
      {"no program for the type", "case \"$2\" in filetype) echo text/plain;; esac\n", false},
      {"type unknown", "exit 1\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log);
    Script("xdg-mime", c.mime);
    EXPECT_EQ(HasAssociatedProgram("/tmp/notes.txt"), c.opened);
    EXPECT_EQ(OpenWithAssociatedProgram("/tmp/notes.txt"), c.opened);
    if (c.opened) {
      EXPECT_EQ(WaitForText(log), "1|/tmp/notes.txt");
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_FALSE(fs::exists(log));
    }
  }
  fs::remove(root_ / "xdg-mime");
  EXPECT_FALSE(OpenWithAssociatedProgram("/tmp/notes.txt"));  // no xdg-mime: nothing known
}

}  // namespace
}  // namespace kelvane
