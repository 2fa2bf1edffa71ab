/*
 * Tests SettingsFile against files on disk: it must read and write the same INI text QSettings
 * does, write only when a value changed, and keep every other line byte for byte. It must also
 * save through a link by replacing the target's name, read a FIFO, a folder or a dangling link
 * without blocking, and refuse a file over its size limit unless the user asks. Each test gets its
 * own folder from the fixture's QTemporaryDir, and Path() names the settings file inside it. Every
 * test calls Load before SetValue and Save.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

namespace kelvane {
namespace {

namespace fs = std::filesystem;

// fromStdString reads the bytes as UTF-8, so QSettings and SettingsFile see the same characters
// for the multibyte value below.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Reads in binary, so line endings come back exactly as written and the comparisons against whole
// file texts are byte exact.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SettingsFileTest : public testing::Test {
 protected:
  // The folder exists from the fixture's construction until its destruction, so each test starts
  // with an empty folder and leaves nothing behind.
  fs::path Folder() const { return fs::path(dir_.path().toStdString()); }
  std::string Path() const { return (Folder() / "Kelvane.conf").string(); }

  QTemporaryDir dir_;
};

// Texts that QSettings escapes or quotes, as earlier versions stored them: each reads back as it
// was, and what the program writes reads back in QSettings as it was.
TEST_F(SettingsFileTest, ReadsAndWritesTheDialectOfQSettings) {
  // Each entry holds something QSettings must escape or quote: separators, blanks at the ends,
  // quotes and backslashes, control characters, a leading '@', non-ASCII text, the empty string,
  // and text that already looks like an escape.
  const std::string values[] = {
      "plain",
      "/home/me/split dir",
      "a,b",
      "x=y;z",
      "  blanks around  ",
      "quote \" and backslash \\ inside",
      "line\nbreak\tand tab",
      "@at the start",
      "\xC3\xA4\xC3\xB6 \xE2\x82\xAC",  // äö €
      "",
      "\x01\x1f control",
      "\\x41 looks like an escape",
  };
  {
    // The inner scope destroys the QSettings object, which writes the file before SettingsFile
    // reads it.
    QSettings earlier(Q(Path()), QSettings::IniFormat);
    for (std::size_t i = 0; i < std::size(values); ++i) {
      earlier.setValue(Q("Key" + std::to_string(i)), Q(values[i]));
    }
    // QSettings treats '/' as a group separator, so this lands under a [2.03] section; Value's
    // second argument names that section.
    earlier.setValue(QStringLiteral("2.03/ProgramPath"), QStringLiteral("/opt/kelva"));
  }
  SettingsFile file(Path());
  ASSERT_EQ(file.Load(), SettingsFile::State::kLoaded);
  for (std::size_t i = 0; i < std::size(values); ++i) {
    SCOPED_TRACE(values[i]);
    EXPECT_EQ(file.Value("Key" + std::to_string(i)), values[i]);
  }
  EXPECT_EQ(file.Value("ProgramPath", "2.03"), "/opt/kelva");
  // An absent key gives an empty optional, which keeps it apart from the stored empty string at
  // Key9.
  EXPECT_FALSE(file.Value("Missing").has_value());

  // Written by the program, read by QSettings: every value as it was given.
  fs::remove(Path());
  // After the remove, Load finds no file, so its result is not checked; Save then writes only the
  // values set here.
  SettingsFile written(Path());
  written.Load();
  for (std::size_t i = 0; i < std::size(values); ++i) {
    written.SetValue("Key" + std::to_string(i), values[i]);
  }
  ASSERT_TRUE(written.Save());
  // Opened only after Save, so QSettings reads the file the program wrote.
  QSettings later(Q(Path()), QSettings::IniFormat);
  for (std::size_t i = 0; i < std::size(values); ++i) {
    SCOPED_TRACE(values[i]);
    EXPECT_EQ(later.value(Q("Key" + std::to_string(i))).toString(), Q(values[i]));
  }
}

TEST_F(SettingsFileTest, SavesOnlyWhatChangedAndKeepsOtherLines) {
  {
    std::ofstream out(Path());
    // A comment line and a second section, neither touched by SetValue, must come back unchanged
    // after the save.
    out << "; my note\n[General]\nVersion=2.03\n[Other]\nkept=1\n";
  }
  SettingsFile file(Path());
  ASSERT_EQ(file.Load(), SettingsFile::State::kLoaded);
  const auto before = fs::last_write_time(Path());
  file.SetValue("Version", "2.03");
  ASSERT_TRUE(file.Save());
  // Setting a value to what it already holds leaves the file unwritten, so its modification time
  // stays equal.
  EXPECT_EQ(fs::last_write_time(Path()), before);  // nothing changed: nothing written
  file.SetValue("Version", "2.04");
  ASSERT_TRUE(file.Save());
  EXPECT_EQ(ReadAll(Path()), "; my note\n[General]\nVersion=2.04\n[Other]\nkept=1\n");
}

// A settings file kept elsewhere by a link (a dotfile manager's): the target is updated and the
// link stays a link; a hard link elsewhere keeps the old text.
TEST_F(SettingsFileTest, FollowsALinkToTheUsersOwnFileAndReplacesAsAName) {
  // The real file lives in a separate folder; the settings name becomes a symlink to it.
  const fs::path kept = Folder() / "dotfiles" / "Kelvane.conf";
  fs::create_directories(kept.parent_path());
  { std::ofstream(kept) << "[General]\nVersion=1\n"; }
  const fs::path hardLink = Folder() / "hard";
  // The hard link shares the old file's contents, so it keeping the old text shows Save put a new
  // file in place of the target's name instead of rewriting the old bytes.
  fs::create_hard_link(kept, hardLink);
  fs::create_symlink(kept, Path());

  SettingsFile file(Path());
  ASSERT_EQ(file.Load(), SettingsFile::State::kLoaded);
  file.SetValue("Version", "2");
  ASSERT_TRUE(file.Save()) << file.Why();
  EXPECT_TRUE(fs::is_symlink(Path()));
  EXPECT_EQ(ReadAll(kept), "[General]\nVersion=2\n");
  EXPECT_EQ(ReadAll(hardLink), "[General]\nVersion=1\n");
}

// A FIFO, a folder or a dangling link at the settings file: read as no file, without waiting, and
// never saved over unless the user asks.
TEST_F(SettingsFileTest, WhatIsNoRegularFileIsNeitherWaitedOnNorSavedOver) {
  struct Case {
    const char* what;
    void (*plant)(const std::string& path);
    SettingsFile::State loaded;
  };
  // The FIFO and the folder load as kUnreadable, while the dangling link loads as kMissing, like a
  // file that is not there.
  const Case cases[] = {
      {"fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       SettingsFile::State::kUnreadable},
      {"folder", [](const std::string& path) { fs::create_directory(path); },
       SettingsFile::State::kUnreadable},
      {"dangling link",
       [](const std::string& path) { fs::create_symlink("/nonexistent/kelva.conf", path); },
       SettingsFile::State::kMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_all also clears the folder planted by the previous case.
    fs::remove_all(Path());
    c.plant(Path());
    SettingsFile file(Path());
    // Load runs on another thread, so a Load that blocked on opening the FIFO would fail the
    // five-second wait instead of stalling the check.
    auto loading = std::async(std::launch::async, [&] { return file.Load(); });
    ASSERT_EQ(loading.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(loading.get(), c.loaded);
    file.SetValue("Version", "2.03");
    // Even a save the user asked for is refused here, and Why() must say why.
    EXPECT_FALSE(file.Save(SettingsFile::Saving::kAskedByUser));
    EXPECT_FALSE(file.Why().empty());
    // symlink_status looks at the name itself, so a link or FIFO replaced by a regular file would
    // fail this check.
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(Path())));
  }
}

TEST_F(SettingsFileTest, AFileTooLargeIsNotReadAndNotSavedOverAutomatically) {
  {
    std::ofstream out(Path());
    out << "[General]\n";
    // Each line is about 14 bytes, so 100000 of them come to roughly 1.4 million bytes, well above
    // the 1 MiB the message names.
    for (int i = 0; i < 100000; ++i) out << "Key" << i << "=value\n";
  }
  SettingsFile file(Path());
  EXPECT_EQ(file.Load(), SettingsFile::State::kUnreadable);
  EXPECT_NE(file.Why().find("1 MiB"), std::string::npos);
  file.SetValue("Version", "2.03");
  // The plain save refuses, and the next check shows the file keeps its full size.
  EXPECT_FALSE(file.Save());
  EXPECT_GT(fs::file_size(Path()), SettingsFile::kMaxSize);
  // Only kAskedByUser writes over it; since nothing was loaded, the file then holds just the one
  // value set.
  EXPECT_TRUE(file.Save(SettingsFile::Saving::kAskedByUser)) << file.Why();
  EXPECT_EQ(ReadAll(Path()), "[General]\nVersion=2.03\n");
}

}  // namespace
}  // namespace kelvane
