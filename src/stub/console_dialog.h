#pragma once
// The stub's dialogue on a text console: questions answered by typing, the volume chooser as a
// prompt for a path. Used on Linux, and on Windows when standard input is no interactive console
// (a script pipes the answers in).

#include <string>
#include <string_view>

#include "stub/stub_host.h"

namespace kelvane {

class ConsoleDialog : public StubDialog {
 public:
  // Yes/No questions are asked until answered; the end of input ends them too. OK boxes are
  // written as "Caption: text". Questions and boxes go where errors go (standard error), so that
  // standard output holds only the run's report.
  StubAnswer Ask(const StubMessage& message) override;
  // Empty input or the end of input cancels.
  bool ChooseVolume(std::string& path) override;
};

// Y, YES, N or NO in any case; anything else is no answer.
bool ParseYesNo(std::string_view text, bool& yes);

}  // namespace kelvane
