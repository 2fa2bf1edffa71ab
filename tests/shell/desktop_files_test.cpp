/*
 * Tests the desktop-integration code against a private XDG data and config home under a fresh
 * temporary folder. It covers deleting to the trash, the MIME package and its mimeapps.list
 * associations, registering split-volume extensions, the desktop entry, the launcher link, Send To
 * entries for each file manager, and the edits made to Thunar's uca.xml. DesktopPlaces hooks
 * replace outside effects: runTool records each command instead of running it, and hasProgram
 * decides which file managers count as installed. DesktopEntryTest adds a real shell script in a
 * folder full of shell syntax that records its arguments, so the generated command lines are run
 * and the arguments that arrive are checked. Each test restores the environment in TearDown and
 * deletes its folder.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "shell/file_types.h"
#include "shell/send_to.h"
#include "shell/thunar_actions.h"
#include "shell/trash.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// A file that cannot be opened reads as empty text, because inserting a stream buffer that yields
// nothing leaves the string empty.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream creates or truncates the file and flushes when the statement ends.
void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Uses symlink_status, so a dangling link or a FIFO counts as present where fs::exists would
// follow the link.
bool Exists(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

// Gives every Ask the same fixed answer and records each request, so a test can check how many
// dialogs appeared and what each one said.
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
    // mkdtemp fills in the XXXXXX inside pattern's buffer and creates a folder only this process
    // knows.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    char resolved[PATH_MAX];
    // Resolving links in the temporary path makes root_ match the absolute paths the code writes,
    // such as the trashinfo Path= line.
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
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(root_, ignored);
  }

  // Saves the variable's previous value before overriding it, so TearDown can put it back.
  void Remember(const std::string& name, const fs::path& value) {
    const char* old = std::getenv(name.c_str());
    // nullopt records that the variable was unset, which TearDown restores with unsetenv rather
    // than setting it to an empty value.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }

  DesktopPlaces RecordingPlaces() {
    DesktopPlaces places;
    // Each command the code would run is appended to runs_ instead of started, so tests count
    // refreshes; hasProgram keeps its default.
    places.runTool = [this](const std::vector<std::string>& argv) { runs_.push_back(argv); };
    return places;
  }

  // The trash under XDG_DATA_HOME, with files/ and info/ folders, as the freedesktop trash layout
  // puts it.
  fs::path Trash() const { return data_ / "Trash"; }

  fs::path root_, data_, config_;
  std::vector<std::vector<std::string>> runs_;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// ---- Deleting ----

TEST_F(DesktopFilesTest, TrashKeepsEachFileWithItsOriginalPath) {
  const std::string name = "a b%.txt";
  // The second deletion of the same name collides in files/, so the expected trashed name has .2
  // inserted before the extension.
  const std::string trashed[] = {"a b%.txt", "a b%.2.txt"};
  for (const std::string& expected : trashed) {
    SCOPED_TRACE(expected);
    WriteText(root_ / name, "content of " + expected);
    ASSERT_EQ(DeleteToRecycleBin((root_ / name).string(), true, true), std::nullopt);
    EXPECT_FALSE(Exists(root_ / name));
    EXPECT_EQ(ReadText(Trash() / "files" / expected), "content of " + expected);
    // The info file percent-encodes the original path, so the space becomes %20 and the '%'
    // becomes %25, followed by a DeletionDate of the form YYYY-MM-DDThh:mm:ss.
    EXPECT_THAT(ReadText(Trash() / "info" / (expected + ".trashinfo")),
                MatchesRegex("\\[Trash Info\\]\nPath=" + root_.string() +
                             "/a%20b%25\\.txt\nDeletionDate=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-"
                             "9]{2}:[0-9]{2}\n"));
  }
}

TEST_F(DesktopFilesTest, SymlinkIsDeletedAsTheLink) {
  WriteText(root_ / "target", "kept");
  // The same link is deleted plainly and then to the trash; the target's text must survive both.
  for (const bool to_trash : {false, true}) {
    SCOPED_TRACE(to_trash);
    fs::create_symlink(root_ / "target", root_ / "link");
    ASSERT_EQ(DeleteToRecycleBin((root_ / "link").string(), false, to_trash), std::nullopt);
    EXPECT_FALSE(Exists(root_ / "link"));
    EXPECT_EQ(ReadText(root_ / "target"), "kept");
  }
  // After the loop only the trashed round remains, and it must be the link itself, still pointing
  // at the target, not a copy of the target's bytes.
  EXPECT_TRUE(fs::is_symlink(Trash() / "files" / "link"));
  EXPECT_EQ(fs::read_symlink(Trash() / "files" / "link"), root_ / "target");
}

TEST_F(DesktopFilesTest, PlainDeleteRemovesAndMissingFileIsAnError) {
  WriteText(root_ / "file", "x");
  EXPECT_EQ(DeleteToRecycleBin((root_ / "file").string(), false, false), std::nullopt);
  EXPECT_FALSE(Exists(root_ / "file"));
  EXPECT_FALSE(Exists(Trash() / "files" / "file"));
  // The file is already gone, so both kinds of delete must fail with an error that names the path
  // and must leave no info file.
  for (const bool to_trash : {false, true}) {
    const auto error = DeleteToRecycleBin((root_ / "file").string(), false, to_trash);
    ASSERT_TRUE(error.has_value());
    EXPECT_THAT(*error, HasSubstr((root_ / "file").string()));
  }
  EXPECT_FALSE(Exists(Trash() / "info" / "file.trashinfo"));
}

TEST_F(DesktopFilesTest, ConfirmDeleteAsksAndDeletesOnlyOnYes) {
  // With No the file stays and with Yes it goes, yet ConfirmDeleteFile reports no error either
  // way.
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

fs::path Packages(const fs::path& data) { return data / "mime" / "packages"; }

// Sorted, so the comparisons do not depend on the order the directory yields its entries.
std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(DesktopFilesTest, InstallWritesOnePackageAndRetiresThoseOfEachVolumeNumber) {
  // What earlier versions left: a package per volume number, and their type's associations.
  // Files of the user's with similar names stay.
  fs::create_directories(Packages(data_));
  // By the expected list below, kelva-s2 and kelva-s3 go, while kelva-notes with the same text
  // stays and kelva-s4 with other text stays: neither the name nor the text alone marks a file for
  // removal.
  const std::string earlier =
      "<mime-info><mime-type type=\"application/x-kelvafile\"/></mime-info>";
  for (const char* name : {"kelva-s2.xml", "kelva-s3.xml", "kelva-notes.xml"}) {
    WriteText(Packages(data_) / name, earlier);
  }
  WriteText(Packages(data_) / "other.xml", "<mime-info/>");
  WriteText(Packages(data_) / "kelva-s4.xml", "<mime-info/>");
  fs::create_directories(config_);
  // The retired type's default line is dropped entirely, while its added association keeps every
  // desktop file but kelva.desktop.
  WriteText(config_ / "mimeapps.list",
            "[Default Applications]\n"
            "text/plain=gedit.desktop\n"
            "application/x-kelvafile=kelva.desktop;\n"
            "\n"
            "[Added Associations]\n"
            "application/x-kelvafile=kelva.desktop;other.desktop;\n");

  // The true argument asks for the volume globs; MimePackageText(false) below is the package
  // without them.
  ASSERT_EQ(InstallFileTypes(true, RecordingPlaces()), std::nullopt);
  EXPECT_EQ(FileNames(Packages(data_)), (std::vector<std::string>{"kelva-notes.xml", "kelva-s4.xml",
                                                                  "kelva.xml", "other.xml"}));
  const std::string package = ReadText(Packages(data_) / "kelva.xml");
  EXPECT_EQ(package, MimePackageText(true));
  // The volume globs cover .s1 to .s9, then two digits up to ten, each first digit from 1 to 9, so
  // no extension with a leading zero matches.
  for (const char* part :
       {"<mime-type type=\"application/x-kelvardata\">\n    <comment>KELVA Recovery Data</comment>",
        "<glob pattern=\"*.qzr\"/>",
        "<mime-type type=\"application/x-kelvacdata\">\n    <comment>KELVA Scenario Data</comment>",
        "<glob pattern=\"*.qzc\"/>",
        "<mime-type type=\"application/x-kelvavol\">\n    <comment>KELVA Split Volume</comment>",
        "<glob pattern=\"*.s[1-9]\"/>", "<glob pattern=\"*.s[1-9][0-9]\"/>",
        "<glob pattern=\"*.s[1-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]\"/>"}) {
    EXPECT_THAT(package, HasSubstr(part));
  }
  EXPECT_EQ(ReadText(config_ / "mimeapps.list"),
            "[Default Applications]\n"
            "text/plain=gedit.desktop\n"
            "\n"
            "[Added Associations]\n"
            "application/x-kelvafile=other.desktop;\n");
  const std::vector<std::string> refresh = {"update-mime-database", (data_ / "mime").string()};
  // Exactly one refresh, of the private mime folder.
  EXPECT_EQ(runs_, std::vector<std::vector<std::string>>{refresh});

  // Installed already: nothing to write, nothing to refresh.
  ASSERT_EQ(InstallFileTypes(true, RecordingPlaces()), std::nullopt);
  // The second install finds the same text in place, so runs_ gains no entry.
  EXPECT_EQ(runs_.size(), 1u);
}

// The package is the program's own file: a link at its name is replaced as a name, its target
// keeps its bytes, and a FIFO or a folder there is neither read nor replaced. mimeapps.list is the
// user's: a link to the user's own file is followed, and a FIFO there is reported, not waited on.
TEST_F(DesktopFilesTest, WhatIsAtTheNamesIsNeverWrittenThroughNorWaitedOn) {
  fs::create_directories(Packages(data_));
  fs::create_directories(config_);
  const fs::path document = root_ / "document.txt";
  WriteText(document, "my text");
  const fs::path package = Packages(data_) / "kelva.xml";

  // A link at the package's name to a document of the user's: the install must replace the link
  // with a regular file and leave the document's text unchanged.
  fs::create_symlink(document, package);
  ASSERT_EQ(InstallFileTypes(true, RecordingPlaces()), std::nullopt);
  EXPECT_EQ(ReadText(document), "my text");
  EXPECT_FALSE(fs::is_symlink(package));
  EXPECT_EQ(ReadText(package), MimePackageText(true));

  fs::remove(package);
  // Reading through a link to /dev/zero would never end, so the install must replace this link
  // without reading what it points to.
  fs::create_symlink("/dev/zero", package);
  ASSERT_EQ(InstallFileTypes(true, RecordingPlaces()), std::nullopt);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(package)));

  fs::remove(package);
  // With a FIFO at the package's name, the install reports an error naming the file and leaves the
  // FIFO in place.
  ASSERT_EQ(mkfifo(package.c_str(), 0600), 0);
  EXPECT_THAT(InstallFileTypes(true, RecordingPlaces()).value_or(""), HasSubstr("kelva.xml"));
  EXPECT_TRUE(fs::is_fifo(package));

  const fs::path apps = config_ / "mimeapps.list";
  const fs::path kept = root_ / "dotfiles-mimeapps.list";
  WriteText(kept, "[Default Applications]\ntext/plain=gedit.desktop\n");
  // mimeapps.list belongs to the user, so a link there is followed: the link stays and the linked
  // file gains the association.
  fs::create_symlink(kept, apps);
  ASSERT_EQ(AssociateFileTypes(RecordingPlaces()), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(apps));
  EXPECT_THAT(ReadText(kept), HasSubstr("application/x-kelvavol=kelva.desktop;"));

  fs::remove(apps);
  ASSERT_EQ(mkfifo(apps.c_str(), 0600), 0);
  EXPECT_THAT(AssociateFileTypes(RecordingPlaces()).value_or(""),
              HasSubstr("is not a regular file"));
  EXPECT_TRUE(fs::is_fifo(apps));
}

TEST_F(DesktopFilesTest, AssociationsKeepEveryOtherLine) {
  // Holds an existing added association for the volume type and a Removed section, which must both
  // survive.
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

  // Associating twice changes nothing the second time.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(AssociateFileTypes(RecordingPlaces()), std::nullopt);
  }
  EXPECT_EQ(ReadText(config_ / "mimeapps.list"),
            "[Default Applications]\n"
            "text/plain=gedit.desktop\n"
            "application/x-kelvardata=kelva.desktop;\n"
            "application/x-kelvacdata=kelva.desktop;\n"
            "application/x-kelvavol=kelva.desktop;\n"
            "\n"
            "[Added Associations]\n"
            "application/x-kelvavol=kelva.desktop;other.desktop;\n"
            "application/x-kelvardata=kelva.desktop;\n"
            "application/x-kelvacdata=kelva.desktop;\n"
            "\n"
            "[Removed Associations]\n"
            "image/png=viewer.desktop;\n");
  // Associating runs no tool, unlike installing the package.
  EXPECT_TRUE(runs_.empty());
}

TEST_F(DesktopFilesTest, AssociationsCreateMissingSections) {
  // No config folder and no file exist: both sections are created, with a blank line between them.
  ASSERT_EQ(AssociateFileTypes(RecordingPlaces()), std::nullopt);
  EXPECT_EQ(ReadText(config_ / "mimeapps.list"),
            "[Default Applications]\n"
            "application/x-kelvardata=kelva.desktop;\n"
            "application/x-kelvacdata=kelva.desktop;\n"
            "application/x-kelvavol=kelva.desktop;\n"
            "\n"
            "[Added Associations]\n"
            "application/x-kelvardata=kelva.desktop;\n"
            "application/x-kelvacdata=kelva.desktop;\n"
            "application/x-kelvavol=kelva.desktop;\n");
}

TEST_F(DesktopFilesTest, SplitRegistrationWritesOnePackageOnceAndNoAssociation) {
  for (int volume = 2; volume <= 30; ++volume) {
    // Only the extension varies between rounds; the remaining fields are the same in every
    // registration.
    const TExtRegInfo info{"s" + std::to_string(volume), "file", "KELVA Split Volume",
                           "/usr/bin/kelva,0", "/usr/bin/kelva \"%1\""};
    ASSERT_EQ(RegisterFileType(info, RecordingPlaces()), std::nullopt) << volume;
  }
  EXPECT_EQ(FileNames(Packages(data_)), std::vector<std::string>{"kelva.xml"});
  EXPECT_EQ(ReadText(Packages(data_) / "kelva.xml"), MimePackageText(true));
  // Twenty-nine registrations produce one package and a single refresh, because each later one
  // finds the text already there.
  EXPECT_EQ(runs_.size(), 1u);
  // The command line has no desktop entry to name: the user's defaults stay as they were.
  EXPECT_FALSE(Exists(config_));
}

TEST_F(DesktopFilesTest, RegistrationTakesVolumeExtensionsOnly) {
  // Taken: an 's' followed by one to ten digits with no leading zero. Refused: eleven digits, a
  // zero or a leading zero, no digits, trailing letters, uppercase, a path, other extensions, and
  // the empty string.
  const struct {
    std::string extension;
    bool taken;
  } cases[] = {{"s1", true},  {"s27", true},  {"s2147483647", true}, {"s12345678901", false},
               {"s0", false}, {"s01", false}, {"s", false},          {"s1x", false},
               {"S1", false}, {"qzr", false}, {"../s1", false},      {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    std::error_code ignored;
    // Each case starts without the data folder or recorded runs, so the checks below see that case
    // alone.
    fs::remove_all(data_, ignored);
    runs_.clear();
    const auto error = RegisterFileType({c.extension, "file", "", "", ""}, RecordingPlaces());
    EXPECT_EQ(!error.has_value(), c.taken);
    EXPECT_EQ(Exists(Packages(data_) / "kelva.xml"), c.taken);
    EXPECT_EQ(runs_.size(), c.taken ? 1u : 0u);
  }
}

TEST_F(DesktopFilesTest, UninstallTakesOutTheVolumeGlobsOnly) {
  // Nothing installed: nothing to take out, nothing written.
  ASSERT_EQ(UnregisterVolumeTypes(RecordingPlaces()), std::nullopt);
  EXPECT_FALSE(Exists(data_));
  EXPECT_TRUE(runs_.empty());

  ASSERT_EQ(InstallFileTypes(true, RecordingPlaces()), std::nullopt);
  ASSERT_EQ(AssociateFileTypes(RecordingPlaces()), std::nullopt);
  const std::string associations = ReadText(config_ / "mimeapps.list");
  // Takes out only the volume globs: the volume type itself and the .qzr and .qzc globs stay, and
  // mimeapps.list is unchanged.
  ASSERT_EQ(UnregisterVolumeTypes(RecordingPlaces()), std::nullopt);
  const std::string package = ReadText(Packages(data_) / "kelva.xml");
  EXPECT_EQ(package, MimePackageText(false));
  EXPECT_THAT(package, HasSubstr("<mime-type type=\"application/x-kelvavol\">"));
  EXPECT_THAT(package, ::testing::Not(HasSubstr("*.s")));
  EXPECT_THAT(package, HasSubstr("<glob pattern=\"*.qzr\"/>"));
  EXPECT_THAT(package, HasSubstr("<glob pattern=\"*.qzc\"/>"));
  EXPECT_EQ(ReadText(config_ / "mimeapps.list"), associations);
  // Two refreshes: one from the install and one from the unregister; associating added none.
  EXPECT_EQ(runs_.size(), 2u);

  // A later split that reaches a new volume number brings the volumes back.
  ASSERT_EQ(RegisterFileType({"s40", "file", "", "", ""}, RecordingPlaces()), std::nullopt);
  EXPECT_EQ(ReadText(Packages(data_) / "kelva.xml"), MimePackageText(true));
  EXPECT_EQ(runs_.size(), 3u);
}

// Walks PATH at each ':', skips empty entries, and returns the first executable match; an unset
// PATH finds nothing.
std::optional<fs::path> FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder) / program;
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// These places have no runTool hook, so the real update-mime-database runs and its globs2 output
// is checked.
TEST_F(DesktopFilesTest, DefaultRefreshBuildsTheMimeDatabase) {
  if (!FindOnPath("update-mime-database")) GTEST_SKIP() << "update-mime-database not installed";
  ASSERT_EQ(InstallFileTypes(true), std::nullopt);
  const std::string globs = ReadText(data_ / "mime" / "globs2");
  EXPECT_THAT(globs, HasSubstr("application/x-kelvavol:*.s[1-9]\n"));
  EXPECT_THAT(globs, HasSubstr("application/x-kelvardata:*.qzr\n"));
  EXPECT_THAT(globs, HasSubstr("application/x-kelvacdata:*.qzc\n"));
}

// ---- The desktop entry, the link and Send To ----

// A program in a folder whose name holds what a command line would read as syntax. It writes the
// arguments it was started with, one a line, into a file beside the test's folders.
class DesktopEntryTest : public DesktopFilesTest {
 protected:
  void SetUp() override {
    DesktopFilesTest::SetUp();
    // Quotes, '$', a backslash, backticks, parentheses, '&' and ';' in the folder name would split
    // or expand any command line that quotes the path wrongly.
    const fs::path folder = root_ / "my \"apps\" $HOME \\ `x` 'y' (1) & a;b";
    fs::create_directories(folder);
    program_ = {(folder / "kelva").string(), "Kelvane 2.03"};
    // The script writes each argument on its own line into Arguments(), replacing the file each
    // run.
    WriteText(program_.path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + Arguments().string() + "'\n");
    // owner_all makes the script readable, writable and executable by its owner only.
    fs::permissions(program_.path, fs::perms::owner_all);
    // The data and config homes plus a bin folder under root_, where the launcher link is made.
    folders_ = {data_.string(), config_.string(), (root_ / "bin").string()};
  }
  fs::path Arguments() const { return root_ / "arguments"; }
  // The arguments the program got, waiting a while for a program started in the background.
  std::string ArgumentsWhenWritten() const {
    // Polls for up to 100 × 50 ms = 5 s for the file to appear, then waits 50 ms more so the
    // script has finished writing it.
    for (int tries = 0; tries < 100 && !Exists(Arguments()); ++tries) usleep(50000);
    usleep(50000);
    return ReadText(Arguments());
  }
  DesktopProgram program_;
  DesktopFolders folders_;
};

TEST_F(DesktopEntryTest, ExecArgumentsAreQuotedOnlyWhenNeeded) {
  // A plain path stays bare; a space needs double quotes; a quote, '$' or backslash gets a
  // backslash inside them, and the key file's own escaping doubles each backslash, so /a"b is
  // written "/a\\"b". A '%' becomes %% even unquoted.
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/bin/kelva", "/usr/bin/kelva"}, {"/opt/my apps/kelva", "\"/opt/my apps/kelva\""},
      {"/a\"b", "\"/a\\\\\"b\""},           {"/a$b", "\"/a\\\\$b\""},
      {"/a\\b", "\"/a\\\\\\\\b\""},         {"/100%/kelva", "/100%%/kelva"},
  };
  for (const auto& [path, written] : cases) EXPECT_EQ(DesktopExecArgument(path), written) << path;
}

TEST_F(DesktopEntryTest, DesktopEntryStartsTheProgramWhateverItsPath) {
  // The written entry must equal DesktopEntryText, with "--" before %F so file names are never
  // read as options.
  ASSERT_EQ(WriteDesktopEntry(folders_, program_), std::nullopt);
  const fs::path entry = data_ / "applications" / "kelva.desktop";
  EXPECT_EQ(ReadText(entry), DesktopEntryText(program_));
  EXPECT_THAT(ReadText(entry),
              HasSubstr("\nExec=" + DesktopExecArgument(program_.path) + " -- %F\n"));
  // The validator runs only where it is installed; it is not required.
  if (FindOnPath("desktop-file-validate")) {
    EXPECT_EQ(std::system(("desktop-file-validate '" + entry.string() + "'").c_str()), 0);
  }
  if (!FindOnPath("gio")) GTEST_SKIP() << "gio not installed";
  // GLib reads the entry as every GLib desktop does, and starts the program with the files.
  const std::string launch = "gio launch '" + entry.string() + "' '" + root_.string() +
                             "/a b.s1' '" + root_.string() + "/c.qzr' >/dev/null 2>&1";
  ASSERT_EQ(std::system(launch.c_str()), 0);
  EXPECT_EQ(ArgumentsWhenWritten(),
            "--\n" + root_.string() + "/a b.s1\n" + root_.string() + "/c.qzr\n");
}

// What a file manager does with a command line of ours: the key file's escapes undone (a
// desktop file's string, or XML's five entities), %F replaced by the files, and the words split
// as a shell splits them (GLib's rules, which the file managers use, are the shell's for quotes).
std::string Unescaped(std::string_view value, bool xml) {
  // Desktop mode drops each backslash and keeps the character after it, while a lone trailing
  // backslash stays. XML mode maps amp, lt, gt and quot, and any other entity, such as apos here,
  // gives an apostrophe.
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!xml && value[i] == '\\' && i + 1 < value.size()) {
      text += value[++i];
    } else if (xml && value[i] == '&') {
      const std::size_t end = value.find(';', i);
      const std::string_view entity = value.substr(i + 1, end - i - 1);
      text += entity == "amp"    ? '&'
              : entity == "lt"   ? '<'
              : entity == "gt"   ? '>'
              : entity == "quot" ? '"'
                                 : '\'';
      i = end;
    } else {
      text += value[i];
    }
  }
  return text;
}

// Returns the text between the first start and the next end after it; empty when start is absent,
// and the rest of the text when end is absent.
std::string LineValue(const std::string& text, const std::string& start, const std::string& end) {
  const std::size_t at = text.find(start);
  if (at == std::string::npos) return {};
  const std::size_t from = at + start.size();
  return text.substr(from, text.find(end, from) - from);
}

// Every file manager is installed here: each gets its entry.
DesktopPlaces EveryFileManager() {
  DesktopPlaces places;
  // Every name asked about counts as installed, so every Send To entry is written.
  places.hasProgram = [](const std::string&) { return true; };
  return places;
}

TEST_F(DesktopEntryTest, SendToEntriesPassTheFilesToTheProgram) {
  ASSERT_EQ(WriteSendToEntries(folders_, program_, EveryFileManager()), std::nullopt);
  // The scripts take the program's Send To name as their file name; the service menu and the
  // action use fixed names.
  const fs::path nautilus = data_ / "nautilus" / "scripts" / "Kelvane 2.03";
  const fs::path caja = config_ / "caja" / "scripts" / "Kelvane 2.03";
  const fs::path dolphin = data_ / "kio" / "servicemenus" / "kelva-send-to.desktop";
  const fs::path nemo = data_ / "nemo" / "actions" / "kelva-send-to.nemo_action";
  for (const fs::path& path : {nautilus, caja, dolphin, nemo}) {
    // Each entry must be executable by its owner, or the file manager would not run it.
    EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_exec, fs::perms::none) << path;
  }
  // Nautilus and Caja run the script in the folder they show, with the selected files as its
  // arguments: they reach the program as absolute names after "--", whatever they look like.
  const std::string here = root_.string() + "/";
  for (const fs::path& script : {nautilus, caja}) {
    SCOPED_TRACE(script);
    fs::remove(Arguments());
    // The names include a quote, '$HOME' and words shaped like options. By the expected output,
    // the script puts "--" first and prefixes each relative name with the current folder, leaving
    // /abs/z as it is.
    const std::string run = "cd '" + root_.string() + "' && '" + script.string() +
                            "' 'x y.s1' \"it's\" '$HOME' --uninstall -platform /abs/z";
    ASSERT_EQ(std::system(run.c_str()), 0);
    EXPECT_EQ(ArgumentsWhenWritten(), "--\n" + here + "x y.s1\n" + here + "it's\n" + here +
                                          "$HOME\n" + here + "--uninstall\n" + here +
                                          "-platform\n/abs/z\n");
  }
  const std::string service = ReadText(dolphin);
  EXPECT_THAT(service, HasSubstr("[Desktop Action kelvaSendTo]\nName=Kelvane 2.03\n"));
  // The service menu's Exec has the same form and quoting as the desktop entry's.
  EXPECT_THAT(service, HasSubstr("\nExec=" + DesktopExecArgument(program_.path) + " -- %F\n"));

  // Nemo and Thunar put the files, quoted, in place of %F and split the command line.
  const std::string nemoAction = ReadText(nemo);
  EXPECT_THAT(nemoAction, HasSubstr("[Nemo Action]\nName=Kelvane 2.03\n"));
  const std::string uca = ReadText(config_ / "Thunar" / "uca.xml");
  // Each command line is unescaped the way its manager reads it: a desktop string for Nemo, XML
  // text for Thunar.
  const std::pair<std::string, std::string> commands[] = {
      {"Nemo", Unescaped(LineValue(nemoAction, "\nExec=", "\n"), false)},
      {"Thunar", Unescaped(LineValue(uca, "<command>", "</command>"), true)}};
  for (const auto& [manager, command] : commands) {
    SCOPED_TRACE(manager);
    ASSERT_TRUE(command.ends_with(" -- %F")) << command;
    fs::remove(Arguments());
    // Drops the two characters of %F and appends two single-quoted names as a file manager would;
    // the second holds a quote and $(q), which must arrive as text, not run.
    const std::string line =
        command.substr(0, command.size() - 2) + "'/my files/a b.s1' '/x/\"$(q)\".qzr'";
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
    EXPECT_EQ(ArgumentsWhenWritten(), "--\n/my files/a b.s1\n/x/\"$(q)\".qzr\n");
  }
}

TEST_F(DesktopEntryTest, SendToGoesOnlyToTheFileManagersInstalled) {
  DesktopPlaces places;
  std::vector<std::string> asked;
  // Records each name asked about, in order, and reports only nemo as installed.
  places.hasProgram = [&asked](const std::string& name) {
    asked.push_back(name);
    return name == "nemo";
  };
  ASSERT_EQ(WriteSendToEntries(folders_, program_, places), std::nullopt);
  EXPECT_EQ(asked, (std::vector<std::string>{"nautilus", "caja", "dolphin", "nemo", "thunar"}));
  // Only the Nemo action is written: no other folder under the data home and nothing under the
  // config home.
  EXPECT_EQ(FileNames(data_), std::vector<std::string>{"nemo"});
  EXPECT_FALSE(Exists(config_));
}

// Thunar keeps every custom action in one file of the user's: ours is added, replaced and taken
// out, every other byte as it was. Without a file of the user's, Thunar reads the system's, whose
// actions the new file keeps.
TEST(ThunarActionsTest, OurActionComesAndGoesAndNothingElseChanges) {
  const ThunarAction ours{"Kelvane 2.03", "'/opt/k&k/kelva' -- %F", "Send", "kelva"};
  const std::string theirs =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action>\n\t<name>Open "
      "Terminal Here</name>\n\t<unique-id>1-1</unique-id>\n\t<command>exo-open %f</command>\n"
      "</action>\n</actions>\n";
  const std::string element = ThunarActionXml(ours);
  // The command is XML-escaped, with the apostrophe as &apos; and '&' as &amp;; the fixed
  // unique-id identifies our action.
  EXPECT_THAT(element, HasSubstr("<command>&apos;/opt/k&amp;k/kelva&apos; -- %F</command>"));
  EXPECT_THAT(element, HasSubstr("<unique-id>kelvane-send-to</unique-id>"));

  const std::optional<std::string> added = WithThunarAction(theirs, ours);
  ASSERT_TRUE(added.has_value());
  // The last 11 bytes of theirs are "</actions>\n", so the action goes in just before the closing
  // tag and every other byte stays.
  EXPECT_EQ(*added, theirs.substr(0, theirs.size() - 11) + element + "</actions>\n");
  EXPECT_TRUE(HasThunarAction(*added));
  EXPECT_EQ(WithoutThunarAction(*added), theirs);
  // A file without our action gives nullopt: there is nothing to take out and nothing to write.
  EXPECT_EQ(WithoutThunarAction(theirs), std::nullopt);

  // Replaced where it stands, once.
  ThunarAction moved = ours;
  moved.command = "'/usr/bin/kelva' -- %F";
  const std::optional<std::string> replaced = WithThunarAction(*added, moved);
  ASSERT_TRUE(replaced.has_value());
  // The existing action is replaced where it stands, not added a second time.
  EXPECT_EQ(*replaced,
            theirs.substr(0, theirs.size() - 11) + ThunarActionXml(moved) + "</actions>\n");

  // A new file, and one on a single line.
  EXPECT_EQ(WithThunarAction("", ours),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n" + element + "</actions>\n");
  // On a single line, a newline follows the opening tag and no newline is added after the closing
  // one.
  EXPECT_EQ(WithThunarAction("<actions></actions>", ours), "<actions>\n" + element + "</actions>");
  // Not a list of actions: left alone.
  EXPECT_EQ(WithThunarAction("<html>garbage", ours), std::nullopt);
}

TEST_F(DesktopEntryTest, ThunarActionsOfTheSystemAreKeptInTheUsersNewFile) {
  // A system uca.xml in a folder that XDG_CONFIG_DIRS lists second, after one that does not exist.
  const fs::path system = root_ / "xdg" / "Thunar";
  fs::create_directories(system);
  WriteText(system / "uca.xml",
            "<actions>\n<action><unique-id>1-1</unique-id></action>\n</actions>\n");
  // Remember saves the old XDG_CONFIG_DIRS for TearDown; the next line replaces its value with the
  // real two-folder list.
  Remember("XDG_CONFIG_DIRS", root_ / "nowhere");
  setenv("XDG_CONFIG_DIRS", (root_.string() + "/nowhere:" + (root_ / "xdg").string()).c_str(), 1);
  DesktopPlaces places;
  places.hasProgram = [](const std::string& name) { return name == "thunar"; };
  // Thunar alone is installed, and the user has no uca.xml yet, so the new file starts from the
  // system's actions.
  ASSERT_EQ(WriteSendToEntries(folders_, program_, places), std::nullopt);
  const std::string uca = ReadText(config_ / "Thunar" / "uca.xml");
  EXPECT_THAT(uca, HasSubstr("<action><unique-id>1-1</unique-id></action>\n"));
  EXPECT_TRUE(HasThunarAction(uca));
  ASSERT_EQ(RemoveSendToEntries(folders_, program_), std::nullopt);
  // Removing our action leaves the user's file byte-equal to the system's.
  EXPECT_EQ(ReadText(config_ / "Thunar" / "uca.xml"), ReadText(system / "uca.xml"));
}

TEST_F(DesktopEntryTest, RemovingSendToTakesOnlyWhatIsOurs) {
  ASSERT_EQ(WriteSendToEntries(folders_, program_, EveryFileManager()), std::nullopt);
  // Written by the program when it lived elsewhere: still ours.
  const DesktopProgram earlier{"/opt/old place/kelva", program_.sendToName};
  // The same names written for another program path are still replaced, because such texts differ
  // only in the path.
  ASSERT_EQ(WriteSendToEntries(folders_, earlier, EveryFileManager()), std::nullopt);
  // One the user changed is the user's.
  const fs::path caja = config_ / "caja" / "scripts" / "Kelvane 2.03";
  // An added line makes the Caja script no longer match our text, so removal must leave it.
  WriteText(caja, ReadText(caja) + "# mine now\n");
  ASSERT_EQ(RemoveSendToEntries(folders_, program_), std::nullopt);
  EXPECT_FALSE(Exists(data_ / "nautilus" / "scripts" / "Kelvane 2.03"));
  EXPECT_FALSE(Exists(data_ / "kio" / "servicemenus" / "kelva-send-to.desktop"));
  EXPECT_FALSE(Exists(data_ / "nemo" / "actions" / "kelva-send-to.nemo_action"));
  EXPECT_FALSE(HasThunarAction(ReadText(config_ / "Thunar" / "uca.xml")));
  EXPECT_TRUE(Exists(caja));
}

TEST(OurTextTest, OnlyTheProgramsPathMayDiffer) {
  // The template holds kProgramPathMarker where the program's path goes. By the cases, any
  // nonempty path, quoted or not, matches, while an empty path, a missing final newline, %U, an
  // extra line or another first line do not.
  const std::string expected = "a\nExec=" + std::string(kProgramPathMarker) + " -- %F\nb\n";
  const std::pair<std::string, bool> cases[] = {
      {"a\nExec=/usr/bin/kelva -- %F\nb\n", true},
      {"a\nExec=\"/my apps/kelva\" -- %F\nb\n", true},
      {"a\nExec= -- %F\nb\n", false},
      {"a\nExec=/usr/bin/kelva -- %F\nb", false},
      {"a\nExec=/usr/bin/kelva -- %U\nb\n", false},
      {"a\nExec=/usr/bin/kelva -- %F\nb\nc\n", false},
      {"x\nExec=/usr/bin/kelva -- %F\nb\n", false},
  };
  for (const auto& [text, ours] : cases) EXPECT_EQ(IsOurText(text, expected), ours) << text;
}

TEST_F(DesktopEntryTest, PathsADesktopCannotCarryAreRefused) {
  // Refused paths: a relative name, an embedded newline that would start a new key line, an escape
  // sequence, bytes that are not UTF-8, and the empty path.
  for (const std::string path :
       {"kelva", "/opt/a\nExec=/bin/evil", "/opt/\x1b[2J/kelva", "/opt/\xff/kelva", ""}) {
    SCOPED_TRACE(path);
    const DesktopProgram program{path, "Kelvane 2.03"};
    EXPECT_TRUE(WriteDesktopEntry(folders_, program).has_value());
    EXPECT_TRUE(WriteLauncherLink(folders_, program).has_value());
    EXPECT_TRUE(WriteSendToEntries(folders_, program, EveryFileManager()).has_value());
    // A refused path creates nothing: neither the data home nor the bin folder.
    EXPECT_FALSE(Exists(data_));
    EXPECT_FALSE(Exists(root_ / "bin"));
  }
}

TEST_F(DesktopEntryTest, LauncherLinkReplacesOnlyALink) {
  const fs::path link = root_ / "bin" / "kelva";
  // The launcher link is a symlink in the bin folder pointing at the program.
  ASSERT_EQ(WriteLauncherLink(folders_, program_), std::nullopt);
  EXPECT_EQ(fs::read_symlink(link), program_.path);

  fs::remove(link);
  fs::create_symlink("/usr/bin/older-kelva", link);
  ASSERT_EQ(WriteLauncherLink(folders_, program_), std::nullopt);
  EXPECT_EQ(fs::read_symlink(link), program_.path);
  // A link to an older target is replaced, leaving no other name behind in the folder.
  EXPECT_EQ(FileNames(root_ / "bin"), std::vector<std::string>{"kelva"});

  fs::remove(link);
  WriteText(link, "the user's own");
  // A regular file of the user's at the link's name is left as it is, and that counts as no error.
  EXPECT_EQ(WriteLauncherLink(folders_, program_), std::nullopt);
  EXPECT_EQ(ReadText(link), "the user's own");
}

TEST_F(DesktopEntryTest, RefreshFollowsTheProgramWhereItIsInstalledOnly) {
  const DesktopProgram moved{(root_ / "new place" / "kelva").string(), program_.sendToName};
  // Nothing installed: nothing appears.
  ASSERT_EQ(RefreshProgramPath(folders_, moved), std::nullopt);
  EXPECT_FALSE(Exists(data_));
  EXPECT_FALSE(Exists(root_ / "bin"));

  ASSERT_EQ(WriteDesktopEntry(folders_, program_), std::nullopt);
  ASSERT_EQ(WriteLauncherLink(folders_, program_), std::nullopt);
  ASSERT_EQ(WriteSendToEntries(folders_, program_, EveryFileManager()), std::nullopt);
  // An entry the user removed must stay removed when the path is refreshed.
  fs::remove(data_ / "kio" / "servicemenus" / "kelva-send-to.desktop");  // the user's choice
  ASSERT_EQ(RefreshProgramPath(folders_, moved), std::nullopt);
  ASSERT_EQ(RefreshSendToEntries(folders_, moved), std::nullopt);
  // The desktop entry, the launcher link, the script's exec line and Thunar's escaped command all
  // name the moved program.
  EXPECT_EQ(ReadText(data_ / "applications" / "kelva.desktop"), DesktopEntryText(moved));
  EXPECT_EQ(fs::read_symlink(root_ / "bin" / "kelva"), moved.path);
  EXPECT_THAT(ReadText(data_ / "nautilus" / "scripts" / "Kelvane 2.03"),
              HasSubstr("exec '" + moved.path + "' -- \"$@\"\n"));
  EXPECT_FALSE(Exists(data_ / "kio" / "servicemenus" / "kelva-send-to.desktop"));
  EXPECT_THAT(ReadText(config_ / "Thunar" / "uca.xml"), HasSubstr("&apos;" + moved.path));
}

}  // namespace
}  // namespace kelvane
