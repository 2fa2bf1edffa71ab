/*
 * Settles, one name at a time, whether a run's output may take a name, and turns outcomes into the
 * user's messages. Ask lets a free name through, refuses anything not a regular file, repeats an
 * earlier agreement or refusal for the same path, and otherwise shows the replace question unless
 * "Replace all" was chosen. An agreement is stored with the file key seen then. AskAbout and
 * RuleFor inspect the name through the file system and go through Ask; Why and PublishFailureText
 * only build text.
 */
#include "run/output_consent.h"

#include "formats/printable_text.h"
#include "shell/desktop_files.h"
#include "shell/message_texts.h"

namespace kelvane {

OutputConsent::Answer OutputConsent::Ask(const std::string& path, const NameState& state) {
  // Starts as kGo with an empty rule, so a free name is published replacing nothing.
  Answer answer{Verdict::kGo, path, {}};
  if (state.kind == NameState::Kind::kFree) return answer;
  if (state.kind == NameState::Kind::kOther) {
    answer.verdict = Verdict::kNotRegular;
    return answer;
  }
  if (const auto agreed = agreed_.find(path); agreed != agreed_.end()) {
    // The key stored when the user agreed is used, not the one found now, so a file swapped in
    // since will not match it.
    answer.rule.replacing = agreed->second;
    return answer;
  }
  if (const auto refused = refused_.find(path); refused != refused_.end()) {
    answer.verdict = refused->second;
    return answer;
  }
  // With "Replace all" already chosen, no box is shown and the file now at the name is agreed on.
  if (!replaceAll_) {
    MessageRequest box{FormatMessageText(MsgReplaceQuestion, {PrintableText(path)}),
                       std::string(MessageText(MsgCaptionActionRequest)), MessageIcon::Question,
                       MessageButtons::ReplaceQuestion};
    box.replaces = path;
    switch (asker_.Ask(box)) {
      case MessageAnswer::Yes:
        break;
      case MessageAnswer::ReplaceAll:
        replaceAll_ = true;
        break;
      case MessageAnswer::OtherFolder:
        answer.verdict = Verdict::kOtherFolder;
        return answer;
      case MessageAnswer::Cancel:
        answer.verdict = Verdict::kCancelled;
        return answer;
      // Any other answer, such as No, is a refusal and is remembered; Cancel and OtherFolder are
      // not stored, so the question is shown again later.
      default:
        answer.verdict = Verdict::kDeclined;
        refused_[path] = answer.verdict;
        return answer;
    }
  }
  // Reached by Yes, by ReplaceAll, or with replaceAll_ already set.
  agreed_[path] = state.key;
  answer.rule.replacing = state.key;
  return answer;
}

OutputConsent::Answer OutputConsent::AskAbout(const std::vector<std::string>& paths,
                                              bool eachName) {
  Answer first{Verdict::kGo, {}, {}};
  for (const std::string& path : paths) {
    const Answer answer = Ask(path, files_.Inspect(path));
    if (answer.verdict == Verdict::kGo) continue;
    if (answer.verdict == Verdict::kCancelled || answer.verdict == Verdict::kOtherFolder) {
      return answer;
    }
    if (!eachName) return answer;
    // Later refusals are still asked about but not returned: names a (declined) then b (not
    // regular) give a's kDeclined.
    if (first.verdict == Verdict::kGo) first = answer;
  }
  return first;
}

OutputConsent::Answer OutputConsent::RuleFor(const std::string& path) {
  return Ask(path, files_.Inspect(path));
}

std::string OutputConsent::Why(const Answer& answer) {
  const std::string name = PrintableText(answer.path);
  switch (answer.verdict) {
    case Verdict::kNotRegular:
      return FormatMessageText(MsgOutputNotRegular, {name});
    case Verdict::kDeclined:
    case Verdict::kCancelled:
    case Verdict::kOtherFolder:
      return FormatMessageText(MsgNotReplaced, {name});
    case Verdict::kGo:
      break;
  }
  return {};
}

std::string PublishFailureText(const std::string& path, OutputResult result, int error) {
  const std::string name = PrintableText(path);
  switch (result) {
    case OutputResult::kTaken:
      return FormatMessageText(MsgOutputTaken, {name});
    case OutputResult::kChanged:
      return FormatMessageText(MsgOutputChanged, {name});
    case OutputResult::kNotRegular:
      return FormatMessageText(MsgOutputNotRegular, {name});
    case OutputResult::kFailed:
    case OutputResult::kOk:
      break;
  }
  // kFailed lands here; an error of 0 gives the generic reason.
  return FormatMessageText(MsgCannotPublish,
                           {name, error != 0 ? ErrnoText(error) + "." : "the system refused."});
}

}  // namespace kelvane
