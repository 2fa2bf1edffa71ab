/*
 * Rewords engine messages for the terminal. Each kRewordings entry pairs a message id, whose
 * window text MessageText supplies, with a terminal wording that replaces that text wherever it
 * appears inside a longer message.
 */
#include "cli/terminal_text.h"

#include <string_view>

#include "shell/message_texts.h"

namespace kelvane::cli {
namespace {

struct Rewording {
  int message;  // the window's text, whole or as a passage of a longer message
  std::string_view terminal;
};

constexpr Rewording kRewordings[] = {
    {MsgSetNameIllegal,
     "The set name (-n) must be a name only, without a folder: -d gives the destination folder."},
    {MsgAbortRetryIgnoreHint, "abort cancels the run, retry tries again, ignore skips the file."},
    {MsgNoSpaceReplaceDisk,
     "No space is left on the target drive: make room or put in another disk, then go on."},
    {MsgRecoveryGenerated,
     "Recovery volumes written. Combine them with kelva-cli combine -d FOLDER, FOLDER being where "
     "the damaged file is: they patch it there."},
    {MsgRecoveryRecordWritten,
     "Transfer errors were found: a recovery record was written beside the rebuilt files."},
};

}  // namespace

std::string TerminalText(std::string text) {
  for (const Rewording& rewording : kRewordings) {
    const std::string_view window = MessageText(rewording.message);
    // Only the first occurrence is replaced, and entries apply in table order, so a later entry
    // sees the earlier rewrites.
    if (const std::size_t at = text.find(window); at != std::string::npos) {
      text.replace(at, window.size(), rewording.terminal);
    }
  }
  return text;
}

}  // namespace kelvane::cli
