#pragma once
// A message presenter for tests: remembers every box and answers Ok.

#include <vector>

#include "shell/message_box.h"

namespace kelvane {

class RecordingPresenter : public MessagePresenter {
 public:
  MessageAnswer Ask(const MessageRequest& box) override {
    boxes.push_back(box);
    return MessageAnswer::Ok;
  }

  std::vector<MessageRequest> boxes;
};

}  // namespace kelvane
