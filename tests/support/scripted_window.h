#pragma once
// A run's window for tests: records every call and answers each message box as a script says (by
// default as a user who agrees: OK, Yes (Replace), Cancel for Retry/Cancel, Abort for
// Abort/Retry/Ignore).

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "run/operation_window.h"

namespace kelvane {

// Every callback and answer field is optional; an empty one leaves the default behaviour below.
class ScriptedWindow final : public OperationWindow {
 public:
  std::function<MessageAnswer(const MessageRequest&)> answer;
  std::function<void(int disk)> onPrompt;
  std::function<void(int filePercent, int totalPercent)> onProgress;
  std::function<void(const std::string& path)> onFileName;
  std::function<void()> onLocation;
  std::string folderAnswer;

  // Only calls that go through Log append here, under mutex_. Progress is counted in progressCalls
  // and never logged.
  std::vector<std::string> events;  // "prompt 2", "ask <text>", "file <path> <volume>", "done"
  std::vector<MessageRequest> asked;
  std::vector<int> prompts;
  int progressCalls = 0;

  MessageAnswer Ask(const MessageRequest& box) override {
    Log("ask " + box.text);
    asked.push_back(box);
    // A scripted answer replaces the default choice for every box, though the box is still logged
    // and recorded first.
    if (answer) return answer(box);
    switch (box.buttons) {
      case MessageButtons::Ok:
        return MessageAnswer::Ok;
      case MessageButtons::OkCancel:
        return MessageAnswer::Ok;
      case MessageButtons::YesNo:
      case MessageButtons::YesNoCancel:
      case MessageButtons::ReplaceQuestion:
        return MessageAnswer::Yes;
      case MessageButtons::AbortRetryIgnore:
        return MessageAnswer::Abort;
      case MessageButtons::RetryCancel:
      case MessageButtons::LocateQuestion:
        return MessageAnswer::Cancel;
    }
    // Reached only for a buttons value outside the listed cases.
    return MessageAnswer::Ok;
  }
  void ShowStatus(int kind, int argument) override {
    // Only prompt, making-parity and done statuses are logged; every other kind is ignored. The
    // prompt is recorded before onPrompt runs, so the callback already sees it in events and
    // prompts.
    if (kind == StatusPrompt) {
      Log("prompt " + std::to_string(argument));
      prompts.push_back(argument);
      if (onPrompt) onPrompt(argument);
    }
    if (kind == StatusMakingParity) Log("making parity");
    if (kind == StatusDone) Log("done");
  }
  void ShowProgress(int filePercent, int totalPercent) override {
    ++progressCalls;
    if (onProgress) onProgress(filePercent, totalPercent);
  }
  void ShowFileName(const std::string& path, int volumeNumber) override {
    Log("file " + path + " " + std::to_string(volumeNumber));
    if (onFileName) onFileName(path);
  }
  void LocationClick() override {
    Log("location");
    if (onLocation) onLocation();
  }
  // Both arguments are ignored; the reply is always folderAnswer, which is empty after Reset.
  std::string BrowseForFolder(const std::string&, const std::string&) override {
    Log("browse");
    return folderAnswer;
  }

  // Forgets what was recorded and every script.
  void Reset() {
    answer = nullptr;
    onPrompt = nullptr;
    onProgress = nullptr;
    onFileName = nullptr;
    onLocation = nullptr;
    folderAnswer.clear();
    events.clear();
    asked.clear();
    prompts.clear();
    progressCalls = 0;
  }

  bool AskedStartingWith(std::string_view prefix) const {
    for (const auto& box : asked) {
      // A prefix match over the recorded boxes. An empty prefix matches any box, so it returns
      // true once anything was asked.
      if (box.text.starts_with(prefix)) return true;
    }
    return false;
  }

 private:
  void Log(std::string event) {
    const std::lock_guard lock(mutex_);
    events.push_back(std::move(event));
  }
  std::mutex mutex_;
};

}  // namespace kelvane
