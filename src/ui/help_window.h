#pragma once
// The help window, which shows the manual at a topic, and context help: F1 on a control, or What's
// This and a click on it, shows the control's topic as a pop-up at the control.

#include <QDialog>
#include <QObject>
#include <QPoint>
#include <QUrl>
#include <QWidget>
#include <functional>

#include "ui/help_manual.h"

class QPalette;
class QPushButton;
class QTextBrowser;

namespace kelvane {

// A dialog that is not modal: it stays open beside the window it helps with (as a dialog, screen
// readers and window managers treat it as a window of its own).
// The manual's style sheet (help/manual.css) in the colours of `palette`.
QString ManualStyleSheet(const QPalette& palette);

class THelpWindow final : public QDialog {
  Q_OBJECT

 public:
  // A window of its own, belonging to `owner` (it stays usable while `owner` is a modal dialog,
  // and closes with it).
  THelpWindow(const HelpManual& manual, QWidget* owner);

  // Shows the topic of a context number; 0 or an unknown number shows the contents.
  void ShowTopic(int context);
  // Shows a page of the manual (a local file URL, with or without an anchor).
  void ShowUrl(const QUrl& url);

  QTextBrowser* Browser() const { return browser_; }

 private:
  const HelpManual& manual_;
  QTextBrowser* browser_;
  QPushButton* back_;
  QPushButton* forward_;
};

// Opens the help window of `owner`'s window at a topic (0: the contents), made on first use and
// brought to the front after. This is the window program's one way into the manual.
THelpWindow* ShowHelpTopic(QWidget* owner, int context,
                           const HelpManual& manual = HelpManual::Installed());
// The same, at a page of the manual.
THelpWindow* ShowHelpUrl(QWidget* owner, const QUrl& url,
                         const HelpManual& manual = HelpManual::Installed());

// Context help for one window (a dialog): F1 shows the topic of the control with the focus, and
// What's This mode (the title bar's help button, or Shift+F1) followed by a click shows the topic
// of the control clicked. A control without a number hands the request to the nearest enclosing
// one that has one (HelpContextHolder). The pop-up stands at the holder (QWhatsThis puts it just
// below when there is room); a link in it opens the help window at the page it names.
class ContextHelp final : public QObject {
  Q_OBJECT

 public:
  // Where a pop-up goes; the default is QWhatsThis. Tests catch it here.
  using PopupSink = std::function<void(const QPoint& at, const QString& html, QWidget* holder)>;

  ContextHelp(QWidget* window, const HelpManual& manual, PopupSink sink = {});

  // Shows the pop-up for `control`; returns the context number shown, 0 when none.
  int ShowFor(QWidget* control);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
  const HelpManual& manual_;
  PopupSink sink_;
  int shown_ = 0;  // the topic of the last pop-up, which its links are relative to
};

}  // namespace kelvane
