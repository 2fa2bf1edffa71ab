#pragma once
// A worker's side of its window: every call is a synchronised call with a check point on each
// side, so holds (pause, disk prompt, the cancel question, dialogs) take effect around it. It is
// also the presenter through which services that ask questions reach the window.

#include <string>

#include "run/operation_window.h"
#include "run/run_control.h"
#include "shell/message_texts.h"

namespace kelvane {

class WindowLink final : public MessagePresenter {
 public:
  WindowLink(OperationWindow& window, RunControl& control) : window_(window), control_(control) {}

  template <typename Call>
  auto Sync(Call call) {
    control_.CheckPoint();
    control_.EnterWindowCall();
    struct Leave {
      RunControl& control;
      ~Leave() {
        control.LeaveWindowCall();
        control.CheckPoint();
      }
    } leave{control_};
    return call();
  }

  MessageAnswer Ask(const MessageRequest& box) override {
    return Sync([&] { return window_.Ask(box); });
  }
  // A message box with one of the numbered captions.
  MessageAnswer Ask(std::string text, int caption, MessageIcon icon,
                    MessageButtons buttons = MessageButtons::Ok) {
    return Ask(MessageRequest{std::move(text), std::string(MessageText(caption)), icon, buttons});
  }
  void Status(int kind, int argument) {
    Sync([&] { window_.ShowStatus(kind, argument); });
  }
  void FileName(const std::string& path, int volumeNumber) {
    Sync([&] { window_.ShowFileName(path, volumeNumber); });
  }
  // Progress goes to the window only when a percentage changed.
  void Progress(int filePercent, int totalPercent) {
    if (filePercent == lastFilePercent_ && totalPercent == lastTotalPercent_) return;
    lastFilePercent_ = filePercent;
    lastTotalPercent_ = totalPercent;
    Sync([&] { window_.ShowProgress(filePercent, totalPercent); });
  }
  void LocationClick() {
    Sync([&] { window_.LocationClick(); });
  }
  std::string BrowseForFolder(const std::string& title, const std::string& initialFolder) {
    return Sync([&] { return window_.BrowseForFolder(title, initialFolder); });
  }

 private:
  OperationWindow& window_;
  RunControl& control_;
  int lastFilePercent_ = -1;
  int lastTotalPercent_ = -1;
};

}  // namespace kelvane
