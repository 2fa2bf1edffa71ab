/*
 * Tests how TerminalWindow prompts and answers in a terminal. It covers disk prompts, asking for
 * another volume's path during a combine from a fixed drive, and the confirmation before a cancel.
 * It also covers escaping of control bytes, and how questions are answered with or without a
 * terminal, --yes, --force and --quiet. FakeSearch and FakeRun stand for the run the window
 * controls. Prompt and AskOnce feed input from memory or /dev/null and capture output with
 * open_memstream, then read what the window left in the run, its RunControl and the search.
 */
#include "cli/terminal_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/terminal_text.h"
#include "formats/volume_names.h"
#include "shell/message_texts.h"
#include "support/test_drives.h"

namespace kelvane::cli {
namespace {

namespace fs = std::filesystem;

// The combine's volume search, as a worker shows it to its window.
class FakeSearch final : public VolumeSearch {
 public:
  // The path the search looks for. RestartSearch replaces it and counts restarts, which is how a
  // test sees whether the window chose another volume.
  std::string volume;
  bool removable = false;
  int restarts = 0;

  std::string SearchedVolume() const override { return volume; }
  bool SearchesRemovableDrive() const override { return removable; }
  void RestartSearch(const std::string& next) override {
    volume = next;
    ++restarts;
  }
};

// A run's settings as its window reaches them.
struct FakeRun final : RunSettingsAccess {
  TSettingsRecord settings;
  const TSettingsRecord& Settings() const override { return settings; }
  // Applies the window's change to the held copy, so the test can read the settings afterwards.
  void ChangeSettings(const std::function<void(TSettingsRecord&)>& change) override {
    change(settings);
  }
};

// A run as its window sees it: the working settings and, for a combine, the volume search.
struct RunState {
  TSettingsRecord settings;
  FakeSearch search;
};

// The window's output and what the prompt left in the run.
struct PromptResult {
  std::string output;
  bool terminated = false;
  bool restarted = false;
  TSettingsRecord run;
  std::string sourceFileName;  // the volume the search goes by afterwards
  std::string sourcePath;      // its folder
};

// Works on copies of start, so the caller's RunState stays as the expected state to compare
// against. Empty input reads from /dev/null, so the first read meets end of input.
PromptResult Prompt(const RunState& start, bool interactive, const std::string& input,
                    int argument) {
  PromptResult result;
  result.run = start.settings;
  FakeSearch search = start.search;
  // fmemopen takes a non-const buffer that must outlive the stream; this local copy is one and
  // lasts until in is closed.
  std::string inputCopy = input;
  std::FILE* in = inputCopy.empty() ? std::fopen("/dev/null", "r")
                                    : fmemopen(inputCopy.data(), inputCopy.size(), "r");
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  RunControl control;
  TestDriveTable drives;
  // Marks /media/usb as removable; SetRun names that drive, which the disk prompts print.
  drives.SetDrive("/media/usb", {DriveRemovable, 1000, true});
  {
    TerminalSettings settings;
    settings.interactive = interactive;
    FakeRun run;
    run.settings = result.run;
    TerminalWindow window(settings, control, in, out);
    window.SetJob(run);
    window.SetRun(0, "/media/usb");
    window.SetVolumeSearch(&drives, &search);
    // The argument is the disk number. A split prints it ("disk 3"), while a combine prints
    // "first" for 1 and "next" for 2, as the cases show.
    window.ShowStatus(StatusPrompt, argument);
    result.run = run.settings;
  }
  std::fclose(in);
  std::fclose(out);
  result.output.assign(buffer, size);
  std::free(buffer);
  // Reads the results from the run's RunControl and the fake search; sourcePath is the folder part
  // of whatever volume the search ends up with.
  result.terminated = control.Terminated();
  result.restarted = search.restarts > 0;
  result.sourceFileName = search.volume;
  result.sourcePath = std::string(FolderPart(search.volume));
  return result;
}

// Every run starts searching /media/usb/backup/set.s1; removable decides between a disk prompt and
// a path prompt.
RunState RunOf(std::uint16_t operation, bool removable) {
  RunState run;
  run.settings.OperationType = operation;
  run.search.removable = removable;
  run.search.volume = "/media/usb/backup/set.s1";
  return run;
}

// At a terminal, Enter goes on, while "c" or end of input ends the run. Without a terminal the
// prompt is printed with "cancelled (no terminal)". In every case the settings and the searched
// volume stay as they were.
TEST(TerminalWindowTest, DiskPromptsWaitForEnterOrCancel) {
  const struct {
    const char* name;
    RunState run;
    bool interactive;
    const char* input;
    int argument;
    const char* prompt;
    bool terminated;
  } cases[] = {
      {"split asks for a numbered disk", RunOf(kOperationSolidSplit, true), true, "\n", 3,
       "Insert disk 3 in drive /media/usb and press Enter (or type c to cancel): ", false},
      {"combine from a removable drive asks for the first disk", RunOf(kOperationCombine, true),
       true, "\n", 1, "Insert first disk in drive /media/usb and press Enter", false},
      {"then for the next", RunOf(kOperationCombine, true), true, "\n", 2,
       "Insert next disk in drive /media/usb and press Enter", false},
      {"c cancels", RunOf(kOperationCombine, true), true, "c\n", 2, "Insert next disk", true},
      {"end of input cancels", RunOf(kOperationCombine, true), true, "", 1, "Insert first disk",
       true},
      {"nobody can swap the disk without a terminal", RunOf(kOperationCombine, true), false, "\n",
       1, "Insert first disk in drive /media/usb and press Enter: cancelled (no terminal)", true},
  };
  for (const auto& c : cases) {
    const PromptResult result = Prompt(c.run, c.interactive, c.input, c.argument);
    EXPECT_NE(result.output.find(c.prompt), std::string::npos) << c.name << ": " << result.output;
    EXPECT_EQ(result.terminated, c.terminated) << c.name;
    EXPECT_EQ(result.run, c.run.settings) << c.name;
    EXPECT_EQ(result.sourceFileName, c.run.search.volume) << c.name;
  }
}

// From a fixed drive, a file path replaces the searched volume and restarts the search. A folder
// means set.s1 inside it, keeping the current name. An empty line, end of input or no terminal
// ends the run with the search untouched. The folder is created so that the folder answer names a
// real directory.
TEST(TerminalWindowTest, CombineFromAFixedDriveAsksWhereTheNextVolumeIs) {
  const fs::path folder = fs::temp_directory_path() / "kelva-window-volumes";
  fs::create_directories(folder);
  const struct {
    const char* name;
    bool interactive;
    std::string input;
    std::string sourceFileName;  // empty: the settings stay as they were
    std::string sourcePath;
  } cases[] = {
      {"a volume elsewhere", true, "/elsewhere/x/set.s3\n", "/elsewhere/x/set.s3", "/elsewhere/x/"},
      {"a folder stands for the same name in it", true, folder.string() + "\n",
       (folder / "set.s1").string(), folder.string() + "/"},
      {"an empty line cancels", true, "\n", "", ""},
      {"end of input cancels", true, "", "", ""},
      {"no terminal cancels", false, "/elsewhere/x/set.s3\n", "", ""},
  };
  for (const auto& c : cases) {
    const RunState start = RunOf(kOperationCombine, false);
    const PromptResult result = Prompt(start, c.interactive, c.input, 2);
    const bool chosen = !c.sourceFileName.empty();
    EXPECT_EQ(result.terminated, !chosen) << c.name;
    EXPECT_EQ(result.restarted, chosen) << c.name;
    EXPECT_EQ(result.sourceFileName, chosen ? c.sourceFileName : start.search.volume) << c.name;
    EXPECT_EQ(result.sourcePath,
              chosen ? c.sourcePath : std::string(FolderPart(start.search.volume)))
        << c.name;
    EXPECT_NE(result.output.find(c.interactive ? "Path of another volume" : "volumes are missing"),
              std::string::npos)
        << c.name << ": " << result.output;
  }
  fs::remove_all(folder);
}

// Giving no volume asks whether to cancel the run; No asks for the volume again.
TEST(TerminalWindowTest, AnEmptyAnswerAsksBeforeTheCombineIsCancelled) {
  const std::string question = "kelva-cli: Do you want to cancel the current operation? [y/n] ";
  const std::string prompt = "Path of another volume of the set";
  const struct {
    const char* name;
    std::string input;
    int prompts;
    int questions;
    bool terminated;
    std::string sourceFileName;
  } cases[] = {
      {"yes cancels", "\ny\n", 1, 1, true, "/media/usb/backup/set.s1"},
      {"no asks for the volume again", "\nn\n/elsewhere/set.s2\n", 2, 1, false,
       "/elsewhere/set.s2"},
      {"an unclear answer asks again", "\nn\n\nmaybe\ny\n", 2, 3, true, "/media/usb/backup/set.s1"},
  };
  for (const auto& c : cases) {
    // The third case's input is traced as prompt, empty line, question, "n", prompt again, empty
    // line, question, "maybe", question again, then "y". That gives 2 prompts and 3 questions.
    const PromptResult result = Prompt(RunOf(kOperationCombine, false), true, c.input, 2);
    const auto count = [&](const std::string& text) {
      int found = 0;
      // Counts every occurrence by moving one past each match.
      for (std::size_t at = 0; (at = result.output.find(text, at)) != std::string::npos; ++at) {
        ++found;
      }
      return found;
    };
    EXPECT_EQ(count(prompt), c.prompts) << c.name << ": " << result.output;
    EXPECT_EQ(count(question), c.questions) << c.name << ": " << result.output;
    EXPECT_EQ(result.terminated, c.terminated) << c.name;
    EXPECT_EQ(result.sourceFileName, c.sourceFileName) << c.name;
  }
}

// A name from a volume may hold a terminal's escape sequences; they are shown, never obeyed.
TEST(TerminalWindowTest, ControlCharactersInMessagesAreShownEscaped) {
  // The searched name holds ESC and BEL bytes. With no terminal, the window prints its
  // missing-volume message with that name; the output must hold no raw ESC and must show the bytes
  // as \x1B and \x07 text.
  RunState run = RunOf(kOperationCombine, false);
  run.search.volume = "/media/usb/backup/\x1B]0;owned\x07set.s1";
  const PromptResult result = Prompt(run, false, "", 2);
  EXPECT_EQ(result.output.find('\x1B'), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("/media/usb/backup/\\x1B]0;owned\\x07set.s1"), std::string::npos)
      << result.output;

  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  RunControl control;
  {
    // Asked directly, the newline in the message is kept as a newline while ESC is escaped. An
    // Ok-only box prints just the prefixed message, with no answer prompt.
    TerminalWindow window(TerminalSettings{}, control, stdin, out);
    window.Ask({"The volume names the file \"\x1B[2Jx\",\nwhich is not a plain file name.", "Error",
                MessageIcon::Error, MessageButtons::Ok});
  }
  std::fclose(out);
  const std::string shown(buffer, size);
  std::free(buffer);
  EXPECT_EQ(shown,
            "kelva-cli: The volume names the file \"\\x1B[2Jx\",\nwhich is not a plain file "
            "name.\n");
}

// One question asked of a terminal window: the answer and what the window printed.
struct Asked {
  MessageAnswer answer = MessageAnswer::Cancel;
  std::string output;
};

Asked AskOnce(const TerminalSettings& settings, const MessageRequest& box, std::string input) {
  // Empty input reads from /dev/null; otherwise the parameter's own string, passed by value,
  // serves as the fmemopen buffer.
  std::FILE* in =
      input.empty() ? std::fopen("/dev/null", "r") : fmemopen(input.data(), input.size(), "r");
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  RunControl control;
  Asked asked;
  {
    TerminalWindow window(settings, control, in, out);
    asked.answer = window.Ask(box);
  }
  std::fclose(in);
  std::fclose(out);
  asked.output.assign(buffer, size);
  std::free(buffer);
  return asked;
}

// --yes stands in for the user's Yes, except where only the user may agree.
TEST(TerminalWindowTest, YesNeverAnswersWhatOnlyTheUserMay) {
  // Without a terminal the answer is No, unless --yes gives Yes; a question only the user may
  // answer stays No even with --yes. At a terminal such a question reads the typed answer. Any
  // other question is answered Yes by --yes without reading input.
  const struct {
    bool interactive;
    bool assumeYes;
    bool userMustAnswer;
    const char* input;
    MessageAnswer answer;
    const char* printed;
  } cases[] = {
      {false, false, false, "", MessageAnswer::No, "[y/n] no (no terminal)"},
      {false, true, false, "", MessageAnswer::Yes, "[y/n] yes (--yes)"},
      {false, true, true, "", MessageAnswer::No,
       "[y/n] no (no terminal; only the user can answer this)"},
      {false, false, true, "", MessageAnswer::No, "only the user can answer this"},
      {true, true, true, "y\n", MessageAnswer::Yes, "[y/n] "},
      {true, false, true, "n\n", MessageAnswer::No, "[y/n] "},
      // At a terminal --yes answers too, where it may.
      {true, true, false, "", MessageAnswer::Yes, "[y/n] yes (--yes)"},
  };
  for (const auto& c : cases) {
    TerminalSettings settings;
    settings.interactive = c.interactive;
    settings.assumeYes = c.assumeYes;
    MessageRequest box{"Patch /home/u/.profile?", "Action request", MessageIcon::Question,
                       MessageButtons::YesNo};
    box.userMustAnswer = c.userMustAnswer;
    const Asked asked = AskOnce(settings, box, c.input);
    EXPECT_EQ(asked.answer, c.answer) << asked.output;
    EXPECT_NE(asked.output.find(c.printed), std::string::npos) << asked.output;
  }
}

// Builds settings from flags, so each case states its terminal, --yes, --force and --quiet in one
// call.
TerminalSettings Terminal(bool interactive, bool yes = false, bool force = false,
                          bool quiet = false) {
  TerminalSettings settings;
  settings.interactive = interactive;
  settings.assumeYes = yes;
  settings.force = force;
  settings.quiet = quiet;
  return settings;
}

// Every question reads the same way: the answers' initials, the initial or the word accepted, and
// a hint after anything else.
TEST(TerminalWindowTest, OneAnswerConventionWithAHint) {
  // An initial or the whole word is accepted in any case, as "NO" shows. Anything else prints a
  // hint naming every answer and reads again. The prompt lists initials in button order after the
  // message.
  const struct {
    MessageButtons buttons;
    const char* input;
    MessageAnswer answer;
    const char* printed;
  } cases[] = {
      {MessageButtons::YesNo, "y\n", MessageAnswer::Yes, "? [y/n] "},
      {MessageButtons::YesNo, "NO\n", MessageAnswer::No, "? [y/n] "},
      {MessageButtons::YesNo, "ok\ny\n", MessageAnswer::Yes, "Please answer y (yes) or n (no).\n"},
      {MessageButtons::OkCancel, "o\n", MessageAnswer::Ok, "? [o/c] "},
      {MessageButtons::OkCancel, "cancel\n", MessageAnswer::Cancel, "? [o/c] "},
      {MessageButtons::YesNoCancel, "maybe\nc\n", MessageAnswer::Cancel,
       "Please answer y (yes), n (no) or c (cancel).\n"},
      {MessageButtons::AbortRetryIgnore, "retry\n", MessageAnswer::Retry, "? [a/r/i] "},
      {MessageButtons::RetryCancel, "r\n", MessageAnswer::Retry, "? [r/c] "},
  };
  for (const auto& c : cases) {
    const Asked asked = AskOnce(
        Terminal(true), {"Go on?", "Action request", MessageIcon::Question, c.buttons}, c.input);
    EXPECT_EQ(asked.answer, c.answer) << c.input;
    EXPECT_NE(asked.output.find(c.printed), std::string::npos) << asked.output;
    EXPECT_TRUE(asked.output.starts_with("kelva-cli: Go on? [")) << asked.output;
  }
}

// A file that the run did not write is replaced only with consent: a question at a terminal,
// --force or --yes; without a terminal it is kept.
TEST(TerminalWindowTest, ReplacingAFileNeedsConsent) {
  // Setting replaces marks a question as replacing that file; --force answers Yes only to such
  // questions, and at a terminal it answers without reading input.
  const struct {
    const char* name;
    TerminalSettings settings;
    const char* input;
    MessageAnswer answer;
    const char* printed;
  } cases[] = {
      {"no terminal keeps it", Terminal(false), "", MessageAnswer::No,
       "[y/n] no (no terminal; --force replaces it)"},
      {"--force replaces it", Terminal(false, false, true), "", MessageAnswer::Yes,
       "[y/n] yes (--force)"},
      {"--yes replaces it", Terminal(false, true), "", MessageAnswer::Yes, "[y/n] yes (--yes)"},
      {"at a terminal the user says yes", Terminal(true), "y\n", MessageAnswer::Yes, "[y/n] "},
      {"at a terminal the user says no", Terminal(true), "n\n", MessageAnswer::No, "[y/n] "},
      {"--force at a terminal asks nothing", Terminal(true, false, true), "", MessageAnswer::Yes,
       "(--force)"},
  };
  for (const auto& c : cases) {
    MessageRequest box{"The file /out/a.s1 already exists. Replace it?", "Action request",
                       MessageIcon::Question, MessageButtons::YesNo};
    box.replaces = "/out/a.s1";
    const Asked asked = AskOnce(c.settings, box, c.input);
    EXPECT_EQ(asked.answer, c.answer) << c.name;
    EXPECT_NE(asked.output.find(c.printed), std::string::npos) << c.name << ": " << asked.output;
  }
  // --force is for replacing files only: other questions take their safe answer.
  const Asked other = AskOnce(
      Terminal(false, false, true),
      {"Delete file /a?", "Action request", MessageIcon::Question, MessageButtons::YesNo}, "");
  // The same --force without replaces set gives No to a delete question.
  EXPECT_EQ(other.answer, MessageAnswer::No);
}

// --quiet leaves out success notices only: errors and damage reports are always shown.
TEST(TerminalWindowTest, QuietNeverHidesAProblem) {
  // With --quiet, only the recovery-generated notice is hidden. Information about a failed CRC or
  // a written recovery record is still shown, as are errors. The expected text goes through
  // TerminalText, so it matches the escaped form the window prints.
  const struct {
    std::string text;
    MessageIcon icon;
    bool shown;
  } cases[] = {
      {std::string(MessageText(MsgPieceCrcFailed)), MessageIcon::Information, true},
      {std::string(MessageText(MsgRecoveryRecordWritten)), MessageIcon::Information, true},
      {std::string(MessageText(MsgCannotOpenSource)), MessageIcon::Error, true},
      {"Unable to open volume file /x.s1.", MessageIcon::Error, true},
      {std::string(MessageText(MsgRecoveryGenerated)), MessageIcon::Information, false},
  };
  for (const auto& c : cases) {
    const Asked asked =
        AskOnce(Terminal(false, false, false, true), {c.text, "Message", c.icon}, "");
    EXPECT_EQ(asked.output.find(TerminalText(c.text)) != std::string::npos, c.shown) << c.text;
  }
}

}  // namespace
}  // namespace kelvane::cli
