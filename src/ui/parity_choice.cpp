/*
 * A check box with a count field and a unit label, plus an optional cost line below. The count
 * field and its label are enabled only while the box is both enabled and checked. Toggling the box
 * or editing the count emits changed, and Choice reads the trimmed count only in that
 * enabled-and-checked state.
 */
#include "ui/parity_choice.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "parity/parity_writer.h"
#include "ui/controls.h"
#include "ui/help_manual.h"
#include "ui/qt_text.h"

namespace kelvane {

ParityChoice::ParityChoice(const QString& caption, QWidget* parent)
    : QWidget(parent),
      box_(NamedCheckBox(caption, "Parity", this)),
      count_(new QLineEdit(QStringLiteral("10%"), this)),
      unit_(new QLabel(QStringLiteral("lost volumes of a set (N, or P% of its volumes)"), this)),
      cost_(new QLabel(this)) {
  setObjectName(QStringLiteral("ParityChoice"));
  count_->setObjectName(QStringLiteral("ParityCount"));
  count_->setAccessibleName(QStringLiteral("Parity count"));
  // Sized to seven zero digits, so the field stays narrow beside its label.
  count_->setMaximumWidth(count_->fontMetrics().horizontalAdvance(QStringLiteral("0000000")));
  unit_->setObjectName(QStringLiteral("ParityUnit"));
  unit_->setTextFormat(Qt::PlainText);
  unit_->setAccessibleName(unit_->text());
  cost_->setObjectName(QStringLiteral("ParityCost"));
  cost_->setAccessibleName(QStringLiteral("What the parity adds"));
  cost_->setTextFormat(Qt::PlainText);
  cost_->hide();
  for (QWidget* control : {static_cast<QWidget*>(box_), static_cast<QWidget*>(count_)}) {
    SetHelpContext(control, kHelpParity);
  }
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(box_, 0, 0);
  layout->addWidget(count_, 0, 1);
  layout->addWidget(unit_, 0, 2);
  layout->addWidget(cost_, 1, 0, 1, 3);
  layout->setColumnStretch(2, 1);
  // Sets the count's enabling from the box's starting state, since no toggle has fired yet.
  UpdateEnabling();
  connect(box_, &QCheckBox::toggled, this, [this] {
    UpdateEnabling();
    emit changed();
  });
  connect(count_, &QLineEdit::textChanged, this, [this] { emit changed(); });
}

void ParityChoice::SetChoice(const std::string& parity) {
  box_->setChecked(!parity.empty());
  // An empty choice unchecks the box but leaves the last count in the field for when it is checked
  // again.
  if (!parity.empty()) count_->setText(QtString(parity));
  UpdateEnabling();
}

std::string ParityChoice::Choice() const {
  if (!box_->isEnabled() || !box_->isChecked()) return {};
  return count_->text().trimmed().toStdString();
}

bool ParityChoice::Valid() const {
  // An off or unavailable choice is always valid; otherwise ParityCountFor must accept the text.
  return Choice().empty() || ParityCountFor(Choice(), 1).has_value();
}

void ParityChoice::SetUnavailable(const QString& reason) {
  // A disabled box keeps its checked state, but Choice then returns empty.
  box_->setEnabled(reason.isEmpty());
  box_->setToolTip(reason);
  UpdateEnabling();
}

void ParityChoice::SetCost(const QString& text) {
  cost_->setText(text);
  cost_->setVisible(!text.isEmpty());
}

void ParityChoice::UpdateEnabling() {
  const bool on = box_->isEnabled() && box_->isChecked();
  count_->setEnabled(on);
  unit_->setEnabled(on);
}

}  // namespace kelvane
