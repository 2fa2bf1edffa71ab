#pragma once
// A message box as the engines and the settings see it. The window, the terminal and the tests each
// answer it their own way, so no layer below the user interface ever draws anything.

#include <string>

namespace kelvane {

enum class MessageIcon { None, Information, Warning, Question, Error };
// ReplaceQuestion: Replace (Yes), Replace all (ReplaceAll), another folder (OtherFolder) and
// Cancel; a terminal offers yes, no and all. LocateQuestion: Locate... (Retry) and Stop (Cancel).
enum class MessageButtons {
  Ok,
  OkCancel,
  YesNo,
  YesNoCancel,
  AbortRetryIgnore,
  RetryCancel,
  ReplaceQuestion,
  LocateQuestion
};
enum class MessageAnswer { Ok, Cancel, Yes, No, Abort, Retry, Ignore, ReplaceAll, OtherFolder };

struct MessageRequest {
  std::string text;
  std::string caption;
  MessageIcon icon = MessageIcon::None;
  MessageButtons buttons = MessageButtons::Ok;
  // Only the user may answer: an answer fixed in advance (kelva-cli's --yes) never takes its
  // agreeing button. For consent that must name what it grants, such as a patch outside the
  // destination folder.
  bool userMustAnswer = false;
  // The existing file that a Yes replaces, for a question asked before replacing a file this run
  // did not write: an answer fixed in advance takes Yes only when replacing was allowed
  // (kelva-cli's --force or --yes). Empty for every other message.
  std::string replaces = {};
  // The file that a Yes deletes: an answer fixed in advance (kelva-cli's --yes) takes Yes only when
  // the user's own command asked for deleting it. Empty for every other message.
  std::string deletes = {};
};

// The answer that stops safely (No, Cancel, Abort): what a question takes when nobody can answer.
inline MessageAnswer SafeAnswer(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::Ok:
      return MessageAnswer::Ok;
    case MessageButtons::YesNo:
      return MessageAnswer::No;
    case MessageButtons::AbortRetryIgnore:
      return MessageAnswer::Abort;
    case MessageButtons::OkCancel:
    case MessageButtons::YesNoCancel:
    case MessageButtons::RetryCancel:
    case MessageButtons::ReplaceQuestion:
    case MessageButtons::LocateQuestion:
      break;
  }
  return MessageAnswer::Cancel;
}

class MessagePresenter {
 public:
  virtual ~MessagePresenter() = default;
  // Shows the box, waits for the user and returns the button pressed.
  virtual MessageAnswer Ask(const MessageRequest& box) = 0;
};

}  // namespace kelvane
