#pragma once
// The small helpers that make the windows' controls: each gets an object name (for tests) and an
// accessible name (for screen readers), its caption without the access-key marks.

#include <QString>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QLabel;
class QPushButton;
class QWidget;

namespace kelvane {

struct NumberFormat;

// The caption of a control as a screen reader names it: without the access-key marks ("&Split"
// is "Split", "&&" is "&").
QString AccessibleCaption(const QString& caption);

// A push button; Enter in the window does not press it unless it is made the default.
QPushButton* NamedButton(const QString& caption, const char* name, QWidget* parent);
// A caption. With a buddy, a click on it (like its access key) puts the focus into the buddy.
QLabel* NamedLabel(const QString& caption, const char* name, QWidget* parent,
                   QWidget* buddy = nullptr);
QCheckBox* NamedCheckBox(const QString& caption, const char* name, QWidget* parent);
QGroupBox* NamedGroup(const QString& title, const char* name, QWidget* parent);
// The line under a size field that says, as the user types, what size it understood or which
// forms a size takes (UnderstoodSizeText).
QLabel* SizeUnderstoodLabel(QLineEdit* field, const NumberFormat& format, QWidget* parent);

// Names a control that shows its own caption (a radio button, a check box made elsewhere).
template <typename Control>
Control* Named(Control* control, const char* name) {
  control->setObjectName(QLatin1String(name));
  control->setAccessibleName(AccessibleCaption(control->text()));
  return control;
}

}  // namespace kelvane
