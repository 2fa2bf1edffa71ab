#pragma once
// The first start's question: whether Kelvane opens its own files from the file manager, and
// whether the file managers get "Send To" entries. Asked once; the answer is kept.

#include <QDialog>
#include <optional>

#include "settings/desktop_choice.h"

class QCheckBox;
class QPushButton;

namespace kelvane {

class DesktopQuestion final : public QDialog {
  Q_OBJECT

 public:
  explicit DesktopQuestion(QWidget* owner = nullptr);

  // What the user chose: the boxes after Yes, nothing of either after No. Escape, closing the
  // window or the program ending are no answer: the next start asks again.
  std::optional<DesktopChoice> Choice() const;

  QCheckBox* OpenFilesBox() const { return openFiles_; }
  QCheckBox* SendToBox() const { return sendTo_; }
  QPushButton* YesButton() const { return yes_; }
  QPushButton* NoButton() const { return no_; }

 private:
  QCheckBox* openFiles_ = nullptr;
  QCheckBox* sendTo_ = nullptr;
  QPushButton* yes_ = nullptr;
  QPushButton* no_ = nullptr;
  std::optional<DesktopChoice> answer_;
};

// Shows the question and waits for the answer.
std::optional<DesktopChoice> AskDesktopChoice(QWidget* owner);

}  // namespace kelvane
