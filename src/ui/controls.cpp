/*
 * Makes the small controls the windows use. Each helper creates a Qt control under its parent,
 * sets its object name from `name` and its accessible name from the caption with the access-key
 * marks removed. A label given a buddy is made a BuddyLabel so that a click focuses the buddy.
 */
#include "ui/controls.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include "settings/size_text.h"

namespace kelvane {
namespace {

// A caption whose click, like its access key, puts the focus into the control it names.
class BuddyLabel final : public QLabel {
 public:
  BuddyLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {}

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLabel::mouseReleaseEvent(event);
    // The base handler always runs first; only a left-button release moves the focus, and only
    // into an enabled buddy.
    if (event->button() == Qt::LeftButton && buddy() != nullptr && buddy()->isEnabled()) {
      buddy()->setFocus(Qt::MouseFocusReason);
    }
  }
};

}  // namespace

// A lone '&' is dropped; with '&&' the index steps past the first so the second is kept. "A&&&B"
// gives "A&B", and a trailing '&' vanishes.
QString AccessibleCaption(const QString& caption) {
  QString stripped;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == QLatin1Char('&')) {
      if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&')) stripped += caption[++i];
      continue;
    }
    stripped += caption[i];
  }
  return stripped;
}

QPushButton* NamedButton(const QString& caption, const char* name, QWidget* parent) {
  auto* button = Named(new QPushButton(caption, parent), name);
  // Not auto-default, so Enter in a dialog does not press whichever button last had the focus.
  button->setAutoDefault(false);
  return button;
}

QLabel* NamedLabel(const QString& caption, const char* name, QWidget* parent, QWidget* buddy) {
  QLabel* label = buddy != nullptr ? new BuddyLabel(caption, parent) : new QLabel(caption, parent);
  label->setObjectName(QLatin1String(name));
  label->setAccessibleName(AccessibleCaption(caption));
  if (buddy != nullptr) label->setBuddy(buddy);
  return label;
}

QCheckBox* NamedCheckBox(const QString& caption, const char* name, QWidget* parent) {
  return Named(new QCheckBox(caption, parent), name);
}

QGroupBox* NamedGroup(const QString& title, const char* name, QWidget* parent) {
  auto* group = new QGroupBox(title, parent);
  group->setObjectName(QLatin1String(name));
  group->setAccessibleName(AccessibleCaption(title));
  return group;
}

QLabel* SizeUnderstoodLabel(QLineEdit* field, const NumberFormat& format, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(field->objectName() + QStringLiteral("Understood"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAccessibleDescription(QStringLiteral("The size understood"));
  // The lambda holds its own copy of `format`. The connection's context is the label, so the
  // updates stop when the label is destroyed.
  const auto show = [label, format](const QString& text) {
    const QString said = QString::fromStdString(UnderstoodSizeText(text.toStdString(), format));
    label->setText(said);
    label->setAccessibleName(said.isEmpty() ? QStringLiteral("Size understood") : said);
  };
  QObject::connect(field, &QLineEdit::textChanged, label, show);
  // Called once at once, so the label matches text already in the field before any edit.
  show(field->text());
  return label;
}

}  // namespace kelvane
