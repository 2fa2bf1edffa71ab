#pragma once
// The user's word on the files a run's outputs would replace. A run asks about every name it
// knows before its first byte (AskAbout), and about a name met later (the next disk, another
// folder) when it gets there (RuleFor); "Replace all" stands for the rest of the run. What the
// user agreed to is remembered by identity: an output replaces only the very file agreed on.
// A folder, device or FIFO at a name is never replaced, whatever the answer.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/output_file.h"
#include "shell/file_system.h"
#include "shell/message_box.h"

namespace kelvane {

class OutputConsent {
 public:
  enum class Verdict {
    kGo,           // free, or agreed: publish under Rule()
    kDeclined,     // the user keeps the file
    kCancelled,    // the user cancelled the run
    kOtherFolder,  // the user wants the outputs to go to another folder
    kNotRegular,   // a folder, device or FIFO is at the name
  };
  struct Answer {
    Verdict verdict = Verdict::kGo;
    std::string path;  // the name the verdict is about
    PublishRule rule;  // for kGo
  };

  OutputConsent(MessagePresenter& asker, FileSystem& files) : asker_(asker), files_(files) {}

  // Asks about each name in turn that holds something. Stops at a Cancel or another folder, and
  // at the first name that may not be used unless `eachName` (the rest is still asked about, and
  // the first refusal returned).
  Answer AskAbout(const std::vector<std::string>& paths, bool eachName = false);
  // The rule to publish `path` under now: the name must be free, or hold the file agreed on. A
  // file found there that nobody was asked about is asked about now.
  Answer RuleFor(const std::string& path);
  // The message that tells the user why `answer` kept the output from its name; empty for kGo.
  static std::string Why(const Answer& answer);

 private:
  Answer Ask(const std::string& path, const NameState& state);

  MessagePresenter& asker_;
  FileSystem& files_;
  bool replaceAll_ = false;
  std::map<std::string, FileKey> agreed_;   // path -> the file the user agreed to replace
  std::map<std::string, Verdict> refused_;  // path -> what the user said: asked only once
};

// Why publishing `path` ended as `result` (not kOk), for a message.
std::string PublishFailureText(const std::string& path, OutputResult result, int error);

}  // namespace kelvane
