#pragma once
// Test doubles for the window's seams: message boxes and file dialogs answered from a script,
// and a sound library that is there or not.

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/message_box.h"
#include "shell/sounds.h"
#include "ui/dialogs.h"

namespace kelvane {

class ScriptedPresenter final : public MessagePresenter {
 public:
  MessageAnswer Ask(const MessageRequest& box) override {
    boxes.push_back(box);
    return answer ? answer(box) : MessageAnswer::Ok;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const MessageRequest& box : boxes) texts.push_back(box.text);
    return texts;
  }

  std::function<MessageAnswer(const MessageRequest&)> answer;  // empty: Ok to everything
  std::vector<MessageRequest> boxes;
};

// Each dialog takes the next scripted answer; with none left the user cancels.
class ScriptedDialogs final : public FileDialogs {
 public:
  std::vector<std::string> OpenFiles(const OpenFilesRequest& request) override {
    openRequests.push_back(request);
    if (files.empty()) return {};
    std::vector<std::string> chosen = std::move(files.front());
    files.pop_front();
    return chosen;
  }
  std::string BrowseForFolder(const std::string& title, const std::string& initial) override {
    browseRequests.emplace_back(title, initial);
    if (folders.empty()) return {};
    std::string chosen = std::move(folders.front());
    folders.pop_front();
    return chosen;
  }

  std::deque<std::vector<std::string>> files;
  std::deque<std::string> folders;
  std::vector<OpenFilesRequest> openRequests;
  std::vector<std::pair<std::string, std::string>> browseRequests;  // title, initial folder
};

class FakeSounds final : public SoundBackend {
 public:
  explicit FakeSounds(bool available) : available_(available) {}
  bool Available() const override { return available_; }
  bool PlayFile(const std::string&) override { return available_; }
  void Beep() override {}

 private:
  bool available_;
};

}  // namespace kelvane
