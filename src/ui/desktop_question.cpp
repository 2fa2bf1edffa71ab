/*
 * Builds the first start's question: a bold question, two check boxes that both start checked, a
 * hint on undoing the choice, and Yes and No buttons. Each button stores an answer in answer_ and
 * then accepts. Yes takes the boxes' states, No an empty DesktopChoice. Escape or closing the
 * window sets nothing, so answer_ stays empty.
 */
#include "ui/desktop_question.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/controls.h"

namespace kelvane {

DesktopQuestion::DesktopQuestion(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("DesktopQuestion"));
  setWindowTitle(QStringLiteral("Kelvane on your desktop"));
  auto* layout = new QVBoxLayout(this);
  auto* question =
      NamedLabel(QStringLiteral("Make Kelvane part of your desktop?"), "Question", this);
  QFont bold = question->font();
  bold.setBold(true);
  question->setFont(bold);
  layout->addWidget(question);
  openFiles_ = NamedCheckBox(
      QStringLiteral("&Open split volumes, set catalogs and recovery records with Kelvane"),
      "OpenFiles", this);
  sendTo_ = NamedCheckBox(QStringLiteral("Add Kelvane to the file managers' \"&Send To\" menus"),
                          "SendTo", this);
  openFiles_->setChecked(true);
  sendTo_->setChecked(true);
  layout->addWidget(openFiles_);
  layout->addWidget(sendTo_);
  auto* undo = NamedLabel(QStringLiteral("\"Remove file associations\" in Kelvane's menu entry, or "
                                         "kelva --uninstall, takes this out again."),
                          "UndoHint", this);
  undo->setWordWrap(true);
  layout->addWidget(undo);

  auto* buttons = new QDialogButtonBox(this);
  yes_ = buttons->addButton(QDialogButtonBox::Yes);
  no_ = buttons->addButton(QDialogButtonBox::No);
  yes_->setObjectName(QStringLiteral("Yes"));
  no_->setObjectName(QStringLiteral("No"));
  // Yes is the default button, so Enter answers Yes with the boxes as they stand.
  yes_->setDefault(true);
  connect(yes_, &QPushButton::clicked, this, [this] {
    answer_ = DesktopChoice{openFiles_->isChecked(), sendTo_->isChecked()};
    accept();
  });
  connect(no_, &QPushButton::clicked, this, [this] {
    // No still stores a choice, a default-constructed one, and this differs from an empty answer_.
    answer_ = DesktopChoice{};
    accept();
  });
  layout->addWidget(buttons);
  // The window takes its layout's size hint and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

std::optional<DesktopChoice> DesktopQuestion::Choice() const { return answer_; }

std::optional<DesktopChoice> AskDesktopChoice(QWidget* owner) {
  DesktopQuestion question(owner);
  // The result of exec() is ignored: only answer_ tells a button's answer apart from Escape or
  // closing.
  question.exec();
  return question.Choice();
}

}  // namespace kelvane
