#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "shell/file_types.h"
#include "shell/trash.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

bool Exists(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

class ScriptedPresenter : public MessagePresenter {
 public:
  explicit ScriptedPresenter(MessageAnswer answer) : answer_(answer) {}
  MessageAnswer Ask(const MessageRequest& box) override {
    shown.push_back(box);
    return answer_;
  }
  std::vector<MessageRequest> shown;

 private:
  MessageAnswer answer_;
};

// A private XDG data and config home under a temporary folder; the user's own are never touched.
class DesktopFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kelva-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(pattern.c_str(), resolved), nullptr);
    root_ = resolved;
    data_ = root_ / "data";
    config_ = root_ / "config";
    Remember("XDG_DATA_HOME", data_);
    Remember("XDG_CONFIG_HOME", config_);
  }

  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  void Remember(const std::string& name, const fs::path& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }

  DesktopPlaces RecordingPlaces() {
    DesktopPlaces places;
    places.runTool = [this](const std::vector<std::string>& argv) { runs_.push_back(argv); };
    return places;
  }

  fs::path Trash() const { return data_ / "Trash"; }

  fs::path root_, data_, config_;
  std::vector<std::vector<std::string>> runs_;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// ---- Deleting ----

TEST_F(DesktopFilesTest, TrashKeepsEachFileWithItsOriginalPath) {
  const std::string name = "a b%.txt";
  const std::string trashed[] = {"a b%.txt", "a b%.2.txt"};
  for (const std::string& expected : trashed) {
    SCOPED_TRACE(expected);
    WriteText(root_ / name, "content of " + expected);
    ASSERT_EQ(DeleteToRecycleBin((root_ / name).string(), true, true), std::nullopt);
    EXPECT_FALSE(Exists(root_ / name));
    EXPECT_EQ(ReadText(Trash() / "files" / expected), "content of " + expected);
    EXPECT_THAT(ReadText(Trash() / "info" / (expected + ".trashinfo")),
                MatchesRegex("\\[Trash Info\\]\nPath=" + root_.string() +
                             "/a%20b%25\\.txt\nDeletionDate=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-"
                             "9]{2}:[0-9]{2}\n"));
  }
}

TEST_F(DesktopFilesTest, SymlinkIsDeletedAsTheLink) {
  WriteText(root_ / "target", "kept");
  for (const bool to_trash : {false, true}) {
    SCOPED_TRACE(to_trash);
    fs::create_symlink(root_ / "target", root_ / "link");
    ASSERT_EQ(DeleteToRecycleBin((root_ / "link").string(), false, to_trash), std::nullopt);
    EXPECT_FALSE(Exists(root_ / "link"));
    EXPECT_EQ(ReadText(root_ / "target"), "kept");
  }
  EXPECT_TRUE(fs::is_symlink(Trash() / "files" / "link"));
  EXPECT_EQ(fs::read_symlink(Trash() / "files" / "link"), root_ / "target");
}

TEST_F(DesktopFilesTest, PlainDeleteRemovesAndMissingFileIsAnError) {
  WriteText(root_ / "file", "x");
  EXPECT_EQ(DeleteToRecycleBin((root_ / "file").string(), false, false), std::nullopt);
  EXPECT_FALSE(Exists(root_ / "file"));
  EXPECT_FALSE(Exists(Trash() / "files" / "file"));
  for (const bool to_trash : {false, true}) {
    const auto error = DeleteToRecycleBin((root_ / "file").string(), false, to_trash);
    ASSERT_TRUE(error.has_value());
    EXPECT_THAT(*error, HasSubstr((root_ / "file").string()));
  }
  EXPECT_FALSE(Exists(Trash() / "info" / "file.trashinfo"));
}

TEST_F(DesktopFilesTest, ConfirmDeleteAsksAndDeletesOnlyOnYes) {
  for (const MessageAnswer answer : {MessageAnswer::No, MessageAnswer::Yes}) {
    const fs::path file = root_ / "piece.001";
    WriteText(file, "x");
    ScriptedPresenter presenter(answer);
    EXPECT_EQ(ConfirmDeleteFile(presenter, file.string(), false, false), std::nullopt);
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0].text, "Delete file " + file.string() + "?");
    EXPECT_EQ(presenter.shown[0].caption, "Action request");
    EXPECT_EQ(presenter.shown[0].icon, MessageIcon::Question);
    EXPECT_EQ(presenter.shown[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(Exists(file), answer == MessageAnswer::No);
  }
}

// ---- File types ----

const TExtRegInfo kVolume{"s1", "vol", "Kelvane volume", "", ""};

fs::path PackageOf(const fs::path& data, const std::string& extension) {
  return data / "mime" / "packages" / ("kelva-" + extension + ".xml");
}

TEST_F(DesktopFilesTest, RegisterAndUnregisterKeepOtherAssociations) {
  const std::string original =
      "[Default Applications]\n"
      "text/plain=gedit.desktop\n"
      "\n"
      "[Added Associations]\n"
      "application/x-kelvavol=other.desktop;\n"
      "\n"
      "[Removed Associations]\n"
      "image/png=viewer.desktop;\n";
  fs::create_directories(config_);
  WriteText(config_ / "mimeapps.list", original);

  // Registering twice changes nothing the second time.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(RegisterFileType(kVolume, RecordingPlaces()), std::nullopt);
  }
  EXPECT_EQ(ReadText(PackageOf(data_, "s1")),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
            "  <mime-type type=\"application/x-kelvavol\">\n"
            "    <comment>Kelvane volume</comment>\n"
            "    <glob pattern=\"*.s1\"/>\n"
            "  </mime-type>\n"
            "</mime-info>\n");
  EXPECT_EQ(ReadText(config_ / "mimeapps.list"),
            "[Default Applications]\n"
            "text/plain=gedit.desktop\n"
            "application/x-kelvavol=kelva.desktop;\n"
            "\n"
            "[Added Associations]\n"
            "application/x-kelvavol=kelva.desktop;other.desktop;\n"
            "\n"
            "[Removed Associations]\n"
            "image/png=viewer.desktop;\n");
  const std::vector<std::string> refresh = {"update-mime-database", (data_ / "mime").string()};
  EXPECT_EQ(runs_, std::vector<std::vector<std::string>>(2, refresh));

  ASSERT_EQ(UnregisterFileType(kVolume, RecordingPlaces()), std::nullopt);
  EXPECT_FALSE(Exists(PackageOf(data_, "s1")));
  EXPECT_EQ(ReadText(config_ / "mimeapps.list"), original);
  EXPECT_EQ(runs_.size(), 3u);
  EXPECT_EQ(runs_.back(), refresh);
}

TEST_F(DesktopFilesTest, RegisterCreatesMissingSections) {
  ASSERT_EQ(RegisterFileType(kVolume, RecordingPlaces()), std::nullopt);
  EXPECT_EQ(ReadText(config_ / "mimeapps.list"),
            "[Default Applications]\n"
            "application/x-kelvavol=kelva.desktop;\n"
            "\n"
            "[Added Associations]\n"
            "application/x-kelvavol=kelva.desktop;\n");
}

TEST_F(DesktopFilesTest, TypeSharedByTwoExtensionsStaysAssociatedUntilBothAreGone) {
  TExtRegInfo second = kVolume;
  second.Extension = "s2";
  ASSERT_EQ(RegisterFileType(kVolume, RecordingPlaces()), std::nullopt);
  ASSERT_EQ(RegisterFileType(second, RecordingPlaces()), std::nullopt);
  ASSERT_EQ(UnregisterFileType(kVolume, RecordingPlaces()), std::nullopt);
  EXPECT_THAT(ReadText(config_ / "mimeapps.list"), HasSubstr("application/x-kelvavol="));
  ASSERT_EQ(UnregisterFileType(second, RecordingPlaces()), std::nullopt);
  EXPECT_THAT(ReadText(config_ / "mimeapps.list"),
              ::testing::Not(HasSubstr("application/x-kelvavol")));
}

TEST_F(DesktopFilesTest, DescriptionCannotChangeThePackage) {
  TExtRegInfo hostile = kVolume;
  hostile.Description = "</comment><glob pattern=\"*\"/>&'";
  ASSERT_EQ(RegisterFileType(hostile, RecordingPlaces()), std::nullopt);
  const std::string package = ReadText(PackageOf(data_, "s1"));
  EXPECT_THAT(package, HasSubstr("<comment>&lt;/comment&gt;&lt;glob pattern=&quot;*&quot;/&gt;"
                                 "&amp;&apos;</comment>"));
  EXPECT_EQ(package.find("<glob"), package.rfind("<glob"));
}

TEST_F(DesktopFilesTest, OddNamesAreRefusedAndEmptyNamesIgnored) {
  struct Case {
    std::string extension;
    std::string suffix;
    bool refused;
  };
  const Case cases[] = {{"../s1", "vol", true},    {"s 1", "vol", true}, {"s1\"", "vol", true},
                        {"s1", "vol\"/><x", true}, {"s1", "v/ol", true}, {"", "vol", false},
                        {"s1", "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension + "|" + c.suffix);
    const TExtRegInfo info{c.extension, c.suffix, "d", "", ""};
    EXPECT_EQ(RegisterFileType(info, RecordingPlaces()).has_value(), c.refused);
    EXPECT_EQ(UnregisterFileType(info, RecordingPlaces()).has_value(), c.refused);
    EXPECT_FALSE(Exists(data_));
    EXPECT_FALSE(Exists(config_));
    EXPECT_TRUE(runs_.empty());
  }
}

std::optional<fs::path> FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder) / program;
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

TEST_F(DesktopFilesTest, DefaultRefreshBuildsTheMimeDatabase) {
  if (!FindOnPath("update-mime-database")) GTEST_SKIP() << "update-mime-database not installed";
  ASSERT_EQ(RegisterFileType(kVolume), std::nullopt);
  EXPECT_THAT(ReadText(data_ / "mime" / "globs2"), HasSubstr("application/x-kelvavol:*.s1"));
}

}  // namespace
}  // namespace kelvane
