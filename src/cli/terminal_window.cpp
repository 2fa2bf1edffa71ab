#include "cli/terminal_window.h"

#include <poll.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "cli/terminal_text.h"
#include "formats/printable_text.h"
#include "formats/volume_names.h"
#include "shell/message_texts.h"

namespace kelvane::cli {

const char kMessagePrefix[] = "kelva-cli: ";

namespace {

// One answer convention for every question: the answers' initials in brackets, "[y/n]", "[o/c]",
// "[a/r/i]"; the initial or the whole word is accepted in either case.
struct Choice {
  const char* word;
  MessageAnswer answer;
};

struct ButtonSet {
  std::array<Choice, 3> choices;
  int count;
  MessageAnswer safe;   // what a question takes when nobody can answer it
  MessageAnswer agree;  // what --yes makes it take
};

ButtonSet ButtonsOf(MessageButtons buttons) {
  using A = MessageAnswer;
  switch (buttons) {
    case MessageButtons::Ok:
      return {{{{"ok", A::Ok}}}, 1, A::Ok, A::Ok};
    case MessageButtons::OkCancel:
      return {{{{"ok", A::Ok}, {"cancel", A::Cancel}}}, 2, A::Cancel, A::Ok};
    case MessageButtons::YesNo:
      return {{{{"yes", A::Yes}, {"no", A::No}}}, 2, A::No, A::Yes};
    case MessageButtons::YesNoCancel:
      return {{{{"yes", A::Yes}, {"no", A::No}, {"cancel", A::Cancel}}}, 3, A::Cancel, A::Yes};
    case MessageButtons::AbortRetryIgnore:
      return {{{{"abort", A::Abort}, {"retry", A::Retry}, {"ignore", A::Ignore}}},
              3,
              A::Abort,
              A::Abort};
    case MessageButtons::RetryCancel:
    case MessageButtons::LocateQuestion:
      return {{{{"retry", A::Retry}, {"cancel", A::Cancel}}}, 2, A::Cancel, A::Cancel};
    case MessageButtons::ReplaceQuestion:
      // "all" replaces this file and every later one of the run without asking again.
      return {{{{"yes", A::Yes}, {"no", A::No}, {"all", A::ReplaceAll}}}, 3, A::No, A::ReplaceAll};
  }
  return {{{{"ok", A::Ok}}}, 1, A::Ok, A::Ok};
}

const char* WordOf(const ButtonSet& set, MessageAnswer answer) {
  for (int i = 0; i < set.count; ++i) {
    if (set.choices[static_cast<std::size_t>(i)].answer == answer) {
      return set.choices[static_cast<std::size_t>(i)].word;
    }
  }
  return "";
}

// "[y/n]" for Yes and No.
std::string Brackets(const ButtonSet& set) {
  std::string text = "[";
  for (int i = 0; i < set.count; ++i) {
    if (i > 0) text += "/";
    text += set.choices[static_cast<std::size_t>(i)].word[0];
  }
  return text + "]";
}

// "y (yes) or n (no)": what a wrong answer is told.
std::string Hint(const ButtonSet& set) {
  std::string text;
  for (int i = 0; i < set.count; ++i) {
    const char* word = set.choices[static_cast<std::size_t>(i)].word;
    if (i > 0) text += i + 1 == set.count ? " or " : ", ";
    text += std::string(1, word[0]) + " (" + word + ")";
  }
  return text;
}

std::optional<MessageAnswer> AnswerOf(const ButtonSet& set, std::string typed) {
  while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.back())) != 0) {
    typed.pop_back();
  }
  typed.erase(0, typed.find_first_not_of(" \t"));
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (int i = 0; i < set.count; ++i) {
    const Choice& choice = set.choices[static_cast<std::size_t>(i)];
    if (typed == choice.word || (typed.size() == 1 && typed[0] == choice.word[0])) {
      return choice.answer;
    }
  }
  return std::nullopt;
}

// Only the success notices are left out by --quiet: every problem and every damage report stays.
bool IsSuccessNotice(const MessageRequest& box) {
  return box.text == MessageText(MsgRecoveryGenerated);
}

std::string Duration(std::int64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

}  // namespace

TerminalWindow::TerminalWindow(TerminalSettings settings, RunControl& control, std::FILE* input,
                               std::FILE* output)
    : settings_(settings), control_(control), input_(input), output_(output) {
  // Input is awaited with poll, so that Ctrl+C can end a prompt; poll sees only what the stream
  // has not buffered yet. Prompts read little, a byte at a time costs nothing.
  if (settings_.interactive && fileno(input_) >= 0) std::setvbuf(input_, nullptr, _IONBF, 0);
}

void TerminalWindow::SetRun(std::int64_t runTotal, std::string drive) {
  runTotal_ = runTotal;
  drive_ = std::move(drive);
  started_ = std::chrono::steady_clock::now();
}

void TerminalWindow::SetVolumeSearch(const DiskServices* disks, VolumeSearch* search) {
  disks_ = disks;
  search_ = search;
}

void TerminalWindow::Print(const std::string& text) {
  ClearProgressLine();
  std::fputs(PrintableLines(text).c_str(), output_);
  std::fflush(output_);
}

void TerminalWindow::ClearProgressLine() {
  if (!lineShown_) return;
  std::fputs("\r\033[K", output_);
  lineShown_ = false;
}

bool TerminalWindow::ReadLine(std::string& line) {
  line.clear();
  const int descriptor = fileno(input_);
  for (;;) {
    if (descriptor >= 0) {
      pollfd waiting{descriptor, POLLIN, 0};
      for (;;) {
        if (control_.Terminated()) return false;
        const int ready = poll(&waiting, 1, 100);
        if (ready > 0 || (ready < 0 && errno != EINTR)) break;
      }
    }
    const int c = std::fgetc(input_);
    if (c == EOF) {
      if (line.empty() || control_.Terminated()) return false;
      break;
    }
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

MessageAnswer TerminalWindow::Ask(const MessageRequest& box) {
  const ButtonSet set = ButtonsOf(box.buttons);
  std::string text = kMessagePrefix + TerminalText(box.text);
  for (auto& c : text) {
    if (c == '\r') c = ' ';
  }
  if (set.count == 1) {
    if (!settings_.quiet || !IsSuccessNotice(box)) Print(text + "\n");
    return set.choices[0].answer;
  }
  const std::string prompt = text + " " + Brackets(set) + " ";
  // An answer fixed in advance: replacing a file with --force or --yes; other Yes/OK questions
  // with --yes, except where only the user may agree; anything without a terminal.
  std::optional<MessageAnswer> fixed;
  std::string why;
  const bool agreeable = set.agree == MessageAnswer::Yes || set.agree == MessageAnswer::Ok;
  if (!box.deletes.empty() && (settings_.assumeYes || !settings_.interactive)) {
    // Deleting is agreed to only by the user at the terminal, or by --yes to a --move the user
    // typed: never by --yes to a deletion the stored options asked for.
    const bool agreed = settings_.assumeYes && settings_.deletionNamed;
    fixed = agreed ? MessageAnswer::Yes : MessageAnswer::No;
    why = agreed                ? "--yes to --move"
          : settings_.assumeYes ? "the stored option 'move' asked; --yes answers only --move"
                                : "no terminal; the file stays";
  } else if (!box.replaces.empty() && (settings_.force || settings_.assumeYes)) {
    fixed = set.agree;
    why = settings_.force ? "--force" : "--yes";
  } else if (settings_.assumeYes && agreeable && !box.userMustAnswer && box.replaces.empty()) {
    fixed = set.agree;
    why = "--yes";
  } else if (!settings_.interactive) {
    fixed = set.safe;
    why = box.userMustAnswer     ? "no terminal; only the user can answer this"
          : box.replaces.empty() ? "no terminal"
                                 : "no terminal; --force replaces it";
  }
  if (fixed) {
    // What the user's own --yes or --force agreed to is a notice, which --quiet leaves out; an
    // answer that stops something is always shown.
    if (!(settings_.quiet && *fixed == set.agree && why.starts_with("--"))) {
      Print(prompt + WordOf(set, *fixed) + " (" + why + ")\n");
    }
    return *fixed;
  }
  for (;;) {
    Print(prompt);
    std::string line;
    if (!ReadLine(line)) {
      Print(std::string(WordOf(set, set.safe)) +
            (control_.Terminated() ? " (cancelled)\n" : " (end of input)\n"));
      return set.safe;
    }
    if (const std::optional<MessageAnswer> answer = AnswerOf(set, line)) return *answer;
    Print("Please answer " + Hint(set) + ".\n");
  }
}

void TerminalWindow::ShowStatus(int kind, int argument) {
  if (kind == StatusDone) {
    ClearProgressLine();
    return;
  }
  if (kind != StatusPrompt) return;
  if (job_ == nullptr || job_->Settings().OperationType != kOperationCombine) {
    WaitForDisk("Insert disk " + std::to_string(argument) + " in drive " + drive_ +
                " and press Enter");
    return;
  }
  // A combine asks for a disk when its source drive is removable, else for another place.
  const std::string volume = search_ != nullptr ? search_->SearchedVolume() : std::string();
  const std::string folder(FolderPart(volume));
  if (search_ != nullptr && search_->SearchesRemovableDrive()) {
    const std::string drive = disks_ != nullptr ? disks_->DrivePart(folder) : folder;
    WaitForDisk(std::string("Insert ") + (argument == 1 ? "first" : "next") + " disk in drive " +
                drive + " and press Enter");
    return;
  }
  if (!settings_.interactive) {
    Print(kMessagePrefix +
          ("No further volume of the set of " + PrintableText(volume) + " in " +
           PrintableText(folder) + ": volumes are missing; cancelled (no terminal)\n"));
    control_.Terminate();
    return;
  }
  ChooseVolume();
}

void TerminalWindow::WaitForDisk(const std::string& prompt) {
  if (!settings_.interactive) {
    // Nobody can swap the disk: the run stops.
    Print(kMessagePrefix + prompt + ": cancelled (no terminal)\n");
    control_.Terminate();
    return;
  }
  Print(prompt + " (or type c to cancel): ");
  std::string line;
  if (!ReadLine(line)) {
    Print("\n");
    control_.Terminate();
  } else if (!line.empty() && std::tolower(line[0]) == 'c') {
    control_.Terminate();
  }
}

// The combine's Location dialog: another volume of the set, anywhere. Giving none asks whether to
// cancel the run; No asks for the volume again.
void TerminalWindow::ChooseVolume() {
  if (search_ == nullptr) return;
  const std::string volume = search_->SearchedVolume();
  std::string line;
  for (;;) {
    Print("No further volume of the set of " + PrintableText(volume) + " in " +
          PrintableText(std::string(FolderPart(volume))) +
          ".\nPath of another volume of the set, or its folder (empty to cancel): ");
    if (!ReadLine(line)) {
      Print("\n");
      control_.Terminate();
      return;
    }
    if (!line.empty()) break;
    const MessageAnswer answer = Ask({std::string(MessageText(MsgCancelQuestion)),
                                      std::string(MessageText(MsgCaptionActionRequest)),
                                      MessageIcon::Question, MessageButtons::YesNo});
    if (control_.Terminated()) return;
    if (answer == MessageAnswer::Yes) {
      control_.Terminate();
      return;
    }
  }
  std::filesystem::path path = std::filesystem::absolute(line).lexically_normal();
  std::error_code error;
  // A folder stands for the volume of the same name in it.
  if (std::filesystem::is_directory(path, error)) {
    path = path / std::filesystem::path(volume).filename();
  }
  search_->RestartSearch(path.string());
}

void TerminalWindow::ShowProgress(int filePercent, int totalPercent) {
  if (!settings_.progressLine || settings_.quiet) return;
  const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_);
  const double done = static_cast<double>(runTotal_) * totalPercent / 100.0;
  const double seconds = elapsed.count();
  std::string line = "\r\033[K" + std::to_string(filePercent) + "% file  " +
                     std::to_string(totalPercent) + "% total  volume " + std::to_string(volume_);
  if (seconds > 0.5 && done > 0) {
    char rate[64];
    std::snprintf(rate, sizeof rate, "  %.1f MB/s", done / seconds / 1e6);
    line += rate;
    const double left = (static_cast<double>(runTotal_) - done) / (done / seconds);
    line += "  " + Duration(static_cast<std::int64_t>(left)) + " left";
  }
  std::fputs(line.c_str(), output_);
  std::fflush(output_);
  lineShown_ = true;
}

void TerminalWindow::ShowFileName(const std::string&, int volumeNumber) { volume_ = volumeNumber; }

// Runs on the worker's own thread, so the destination or the source can change here.
void TerminalWindow::LocationClick() {
  if (job_ == nullptr) return;
  if (job_->Settings().OperationType == kOperationCombine) {
    if (settings_.interactive) ChooseVolume();
    return;
  }
  std::string folder = BrowseForFolder(std::string(MessageText(MsgSelectDestinationTitle)),
                                       job_->Settings().DestinationPath);
  if (folder.empty()) return;
  if (folder.back() != '/') folder += '/';
  job_->ChangeSettings([&folder](TSettingsRecord& settings) { settings.DestinationPath = folder; });
}

std::string TerminalWindow::BrowseForFolder(const std::string& title, const std::string&) {
  if (!settings_.interactive) return {};
  Print(title + " (empty to cancel): ");
  std::string line;
  if (!ReadLine(line)) {
    Print("\n");
    return {};
  }
  return line;
}

}  // namespace kelvane::cli
