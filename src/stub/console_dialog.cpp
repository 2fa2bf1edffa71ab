/*
 * Console form of the stub's dialogue: questions and prompts go through WriteError and answers
 * come from ReadLine. Ask repeats a yes/no question until ParseYesNo accepts a line or the input
 * ends.
 */
#include "stub/console_dialog.h"

namespace kelvane {

bool ParseYesNo(std::string_view text, bool& yes) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Only ASCII letters are upper-cased, so " yes " and "Yes" both match, while any other text is
  // no answer.
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper == "Y" || upper == "YES") {
    yes = true;
    return true;
  }
  if (upper == "N" || upper == "NO") {
    yes = false;
    return true;
  }
  return false;
}

StubAnswer ConsoleDialog::Ask(const StubMessage& message) {
  if (!message.yesNo) {
    WriteError(std::string(message.caption) + ": " + std::string(message.text) + "\n");
    return StubAnswer::Ok;
  }
  for (;;) {
    // When the text is already on the console, only the [Y/N] prompt is repeated.
    WriteError(message.textOnConsole ? std::string("[Y/N] ")
                                     : std::string(message.text) + " [Y/N] ");
    std::string line;
    if (!ReadLine(line)) {
      WriteError("\n");
      return StubAnswer::EndOfInput;
    }
    bool yes = false;
    if (ParseYesNo(line, yes)) return yes ? StubAnswer::Yes : StubAnswer::No;
  }
}

bool ConsoleDialog::ChooseVolume(std::string& path) {
  WriteError("Path of a volume of the set (no input - cancel): ");
  if (!ReadLine(path)) {
    WriteError("\n");
    return false;
  }
  return !path.empty();
}

}  // namespace kelvane
